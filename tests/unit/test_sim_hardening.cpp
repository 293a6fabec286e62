// The simulated TV's own records: one journal line per middleware call
// whatever the arguments hold, and key files that only their owner can read
// from the first key byte on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "KSrv_Control.h"
#include "test_keys_util.h"

using namespace zz::test::keys;
using zz::test::JournalWith;

namespace {

class SimJournalTest : public KeyLineTest {};

TEST_F(SimJournalTest, AnArgumentNeverStartsALineOfItsOwn) {
    const struct {
        std::string mac;
        std::string journaled;
    } kCases[] = {
        {"x\nSystemCmd rm -rf /", "HandleMACEvent x\\nSystemCmd rm -rf /"},
        {"a\rb\tc", "HandleMACEvent a\\rb\\tc"},
        {"\x1b[2Jred", "HandleMACEvent \\x1b[2Jred"},
        // The backslash is doubled, so a typed "\n" stays apart from a line break.
        {"back\\nslash", "HandleMACEvent back\\\\nslash"},
        {"del\x7f \xe9t\xe9", "HandleMACEvent del\\x7f \\xe9t\\xe9"},
        {"00:11:22:33:44:55", "HandleMACEvent 00:11:22:33:44:55"},
    };
    std::string journalPath = m_root + "/journal.txt";
    zz::sim::SetJournalFile(journalPath);
    for (const auto& c : kCases) {
        zz::sim::ClearJournal();
        Feed("set_mac " + c.mac + "\r");
        EXPECT_EQ(JournalWith("HandleMACEvent"), std::vector<std::string>{c.journaled});
        EXPECT_TRUE(JournalWith("SystemCmd rm -rf").empty()) << c.journaled;
        EXPECT_EQ(zz::sim::State().mac, c.mac) << "the middleware still gets the text as it came";
    }
    zz::sim::SetJournalFile("");
    std::ifstream file(journalPath);
    std::string line;
    std::vector<std::string> macLines;
    while (std::getline(file, line)) {
        EXPECT_EQ(line.rfind("SystemCmd rm -rf", 0), std::string::npos) << "forged line in the journal file";
        if (line.rfind("HandleMACEvent ", 0) == 0) macLines.push_back(line);
    }
    ASSERT_EQ(macLines.size(), sizeof kCases / sizeof kCases[0]);
    for (size_t i = 0; i < macLines.size(); ++i) EXPECT_EQ(macLines[i], kCases[i].journaled);
}

// The key file is a pipe: the test reads the first key byte while the
// store still holds the rest (more than a pipe carries), and looks at the
// file's permissions at that moment.
TEST_F(SimJournalTest, KeyFileIsOwnerOnlyBeforeTheFirstKeyByte) {
    const std::string keyFile = zz::sim::HostPath("/ciplus/hdcp2.bin");
    const size_t kImageBytes = 256 * 1024;
    WriteSandboxFile("/OAD/BIN_tmp.bin", std::string(kImageBytes, '\x5A'));
    mode_t savedMask = umask(0);
    ASSERT_EQ(mkfifo(keyFile.c_str(), 0644), 0);
    umask(savedMask);
    void (*savedPipe)(int) = signal(SIGPIPE, SIG_IGN);
    int reader = open(keyFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    int stored = -1;
    std::thread store([&] {
        KSrv_Control::GetInstance()->SetUpdatTypeForKeyWriting(2);
        stored = KSrv_Control::GetInstance()->ORV_Keywriting();
    });
    struct pollfd pfd = {reader, POLLIN, 0};
    unsigned modeAtFirstByte = 07777;
    if (poll(&pfd, 1, 10000) == 1 && (pfd.revents & POLLIN) != 0) {
        struct stat st;
        if (stat(keyFile.c_str(), &st) == 0) modeAtFirstByte = st.st_mode & 07777;
    }
    // Drain the rest so that the store finishes.
    size_t received = 0;
    char chunk[65536];
    for (;;) {
        pfd = {reader, POLLIN, 0};
        if (poll(&pfd, 1, 10000) != 1) break;
        ssize_t n = read(reader, chunk, sizeof chunk);
        if (n > 0) received += static_cast<size_t>(n);
        if (n == 0) break;
    }
    // A store that is still writing fails on the closed pipe instead of waiting.
    close(reader);
    store.join();
    signal(SIGPIPE, savedPipe);
    EXPECT_EQ(modeAtFirstByte, 0600u);
    EXPECT_EQ(received, kImageBytes);
    EXPECT_EQ(stored, 1);
}

TEST_F(SimJournalTest, StoredKeyFileReplacesAnOlderReadableOne) {
    const std::string keyFile = zz::sim::HostPath("/ciplus/widevine.bin");
    WriteSandboxFile("/ciplus/widevine.bin", "an older, longer key image");
    ASSERT_EQ(chmod(keyFile.c_str(), 0644), 0);
    WriteSandboxFile("/OAD/BIN_tmp.bin", "new key");
    KSrv_Control::GetInstance()->SetUpdatTypeForKeyWriting(3);
    EXPECT_EQ(KSrv_Control::GetInstance()->ORV_Keywriting(), 1);
    EXPECT_EQ(ReadSandboxFile("/ciplus/widevine.bin"), "new key");
    EXPECT_EQ(PermissionsOf("/ciplus/widevine.bin"), 0600u);
}

}  // namespace
