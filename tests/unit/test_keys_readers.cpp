// Identity readers and key removal over the console: the exact lines the
// factory PC receives.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "Capture.h"
#include "keys/KeyStore.h"
#include "test_keys_util.h"

using namespace zz::test::keys;
using zz::test::JournalIndex;
using zz::test::JournalWith;

namespace {

// Bytes of a key file: n bytes of filler with the given bytes at an offset.
std::string KeyFile(size_t n, std::initializer_list<std::pair<size_t, std::string>> parts) {
    // The filler is not zero, so a reader that uses a wrong offset prints 5C instead of something
    // that looks like a missing byte. A part that reaches past the end would lengthen the string,
    // and the final cut brings it back to n bytes; an offset beyond n throws.
    std::string content(n, '\x5C');
    for (const auto& part : parts) content.replace(part.first, part.second.size(), part.second);
    return content.substr(0, n);
}

// Run sends a command through the real channel and returns just what it printed. Tests that use it
// must call StartChannel first and lay out the key files in the sandbox. The two tests that
// examine a flag or a buffer call the manager directly instead.
class KeyReaderTest : public zz::test::ConsoleTest {
protected:
    // What a command line makes the console show, without the echo of its CR.
    std::string Run(const std::string& command) {
        // Old output has to go first, or the waits below could be satisfied by text from the
        // previous command.
        ClearReceived();
        Send(command + "\r");
        // The echo shows the line was read; the next line is a read of its own.
        if (!WaitFor("\r")) return "<no echo>";
        // Some commands print nothing, so silence cannot mark the end of an answer. Once the reply
        // to this second line has arrived, the output of the command before it is complete.
        Send(kSentinel);
        if (!WaitFor(kSentinelDone)) return "<no sentinel>";
        std::string all = Received();
        // The answer lies between the echoed CR and the CR of the next prompt. For "\rOK:0000"
        // followed by the prompt, end is 8 and the seven characters from index 1 are returned.
        size_t end = all.find("\rInput command : ");
        if (all.compare(0, 1, "\r") != 0 || end == std::string::npos) return "<unexpected> " + all;
        return all.substr(1, end - 1);
    }
};

// The serial fills bytes 68 to 71 and the host identity bytes 72 to 79. The command prints them
// the other way round, the host identity first.
const std::string kCiplus200 =
    KeyFile(200, {{68, "\x11\x22\x33\x44"}, {72, "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7"}});
// Bytes 71 to 75 are printed after hc2s and bytes 90 to 94 after hc2r, again with the later field
// first.
const std::string kHdcp2100 = KeyFile(100, {{71, "\x0A\x1B\x2C\x3D\x4E"}, {90, "\x90\x91\x92\x93\x94"}});

// The whole output is compared, so a changed space, a dropped empty line or a single error block
// where two are expected fails the case. The PVR value is the CRC of the first 16 bytes only,
// "PVRKEY-000000246"; it is printed in lower case, and 00a01f0f loses its two leading zeros.
TEST_F(KeyReaderTest, ReadCommandsPrintTheirExactLines) {
    const struct {
        const char* name;
        // An empty list means that the key file is missing, while empty content means that it
        // exists with no bytes. The readers keep these apart: "read cip" answers Error 0200 for
        // the first and Error 0104 for the second.
        std::vector<std::pair<std::string, std::string>> files;
        const char* command;
        // For a short file the part that exists is printed and the rest counts as zero. A CI Plus
        // file cut to 75 bytes still holds bytes 72 to 74, so the host identity reads A0A1A2 and
        // then five zero bytes. The HDCP 2 file cut to 80 keeps its key at 71 to 75 but loses the
        // receiver identity at 90.
        std::string shown;
    } kCases[] = {
        {"CI Plus host and serial",
         {{"/ciplus/ci_plus.bin", kCiplus200}},
         "read cip",
         "ciph A0A1A2A3A4A5A6A7\ncip 11223344\n"},
        {"prefix comparison ignores the rest",
         {{"/ciplus/ci_plus.bin", kCiplus200}},
         "read cipher",
         "ciph A0A1A2A3A4A5A6A7\ncip 11223344\n"},
        {"HDCP 2 receiver and key",
         {{"/ciplus/hdcp2.bin", kHdcp2100}},
         "read hc2",
         "hc2r 9091929394\nhc2s 0A1B2C3D4E\n"},
        {"PVR CRC without leading zeros",
         {{"/ciplus/pvrkey.bin", "PVRKEY-000000246 and more"}},
         "read pvr",
         "pvr a01f0f \n"},
        {"DTCP-IP",
         {{"/ciplus/dipkey.bin", KeyFile(70, {{60, "\xDE\xAD\xBE\xEF\x01"}})}},
         "read dip",
         "dtcp-ip len = 70 \ndip DEADBEEF01\nDEADBEEF01\n"},
        {"Widevine",
         {{"/ciplus/widevine.bin", KeyFile(100, {{76, "WV-DEVICE-000123"}})}},
         "read wdv",
         "wdv WV-DEVICE-000123\n"},
        {"Netflix ends at a zero byte",
         {{"/ciplus/nfxkey.bin", KeyFile(92, {{76, std::string("NFX\0tail", 8)}})}},
         "read nfx",
         "nfx NFX\n"},
        {"CI Plus missing", {}, "read cip", "Error 0200\n\nError 0200\n\n"},
        {"HDCP 2 missing", {}, "read hc2", "~~ /AA 0/ HDCP2 is NULL \n"},
        {"PVR missing", {}, "read pvr", "Error 0200\n \n"},
        {"DTCP-IP missing", {}, "read dip", ""},
        {"Widevine missing", {}, "read wdv", ""},
        {"Netflix missing", {}, "read nfx", ""},
        {"CI Plus empty", {{"/ciplus/ci_plus.bin", ""}}, "read cip", "Error 0104\n\nError 0104\n\n"},
        {"HDCP 2 empty", {{"/ciplus/hdcp2.bin", ""}}, "read hc2", "Error 0104\n\n~~ /AA 5/\nError 0104\n\n"},
        {"PVR empty", {{"/ciplus/pvrkey.bin", ""}}, "read pvr", "Error 000B\n \n"},
        {"PVR zero bytes", {{"/ciplus/pvrkey.bin", std::string(32, '\0')}}, "read pvr", "Error 000B\n \n"},
        {"DTCP-IP empty", {{"/ciplus/dipkey.bin", ""}}, "read dip", "dtcp-ip len = 0 \nError 0104\n\n"},
        {"Widevine empty", {{"/ciplus/widevine.bin", ""}}, "read wdv", "Error 0104\n\n"},
        // Files that end inside their identity: the missing bytes read as zero.
        {"CI Plus shorter than the host identity",
         {{"/ciplus/ci_plus.bin", kCiplus200.substr(0, 75)}},
         "read cip",
         "ciph A0A1A20000000000\ncip 11223344\n"},
        {"HDCP 2 shorter than the receiver identity",
         {{"/ciplus/hdcp2.bin", kHdcp2100.substr(0, 80)}},
         "read hc2",
         "hc2r 0000000000\nhc2s 0A1B2C3D4E\n"},
        // CRC-32 of "PVRKEY" followed by ten zero bytes.
        {"PVR shorter than 16 bytes", {{"/ciplus/pvrkey.bin", "PVRKEY"}}, "read pvr", "pvr bf93b188 \n"},
        {"DTCP-IP shorter than its identity",
         {{"/ciplus/dipkey.bin", std::string(62, '\x01')}},
         "read dip",
         "dtcp-ip len = 62 \ndip 0101000000\n0101000000\n"},
        {"Netflix shorter than its identity",
         {{"/ciplus/nfxkey.bin", std::string(80, 'N')}},
         "read nfx",
         "nfx NNNN\n"},
        {"MAC comes from the middleware", {}, "read mac", ""},
    };
    StartChannel();
    for (const auto& c : kCases) {
        // The sandbox keeps its files from case to case. Without this removal a "missing" case
        // would read the key of an earlier one. The result of unlink is ignored because most of
        // these files do not exist at that moment.
        for (const char* key : {"/ciplus/ci_plus.bin", "/ciplus/hdcp2.bin", "/ciplus/pvrkey.bin",
                                "/ciplus/dipkey.bin", "/ciplus/widevine.bin", "/ciplus/nfxkey.bin"}) {
            unlink(zz::sim::HostPath(key).c_str());
        }
        for (const auto& file : c.files) WriteSandboxFile(file.first, file.second);
        EXPECT_EQ(Run(c.command), c.shown) << c.name;
    }
    // The MAC case shows nothing on the console, so the journal is the only evidence that the
    // command reached the middleware, and that it did so once.
    EXPECT_EQ(JournalWith("GetMACFromFactory").size(), 1u);
}

TEST_F(KeyReaderTest, Hdcp2KeyFileIsCheckedByTheMiddleware) {
    // Called on the test thread, so the scripted middleware answer and the
    // flag are read and written without a receive thread in between.
    WriteSandboxFile("/ciplus/hdcp2.bin", kHdcp2100);
    AT_CmdManager* m = AT_CmdManager::GetInstance();
    const std::string shown = "hc2r 9091929394\nhc2s 0A1B2C3D4E\n";

    // Without hdcp2_key.bin the identity is printed as usual, but the flag stays 0 and the
    // middleware is not asked.
    EXPECT_EQ(zz::test::CaptureStderr([&] { m->GetHDCP20(); }), shown);
    EXPECT_EQ(m->m_bHDCP2KeyValid, 0) << "no key file";
    EXPECT_TRUE(JournalWith("CheckHmac").empty());

    // The presence of this file is what brings in the check. Its content plays no part here, since
    // the simulated middleware answers with the value set below.
    WriteSandboxFile("/ciplus/hdcp2_key.bin", "hmac");
    const struct {
        int hmacResult;
        // The good answer comes first on purpose for the flag: the second round then shows that a
        // failed check clears the 1 left by the round before. The printed text is the same in
        // both, so the flag is the only place where the verdict can be read.
        U8 valid;
    } kChecks[] = {{1, 1}, {0, 0}};
    for (const auto& check : kChecks) {
        zz::sim::State().hmacResult = check.hmacResult;
        EXPECT_EQ(zz::test::CaptureStderr([&] { m->GetHDCP20(); }), shown);
        EXPECT_EQ(m->m_bHDCP2KeyValid, check.valid);
    }
    // Two entries for three calls: the first call, made before the key file existed, adds none.
    EXPECT_EQ(JournalWith("CheckHmac"), (std::vector<std::string>{"CheckHmac /ciplus/hdcp2_key.bin 0",
                                                                  "CheckHmac /ciplus/hdcp2_key.bin 0"}));
}

// The error text arrives in the same buffer as an identity would. A caller that uses the buffer
// unread would take "Error 0200" for a receiver identity, so it has to look at the content.
TEST_F(KeyReaderTest, ReceiveIdentityIsCopiedToTheCallersBuffer) {
    AT_CmdManager* m = AT_CmdManager::GetInstance();
    const struct {
        const char* name;
        bool present;
        std::string content;
        std::string copied;
    } kCases[] = {
        {"identity", true, kHdcp2100, "9091929394"},
        {"empty file", true, "", "Error 0104\n"},
        {"missing file", false, "", "Error 0200\n"},
    };
    for (const auto& c : kCases) {
        unlink(zz::sim::HostPath("/ciplus/hdcp2.bin").c_str());
        if (c.present) WriteSandboxFile("/ciplus/hdcp2.bin", c.content);
        char out[32];
        // The zero fill ends the string whatever the method writes, so this test does not show
        // that the method adds a terminator of its own.
        memset(out, 0, sizeof out);
        m->GetHDCP20_ReceiveID(out);
        EXPECT_EQ(std::string(out), c.copied) << c.name;
    }
}

TEST_F(KeyReaderTest, DeleteCommandsRemoveTheirKeyFiles) {
    const struct {
        const char* command;
        // Listed in the order in which the rm commands must run, because the journal is compared
        // as a sequence. The order is not uniform: "delete dip" removes dipkey.bin first, while
        // the other pairs begin with the file ending in _key.bin.
        std::vector<std::string> files;
    } kCases[] = {
        {"delete pvr", {"/ciplus/pvrkey.bin"}},
        {"delete cip", {"/ciplus/ci_plus.bin"}},
        {"delete hc2", {"/ciplus/hdcp2_key.bin", "/ciplus/hdcp2.bin"}},
        {"delete dip", {"/ciplus/dipkey.bin", "/ciplus/dipkey_key.bin"}},
        {"delete wdv", {"/ciplus/widevine_key.bin", "/ciplus/widevine.bin"}},
        {"delete nfx", {"/ciplus/nfxkey_key.bin", "/ciplus/nfxkey.bin"}},
    };
    // Asks for the key partition to be remounted, which puts one more system command into the
    // journal. The loop filters that line out, and the last check of the test confirms that the
    // remount took place.
    g_bCIPlusRemount = true;
    StartChannel();
    for (const auto& c : kCases) {
        // The files are written once for two passes. The first pass removes them and the second
        // finds nothing, yet both must answer OK and run the same commands.
        for (const std::string& file : c.files) WriteSandboxFile(file, "key");
        // Whether or not the files exist.
        for (int pass = 0; pass < 2; ++pass) {
            zz::sim::ClearJournal();
            EXPECT_EQ(Run(c.command), "OK:0000") << c.command;
            std::vector<std::string> expected;
            for (const std::string& file : c.files) expected.push_back("SystemCmd rm " + file);
            // One sync follows the last removal, not one for each file.
            expected.push_back("SystemCmd sync");
            std::vector<std::string> commands = JournalWith("SystemCmd ");
            commands.erase(std::remove_if(commands.begin(), commands.end(),
                                          [](const std::string& line) {
                                              return line.find("umount") != std::string::npos;
                                          }),
                           commands.end());
            EXPECT_EQ(commands, expected) << c.command;
            for (const std::string& file : c.files)
                EXPECT_NE(access(zz::sim::HostPath(file).c_str(), F_OK), 0) << file;
        }
    }
    EXPECT_TRUE(zz::sim::State().ciplusRemounted);
}

// Runs without any key files in place and looks only at the order, so other commands may stand
// between the three lines.
TEST_F(KeyReaderTest, DeleteWdvPrintsOkAndRunsTheTwoRemovalsAndSync) {
    StartChannel();
    zz::sim::ClearJournal();
    EXPECT_EQ(Run("delete wdv"), "OK:0000");
    int first = JournalIndex("SystemCmd rm /ciplus/widevine_key.bin");
    // Searching from just after the first hit makes the position itself prove the order. The
    // assertions stop the test when a line is missing, since a negative index would otherwise
    // become the start of the next search.
    int second = JournalIndex("SystemCmd rm /ciplus/widevine.bin", first + 1);
    ASSERT_GE(first, 0);
    ASSERT_GT(second, first);
    EXPECT_GT(JournalIndex("SystemCmd sync", second + 1), second);
}

}  // namespace
