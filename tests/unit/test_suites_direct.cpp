// The direct command suite (type 17): which subtype reaches which
// operations, with which arguments, what it prints and how long it waits;
// and the registration of the suites of types 15, 17 to 19, 22 to 24 and 34.
#include <gtest/gtest.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AT_TestSuiteManager.h"
#include "ConsoleFixture.h"
#include "SuiteTestKit.h"
#include "TestSuite_CC_Cmd.h"
#include "TestSuite_CI_Cmd.h"
#include "TestSuite_Direct_Cmd.h"
#include "TestSuite_KeyShortPress_Cmd.h"
#include "TestSuite_OSD_Dump_Cmd.h"
#include "TestSuite_SI_Cmd.h"
#include "TestSuite_Subtitle_Cmd.h"
#include "TestSuite_TTX_Cmd.h"
#include "zz_sim.h"

namespace {

using zz::test::CallLog;
using zz::test::k2Pow32;
using zz::test::SuiteCase;

const uint64_t kFiveSecondsUs = 5000000;

// Replaces the operations but not ProcessATCommand, so the suite's own dispatch runs while the
// operations only note their name and arguments. Because __func__ supplies the name, the expected
// strings in the tables have to match the method names exactly.
class DirectRecorder : public TestSuite_Direct_Cmd, public CallLog {
public:
    bool SetInputSource(EN_AT_INPUT_SOURCE_TYPE a) override { return Note(__func__, a); }
    // The source is stored whatever the verdict, so a caller that ignores a failed read still sees
    // it. A row for subtype 2 depends on this: GetInputSource fails, yet HaveSignal is called with
    // 23.
    bool GetInputSource(EN_AT_INPUT_SOURCE_TYPE& eSource) override {
        Store(eSource);
        return Note(__func__);
    }
    bool HaveSignal(EN_AT_INPUT_SOURCE_TYPE a) override { return Note(__func__, a); }
    bool StartATVAutoTuning() override { return Note(__func__); }
    // There is no result to return, so what Note gives is dropped and the scan cannot by itself
    // make subtype 3 fail.
    void StartDTVAutoTuning() override {
        Note(__func__);
        // The scan is started before the wait, which is measured from here.
        m_u64ClockAtScan = zz::sim::VirtualMicros();
    }
    bool GetDTVRoute(EN_AT_TV_ROUTE_TYPE& eRoute) override {
        Store(eRoute);
        return Note(__func__);
    }
    bool SwitchDTVRoute(EN_AT_TV_ROUTE_TYPE a) override { return Note(__func__, a); }
    bool GetTVChannelCount(EN_AT_SERVICE_TYPE a, unsigned long& u32Count) override {
        Store(u32Count);
        return Note(__func__, a);
    }
    bool ReturnChannel() override { return Note(__func__); }
    bool StartATVManualTuning(unsigned long a) override { return Note(__func__, a); }
    bool StartDTVManualTuning(unsigned long a) override { return Note(__func__, a); }
    bool GetTimeZone() override { return Note(__func__); }
    bool SetTimeZone(EN_AUTO_TEST_TIME_ZONE a) override { return Note(__func__, a); }
    bool SetATSCAirCableType(unsigned char a) override { return Note(__func__, a); }
    bool GetATSCAirCableType() override { return Note(__func__); }
    bool TVSignalCheck(EN_AT_INPUT_SOURCE_TYPE a, bool b) override { return Note(__func__, a, b); }

    uint64_t m_u64ClockAtScan = 0;
};

class DirectSuiteTest : public zz::test::SandboxTest {};

// Some subtypes fix their argument and ignore the parameter: 28 checks source 28 although 1 is
// passed, 29 checks source 1 although 28 is passed, and 44 and 45 count service types 0 and 4
// whatever they are given.
TEST_F(DirectSuiteTest, EachSubtypeCallsItsOperationsWithTheirArguments) {
    // Subtype 3 goes on to HaveSignal only if this value is read back as the current source; with
    // 23 or nothing stored it stops after GetInputSource and fails.
    const int64_t kDTV = 28;
    // A row holds the subtype, its parameters, the expected calls and the verdict, then optionally
    // the printed text, the value the operations report and the operation that is made to fail.
    // Parameters are 64 bits wide and get cut to the operation's argument: 2^32 + 5 arrives as 5,
    // and 257 as a byte is 1. Subtype 12 multiplies by 1000 in 32 bits, so 4294968 gives
    // 4294968000 - 4294967296 = 704, and -1 gives 4294966296.
    zz::test::RunSuiteCases<DirectRecorder>({
        // First and last.
        {1, {5}, "SetInputSource(e5)", true},
        {1, {k2Pow32 + 5}, "SetInputSource(e5)", true},
        {1, {-1}, "SetInputSource(e-1)", true},
        {92, {5}, "TVSignalCheck(e28,true)", true},
        // The current source decides which source is checked.
        {2, {5}, "GetInputSource() HaveSignal(e23)", true, "", 23},
        {2, {}, "GetInputSource() HaveSignal(e0)", true},
        {2, {}, "GetInputSource() HaveSignal(e23)", true, "", 23, "GetInputSource"},
        {2, {}, "GetInputSource() HaveSignal(e23)", false, "", 23, "HaveSignal"},
        // After the digital scan only the digital TV source is checked.
        {3, {}, "StartDTVAutoTuning() GetInputSource() HaveSignal(e28)", true, "", kDTV},
        {3, {}, "StartDTVAutoTuning() GetInputSource()", false, "", 23},
        {3, {}, "StartDTVAutoTuning() GetInputSource()", false},
        {4, {}, "StartATVAutoTuning()", true},
        // The source is printed, 0 when none was reported.
        {8, {}, "GetInputSource()", true, "23\n", 23},
        {8, {}, "GetInputSource()", true, "0\n"},
        {8, {}, "GetInputSource()", true, "-5\n", -5},
        {11, {77}, "StartDTVManualTuning(u77)", true},
        {11, {k2Pow32 + 77}, "StartDTVManualTuning(u77)", true},
        // Manual analogue tuning in thousands, wrapping at 32 bits.
        {12, {5}, "StartATVManualTuning(u5000)", true},
        {12, {4294968}, "StartATVManualTuning(u704)", true},
        {12, {-1}, "StartATVManualTuning(u4294966296)", true},
        {12, {k2Pow32 + 2}, "StartATVManualTuning(u2000)", true},
        {20, {257}, "SetATSCAirCableType(u1)", true},
        {20, {-1}, "SetATSCAirCableType(u255)", true},
        {21, {3}, "GetATSCAirCableType()", true},
        {28, {1}, "HaveSignal(e28)", true},
        {29, {28}, "HaveSignal(e1)", true},
        // Channel counts are printed whatever the verdict.
        {44, {4}, "GetTVChannelCount(e0)", true, "0\n"},
        {44, {}, "GetTVChannelCount(e0)", true, "7\n", 7},
        {45, {0}, "GetTVChannelCount(e4)", true, "1234\n", 1234},
        {45, {}, "GetTVChannelCount(e4)", false, "3\n", 3, "GetTVChannelCount"},
        {70, {4}, "GetTimeZone()", true},
        {71, {k2Pow32 + 9}, "SetTimeZone(e9)", true},
        // The route is read but not printed.
        {88, {}, "GetDTVRoute()", true, "", 3},
        {89, {2}, "SwitchDTVRoute(e2)", true},
        // Gaps between the listed subtypes, and values outside 1 to 92.
        {5, {1}, "", false},
        {7, {1}, "", false},
        {9, {1}, "", false},
        {13, {1}, "", false},
        {19, {1}, "", false},
        {22, {1}, "", false},
        {27, {1}, "", false},
        {30, {1}, "", false},
        {43, {1}, "", false},
        {46, {1}, "", false},
        {69, {1}, "", false},
        {72, {1}, "", false},
        {87, {1}, "", false},
        {90, {1}, "", false},
        {91, {1}, "", false},
        {0, {1}, "", false},
        {-1, {1}, "", false},
        {93, {1}, "", false},
        {INT32_MIN, {1}, "", false},
        {INT32_MAX, {1}, "", false},
    });
}

TEST_F(DirectSuiteTest, OnlyTheListedSubtypesCallAnything) {
    // This list has to be kept in step with the suite's dispatch: a subtype added there fails the
    // test until it is added here too.
    const std::vector<int32_t> listed = {1, 2, 3, 4, 8, 11, 12, 20, 21, 28, 29, 44, 45, 70, 71, 88, 89, 92};
    for (int32_t s32SubType : zz::test::SweepSubtypes(1, 92)) {
        // A new recorder for each subtype keeps calls made for one from being counted for the
        // next.
        DirectRecorder recorder;
        recorder.m_s64Stored = 28;  // the digital TV source, so subtype 3 goes on to check it
        TestSuite* pSuite = &recorder;
        const bool bVerdict = pSuite->ProcessATCommand(zz::test::MakeCmd(s32SubType, {1}));
        const bool bListed = std::find(listed.begin(), listed.end(), s32SubType) != listed.end();
        EXPECT_EQ(bVerdict, bListed) << "subtype " << s32SubType;
        EXPECT_EQ(recorder.m_Calls.empty(), !bListed) << "subtype " << s32SubType;
        // ReturnChannel is one of the suite's operations, yet no subtype in the sweep leads to it.
        EXPECT_EQ(recorder.Calls().find("ReturnChannel"), std::string::npos);
    }
}

TEST_F(DirectSuiteTest, DigitalScanWaitsFiveSecondsBeforeReadingTheSource) {
    DirectRecorder recorder;
    // With 28 reported as the source, the command runs to its end and succeeds, as the assertion
    // below requires.
    recorder.m_s64Stored = 28;
    TestSuite* pSuite = &recorder;
    ASSERT_TRUE(pSuite->ProcessATCommand(zz::test::MakeCmd(3)));
    // The recorder notes the clock inside the scan call, so the difference covers just what
    // follows the scan. A wait placed before the scan would leave it at 0.
    EXPECT_EQ(zz::sim::VirtualMicros() - recorder.m_u64ClockAtScan, kFiveSecondsUs);
    // No other subtype waits.
    const uint64_t u64Before = zz::sim::VirtualMicros();
    for (int32_t s32SubType = 1; s32SubType <= 92; ++s32SubType) {
        // Subtype 3 is left out because it moves the clock. Verdicts do not matter here; the one
        // comparison after the loop catches a wait in any of the other subtypes.
        if (s32SubType != 3) pSuite->ProcessATCommand(zz::test::MakeCmd(s32SubType));
    }
    EXPECT_EQ(zz::sim::VirtualMicros(), u64Before);
}

// The suite's own operations refuse and leave their output values alone. The three printing
// subtypes therefore show the starting value 0, and print it although the verdict is false.
TEST_F(DirectSuiteTest, PlainSuiteRefusesEverythingAndPrintsZeros) {
    TestSuite_Direct_Cmd suite;
    TestSuite* pSuite = &suite;
    for (int32_t s32SubType : zz::test::SweepSubtypes(1, 92)) {
        // The log keeps growing, so its length is taken before each command and only the text
        // added after that point is compared.
        const uint32_t u32Start = AT_CmdManager::GetInstance()->m_u32LogLen;
        const uint64_t u64Before = zz::sim::VirtualMicros();
        EXPECT_FALSE(pSuite->ProcessATCommand(zz::test::MakeCmd(s32SubType, {1, 2})));
        const bool bPrints = s32SubType == 8 || s32SubType == 44 || s32SubType == 45;
        EXPECT_EQ(zz::test::LogSince(u32Start), bPrints ? "0\n" : "") << "subtype " << s32SubType;
        // The five second wait does not depend on the scan doing anything: the plain suite waits
        // too, and then fails.
        EXPECT_EQ(zz::sim::VirtualMicros() - u64Before, s32SubType == 3 ? kFiveSecondsUs : 0u);
    }
    // The buffer still holds the text of the last channel count, since later subtypes do not clear
    // it.
    EXPECT_STREQ(suite.m_OutBuffer, "0\n");
}

TEST_F(DirectSuiteTest, ChannelCountStaysInTheOutBuffer) {
    DirectRecorder recorder;
    TestSuite* pSuite = &recorder;
    EXPECT_STREQ(recorder.m_OutBuffer, "");
    // All 32 bits are set in this value, so reading it as signed gives -1.
    recorder.m_s64Stored = 4294967295;  // the count is printed as a signed 32-bit number
    pSuite->ProcessATCommand(zz::test::MakeCmd(45));
    EXPECT_STREQ(recorder.m_OutBuffer, "-1\n");
    recorder.m_s64Stored = 12;
    pSuite->ProcessATCommand(zz::test::MakeCmd(8));
    // Subtype 8 prints 12 but does not go through the buffer, so the earlier channel count is
    // still there. Code that reads the buffer after another subtype gets the old text.
    EXPECT_STREQ(recorder.m_OutBuffer, "-1\n");
}

TEST_F(DirectSuiteTest, RegistryServesEachTypeWithItsSuite) {
    AT_TestSuiteManager* pRegistry = AT_TestSuiteManager::GetInstance();
    // Set-up is needed first, because a new registry holds only the factory mode suite. The casts
    // below then cover two mistakes at once: a missing suite and a suite of the wrong class both
    // give null.
    pRegistry->SetupAllTestSuite();
    EXPECT_NE(
        dynamic_cast<TestSuite_KeyShortPress_Cmd*>(pRegistry->GetTestSuite(E_AUTO_TEST_CMD_KEY_SHORT_PRESS)),
        nullptr);
    EXPECT_NE(dynamic_cast<TestSuite_Direct_Cmd*>(pRegistry->GetTestSuite(E_AUTO_TEST_CMD_DIRECT)), nullptr);
    EXPECT_NE(dynamic_cast<TestSuite_SI_Cmd*>(pRegistry->GetTestSuite(E_AUTO_TEST_CMD_SI)), nullptr);
    EXPECT_NE(dynamic_cast<TestSuite_TTX_Cmd*>(pRegistry->GetTestSuite(E_AUTO_TEST_CMD_TTX)), nullptr);
    EXPECT_NE(dynamic_cast<TestSuite_Subtitle_Cmd*>(pRegistry->GetTestSuite(E_AUTO_TEST_CMD_SUBTITLE)),
              nullptr);
    EXPECT_NE(dynamic_cast<TestSuite_CI_Cmd*>(pRegistry->GetTestSuite(E_AUTO_TEST_CMD_CI)), nullptr);
    EXPECT_NE(dynamic_cast<TestSuite_OSD_Dump_Cmd*>(pRegistry->GetTestSuite(E_AUTO_TEST_CMD_OSD_DUMP)),
              nullptr);
    EXPECT_NE(dynamic_cast<TestSuite_CC_Cmd*>(pRegistry->GetTestSuite(E_AUTO_TEST_CMD_CC)), nullptr);
}

class DirectChannelTest : public zz::test::ConsoleTest {};

TEST_F(DirectChannelTest, ChannelCountIsPrintedBeforeTheFailureMarker) {
    StartChannel();
    // The command names type 17 and subtype 44 without parameters. The plain suite cannot count
    // channels, so the reply carries the count 0 first and the KER marker after it.
    Send("at+wtest=17,44\r");
    EXPECT_TRUE(WaitFor(zz::test::Block("\n*KS*\n0\nKER\n%KS%\n"))) << Received();
}

}  // namespace
