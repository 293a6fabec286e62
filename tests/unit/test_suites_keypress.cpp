// The key press suite (type 15) with its key map file, and the injection
// of infrared keys into the IR device by the command manager.
#include <gtest/gtest.h>
#include <stdint.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AT_CmdManager.h"
#include "ConsoleFixture.h"
#include "SuiteTestKit.h"
#include "TestSuite_KeyShortPress_Cmd.h"
#include "sample_keymap.h"
#include "zz_sim.h"

namespace {

using zz::test::CallLog;

const char kKeyMapPath[] = "/config/mufirkeymap";
// The message names the path as the suite knows it, not the place in the sandbox where the file
// really lies.
const char kOpenError[] = "error open /config/mufirkeymap\n";

// Only the sending is replaced, so reading the file and looking up the key stay the suite's own.
// KeyMap gives the test a read-only view of the inherited map, valid as long as the recorder
// lives.
class KeyPressRecorder : public TestSuite_KeyShortPress_Cmd, public CallLog {
public:
    bool SendIRKey(unsigned char a, unsigned char b) override { return Note(__func__, a, b); }
    const std::map<int32_t, int32_t>& KeyMap() const { return m_KeyMap; }
};

// A key map line: the marker, two digits of infrared code, 23 characters
// that are not read, then the test key code field.
std::string KeyLine(const std::string& irDigits, const std::string& testCode, const std::string& lead = "") {
    // The marker with 0x takes 11 characters, the digits 2 and the filler 23, so the test key code
    // starts 36 characters after the marker. Text put before the marker does not change that
    // distance, since positions count from the marker.
    return lead + "keycode  0x" + irDigits + std::string(23, '.') + testCode + "\n";
}

TEST(test_suites_keypress, Hex2LongReadsHexadecimalUpToTheFirstNonDigit) {
    // Text without digits gives 0, the same as a real zero, so the result alone cannot tell the
    // two apart. Reading stops at the first character that does not fit: "1g2" gives 1.
    const struct {
        const char* pText;
        int32_t s32Value;
    } cases[] = {
        {"0x0C", 12}, {"0C", 12}, {"0x0101", 257},           {"0X1f", 31},   {"", 0},      {"zz", 0},
        {"0x", 0},    {"1g2", 1}, {"0x7fffffff", INT32_MAX}, {"  0x10", 16}, {"-0x5", -5},
    };
    TestSuite_KeyShortPress_Cmd suite;
    for (const auto& c : cases) {
        EXPECT_EQ(suite.Hex2Long(c.pText), c.s32Value) << '"' << c.pText << '"';
    }
}

class KeyPressTest : public zz::test::ConsoleTest {
protected:
    void WriteKeyMap(const std::string& content) { WriteSandboxFile(kKeyMapPath, content); }
};

TEST_F(KeyPressTest, KeyMapLinesTranslateTestKeyCodes) {
    // An empty calls string means that no key is found and the command fails. The row with one
    // blank has 24 filler characters, so its test code still starts at 36 and only the marker is
    // wrong. The row with 0x01019 has seven characters, of which six are read, giving 0x0101 or
    // 257. The row without a test code asks for key 0 and finds nothing, so an empty field is not
    // taken as 0. The cut at 40 characters keeps 0x20 and drops the newline.
    const struct {
        const char* pWhat;
        std::string keyMap;
        int32_t s32SubType;
        std::string calls;
    } cases[] = {
        {"marker, 0C, 23 characters, 0x0101", KeyLine("0C", "0x0101"), 257, "SendIRKey(u12,u0)"},
        {"first line for a key wins", KeyLine("0C", "0x0101") + KeyLine("0D", "0x0101"), 257,
         "SendIRKey(u12,u0)"},
        {"one blank before 0x", "keycode 0x0C" + std::string(24, '.') + "0x0101\n", 257, ""},
        {"key not in the file", KeyLine("0C", "0x0101"), 258, ""},
        {"marker after other text", KeyLine("5A", "0x0102", "  # remote: "), 258, "SendIRKey(u90,u0)"},
        {"only six characters of test code", KeyLine("0C", "0x01019"), 257, "SendIRKey(u12,u0)"},
        {"test code cut by the line end", KeyLine("0C", "7"), 7, "SendIRKey(u12,u0)"},
        {"line ends before the test code", KeyLine("0C", ""), 0, ""},
        {"carriage return before the newline", "keycode  0x0C" + std::string(23, ' ') + "0x11\r\n", 17,
         "SendIRKey(u12,u0)"},
        {"last line without newline", "# keys\n" + KeyLine("FF", "0x20").substr(0, 40), 32,
         "SendIRKey(u255,u0)"},
        {"codes without 0x", KeyLine("0C", "101"), 257, "SendIRKey(u12,u0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pWhat);
        WriteKeyMap(c.keyMap);
        for (bool bSucceed : {true, false}) {
            // The map keeps the keys it has loaded, so a reused recorder would bring those of the
            // previous row into this one.
            KeyPressRecorder recorder;
            recorder.m_bVerdict = bSucceed;
            TestSuite* pSuite = &recorder;
            // The verdict is that of SendIRKey, so a key that is found but refused still fails the
            // command, though the call is recorded.
            EXPECT_EQ(pSuite->ProcessATCommand(zz::test::MakeCmd(c.s32SubType)),
                      bSucceed && !c.calls.empty());
            EXPECT_EQ(recorder.Calls(), c.calls);
        }
    }
}

TEST_F(KeyPressTest, KeyMapIsReadAgainForEveryCommandAndOnlyGrows) {
    WriteKeyMap(KeyLine("0C", "0x0101"));
    KeyPressRecorder recorder;
    TestSuite* pSuite = &recorder;
    EXPECT_TRUE(pSuite->ProcessATCommand(zz::test::MakeCmd(257)));
    // A changed line for a known key does not replace it; a new key is found.
    WriteKeyMap(KeyLine("0D", "0x0101") + KeyLine("0E", "0x0102"));
    // Asking for 258 first makes the suite read the changed file, which now gives 0x0D for 257.
    // The next command still sends 12, the code loaded earlier.
    EXPECT_TRUE(pSuite->ProcessATCommand(zz::test::MakeCmd(258)));
    EXPECT_TRUE(pSuite->ProcessATCommand(zz::test::MakeCmd(257)));
    EXPECT_EQ(recorder.Calls(), "SendIRKey(u12,u0) SendIRKey(u14,u0) SendIRKey(u12,u0)");
    // Without the file the keys loaded before still serve.
    ASSERT_EQ(unlink(zz::sim::HostPath(kKeyMapPath).c_str()), 0);
    ClearReceived();
    EXPECT_TRUE(pSuite->ProcessATCommand(zz::test::MakeCmd(258)));
    EXPECT_FALSE(pSuite->ProcessATCommand(zz::test::MakeCmd(259)));
    // The message is expected twice, once per command, because the file is opened again even for a
    // key that is already known.
    EXPECT_TRUE(WaitFor(std::string(kOpenError) + kOpenError)) << Received();
    EXPECT_EQ(recorder.KeyMap().size(), 2u);
}

TEST_F(KeyPressTest, WithoutKeyMapEveryCommandReportsTheOpenErrorAndFails) {
    for (int32_t s32SubType : {257, 0, -1}) {
        ClearReceived();
        KeyPressRecorder recorder;
        TestSuite* pSuite = &recorder;
        EXPECT_FALSE(pSuite->ProcessATCommand(zz::test::MakeCmd(s32SubType)));
        EXPECT_EQ(recorder.Calls(), "");
        EXPECT_TRUE(WaitFor(kOpenError)) << Received();
    }
}

TEST_F(KeyPressTest, SampleKeyMapServesEveryKeyAndThePlainSuiteSendsNothing) {
    WriteKeyMap(zz::sim::kSampleKeyMap);
    KeyPressRecorder recorder;
    TestSuite* pSuite = &recorder;
    EXPECT_TRUE(pSuite->ProcessATCommand(zz::test::MakeCmd(0x0101)));
    EXPECT_TRUE(pSuite->ProcessATCommand(zz::test::MakeCmd(0x0119)));
    EXPECT_EQ(recorder.Calls(), "SendIRKey(u12,u0) SendIRKey(u9,u0)");
    EXPECT_EQ(recorder.KeyMap().size(), 24u);

    TestSuite_KeyShortPress_Cmd plain;
    pSuite = &plain;
    // The key is in the file, so the failure comes from the plain suite's own SendIRKey, which
    // sends nothing to the device.
    EXPECT_FALSE(pSuite->ProcessATCommand(zz::test::MakeCmd(0x0101)));
    EXPECT_TRUE(zz::sim::IoctlLog().empty());
}

// ---- Infrared key injection ------------------------------------------------------

TEST_F(KeyPressTest, SendIRKeyWritesOneFourByteRecordToTheIRDevice) {
    AT_CmdManager* pManager = AT_CmdManager::GetInstance();
    EXPECT_EQ(pManager->SendIRKey(0x0C, 0x05), TRUE);
    EXPECT_EQ(pManager->SendIRKey(0xFF, 0x00), TRUE);
    const std::vector<zz::sim::IoctlCall> calls = zz::sim::IoctlLog();
    ASSERT_EQ(calls.size(), 2u);
    for (const zz::sim::IoctlCall& call : calls) {
        EXPECT_EQ(call.path, "/dev/ir");
        EXPECT_EQ(call.request, 0x4004750EUL);
    }
    // The two arguments land in bytes 0 and 2 of the record, with zeros in bytes 1 and 3.
    EXPECT_EQ(calls[0].bytes, (std::vector<uint8_t>{0x0C, 0, 0x05, 0}));
    EXPECT_EQ(calls[1].bytes, (std::vector<uint8_t>{0xFF, 0, 0x00, 0}));
}

TEST_F(KeyPressTest, SendIRKeyWithoutTheDeviceFailsWithItsMessage) {
    AT_CmdManager* pManager = AT_CmdManager::GetInstance();
    // The order of the cases matters: the second first lifts the refusal set by the first, then
    // removes the device file, so that its failure comes from the missing file alone.
    const struct {
        const char* pWhat;
        void (*pBreak)();
    } cases[] = {
        {"device refused", [] { zz::sim::FailOpen("/dev/ir"); }},
        {"device missing",
         [] {
             zz::sim::FailOpen("/dev/ir", false);
             unlink(zz::sim::HostPath("/dev/ir").c_str());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pWhat);
        c.pBreak();
        // Output still on its way has to arrive before the buffer is cleared. Arriving later, it
        // would break the exact comparison with the message below.
        Drain(20);
        ClearReceived();
        EXPECT_EQ(pManager->SendIRKey(0x0C, 0), FALSE);
        Drain(50);
        EXPECT_EQ(Received(), "Open IR failed");
        EXPECT_TRUE(zz::sim::IoctlLog().empty());
    }
}

}  // namespace
