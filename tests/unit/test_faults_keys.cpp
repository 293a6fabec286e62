// Faults of the key store: the work directory refusing or running out of
// room during a key transfer, and key files shorter than their identity.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>
#include <vector>

#include "ConsoleFixture.h"
#include "test_faults_util.h"
#include "zz_os.h"

namespace {

const std::string kAck("\x06", 1);
const char kKeyBinSize[] = "KEY BIN File Size";
const char kBadLine[] = "Error 0106\n";

std::string HexLine(unsigned address, char fill) {
    return zz::faults::DataRecord(address, std::vector<uint8_t>(16, static_cast<uint8_t>(fill)));
}

size_t Count(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

class KeyStoreFault : public zz::test::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        getrlimit(RLIMIT_FSIZE, &m_savedLimit);
        // Writing past the file size limit must fail the write, not end the test.
        signal(SIGXFSZ, SIG_IGN);
    }
    void TearDown() override {
        setrlimit(RLIMIT_FSIZE, &m_savedLimit);
        signal(SIGXFSZ, SIG_DFL);
        ConsoleTest::TearDown();
    }
    // From now on no file can grow beyond its present size: the file system
    // is full.
    void FillUpFileSystem(const std::string& libraryPath) {
        long size = zz::os::FileSize(libraryPath.c_str());
        struct rlimit limit = m_savedLimit;
        limit.rlim_cur = static_cast<rlim_t>(size > 0 ? size : 0);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    // Starts a transfer and returns the received text from its acknowledge on.
    void StartTransfer() {
        StartChannel();
        ClearReceived();
        Send("write hc2\r");
        ASSERT_TRUE(WaitFor("~~ wirte HC2 Starting\n")) << Received();
        ASSERT_EQ(Count(Received(), kAck), 1u);
        ClearReceived();
    }
    // After an abandoned transfer an AT command is answered again (it is
    // not taken as HEX data), and an end record that follows ends nothing.
    void ExpectTransferAbandoned() {
        Send("at+wtest=30,1\r");
        EXPECT_TRUE(WaitFor(zz::test::Block("\n*KS*\nKER\n%KS%\n"))) << Received();
        ClearReceived();
        Send(":00000001FF\r");
        // Outside a transfer the loop echoes the read's last byte; the next
        // line then comes in a read of its own.
        EXPECT_TRUE(WaitFor("\r")) << "no echo: the end record was taken as HEX data";
        Send("at+wtest=30,1\r");
        EXPECT_TRUE(WaitFor(zz::test::Block("\n*KS*\nKER\n%KS%\n"))) << Received();
        EXPECT_EQ(Received().find(kKeyBinSize), std::string::npos) << "a partial image was reported";
        EXPECT_TRUE(zz::test::JournalWith("ORV_Keywriting").empty())
            << "a partial image was handed to the key store";
        EXPECT_GE(zz::test::JournalIndex("SystemCmd dmesg -n4"), 0) << "console output not restored";
    }
    struct rlimit m_savedLimit;
};

TEST_F(KeyStoreFault, HexFileCannotBeCreated) {
    zz::sim::FailOpen("/OAD/BIN_tmp.hex");
    StartTransfer();
    Send(HexLine(0x0000, 0x11) + "\r");
    ASSERT_TRUE(WaitFor("~~ Create file fail \n")) << Received();
    ASSERT_TRUE(WaitFor(kBadLine)) << Received();
    EXPECT_EQ(Count(Received(), kAck), 0u) << "a chunk that was not stored was acknowledged";
    ExpectTransferAbandoned();
}

TEST_F(KeyStoreFault, FileSystemFillsUpDuringTheTransfer) {
    StartTransfer();
    Send(HexLine(0x0000, 0x11) + "\r");
    ASSERT_TRUE(WaitFor(kAck)) << Received();
    FillUpFileSystem("/OAD/BIN_tmp.hex");
    ClearReceived();
    Send(HexLine(0x0010, 0x22) + "\r");
    ASSERT_TRUE(WaitFor(kBadLine)) << Received();
    ASSERT_TRUE(Settle()) << Received();
    EXPECT_EQ(Count(Received(), kAck), 0u) << "a chunk that was not stored was acknowledged";
    EXPECT_LT(zz::os::FileSize("/OAD/BIN_tmp.hex"), 0) << "the partial HEX file is left behind";
    ExpectTransferAbandoned();
}

TEST_F(KeyStoreFault, ImageFileCannotBeWrittenInFull) {
    StartTransfer();
    Send(HexLine(0x0000, 0x11) + "\r" + HexLine(0x0010, 0x22) + "\r");
    ASSERT_TRUE(WaitFor(kAck)) << Received();
    // The image file becomes a device that is always full, like /dev/full.
    std::string image = zz::sim::HostPath("/OAD/BIN_tmp.bin");
    unlink(image.c_str());
    ASSERT_EQ(mknod(image.c_str(), S_IFCHR | 0600, makedev(1, 7)), 0) << "needs root for the full device";
    ClearReceived();
    Send(":00000001FF\r");
    ASSERT_TRUE(WaitFor(kBadLine)) << Received();
    ExpectTransferAbandoned();
}

TEST_F(KeyStoreFault, ImageFileCannotBeOpened) {
    StartTransfer();
    Send(HexLine(0x0000, 0x11) + "\r");
    ASSERT_TRUE(WaitFor(kAck)) << Received();
    zz::sim::FailOpen("/OAD/BIN_tmp.bin");
    ClearReceived();
    Send(":00000001FF\r");
    ASSERT_TRUE(WaitFor(kBadLine)) << Received();
    ExpectTransferAbandoned();
}

// ---- Key files shorter than their identity offset -------------------------
// The reader's buffer is cleared before the read, so the bytes beyond the end
// of a short file read as zero; only a file with no bytes at all is an error.

struct ShortKeyFile {
    const char* name;
    const char* command;
    const char* path;
    size_t size;
    // Printed, in order.
    std::vector<std::string> expected;
};

// The file's byte i is 0x40 + i % 32: '@', 'A', ...
const ShortKeyFile kShortKeyFiles[] = {
    {"CiPlus", "read cip\r", "/ciplus/ci_plus.bin", 70, {"ciph 0000000000000000\n", "cip 44450000\n"}},
    {"CiPlusHostOnlyShort",
     "read cip\r",
     "/ciplus/ci_plus.bin",
     75,
     {"ciph 48494A0000000000\n", "cip 44454647\n"}},
    {"Widevine", "read wdv\r", "/ciplus/widevine.bin", 80, {"wdv LMNO\n"}},
    {"Netflix", "read nfx\r", "/ciplus/nfxkey.bin", 91, {"nfx LMNOPQRSTUVWXYZ\n"}},
    {"Dtcp", "read dip\r", "/ciplus/dipkey.bin", 62, {"dtcp-ip len = 62 \n", "dip 5C5D000000\n5C5D000000\n"}},
    {"Hdcp2", "read hc2\r", "/ciplus/hdcp2.bin", 60, {"hc2r 0000000000\n", "hc2s 0000000000\n"}},
    {"Hdcp2ReceiverOnly", "read hc2\r", "/ciplus/hdcp2.bin", 80, {"hc2r 0000000000\n", "hc2s 4748494A4B\n"}},
    // CRC-32 of the bytes 0x40 to 0x49 followed by six zero bytes.
    {"Pvr", "read pvr\r", "/ciplus/pvrkey.bin", 10, {"pvr 87931afa \n"}},
};

void PrintTo(const ShortKeyFile& c, std::ostream* pOut) { *pOut << c.name; }

class ShortKeyFileTest : public zz::test::ConsoleTest, public ::testing::WithParamInterface<ShortKeyFile> {};

TEST_P(ShortKeyFileTest, BytesBeyondTheEndReadAsZero) {
    const ShortKeyFile& c = GetParam();
    std::string content(c.size, '\0');
    for (size_t i = 0; i < c.size; ++i) content[i] = static_cast<char>(0x40 + i % 32);
    WriteSandboxFile(c.path, content);
    WriteSandboxFile("/ciplus/hdcp2_key.bin", "k");
    StartChannel();
    ClearReceived();
    Send(c.command);
    size_t at = 0;
    for (const std::string& text : c.expected) {
        WaitFrom(at, text, 20000);
        size_t found = Received().find(text, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text << "\n" << Received();
        at = found + text.size();
    }
    ASSERT_TRUE(Settle()) << Received();
    EXPECT_EQ(Received().find("Error 0104"), std::string::npos) << "a file with bytes reported unreadable";
}

INSTANTIATE_TEST_SUITE_P(Faults, ShortKeyFileTest, ::testing::ValuesIn(kShortKeyFiles),
                         [](const ::testing::TestParamInfo<ShortKeyFile>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
