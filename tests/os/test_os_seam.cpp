// One table of cases for the operating-system seam, run against each
// backend (seam_host.cpp, seam_target.cpp): files keep the library path
// they are given, private files are created with the requested permission
// bits and refuse reading modes, failures leave errno as the system call
// set it, and sleeps last their whole time even when signals arrive.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "seam_backend.h"
#include "zz_os.h"

namespace {

using zz::test::seam::Where;

// Drives the zz::os file and sleep calls and checks their effects from outside, with ofstream,
// stat, access and the monotonic clock. File tests hand zz::os a library path and look at the same
// file through Where(), so a call that mapped the path differently shows up as missing or wrong
// content. SetUp skips a test when the backend is not ready and otherwise calls FreshTree before
// the body runs, as several tests count on paths that do not exist yet. The sleep tests call
// UseRealTime before they measure; the longer one also shares g_alarms with a signal handler.
class OsSeamTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!zz::test::seam::Ready(&why)) GTEST_SKIP() << why;
        zz::test::seam::FreshTree();
    }
    static void Put(const char* pLibraryPath, const std::string& content) {
        std::ofstream(Where(pLibraryPath), std::ios::binary | std::ios::trunc) << content;
    }
    static std::string Get(const char* pLibraryPath) {
        std::ifstream in(Where(pLibraryPath), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static bool Exists(const char* pLibraryPath) { return access(Where(pLibraryPath).c_str(), F_OK) == 0; }
};

TEST_F(OsSeamTest, OpenFileAndOpenFdReachTheFileOfTheLibraryPath) {
    Put("/OAD/plain", "abc");
    FILE* pFile = zz::os::OpenFile("/OAD/plain", "r");
    ASSERT_NE(pFile, nullptr);
    // The buffer starts as zeros and only three bytes are read, so text[3] ends the string for
    // EXPECT_STREQ.
    char text[8] = {0};
    EXPECT_EQ(fread(text, 1, sizeof text, pFile), 3u);
    fclose(pFile);
    EXPECT_STREQ(text, "abc");

    int fd = zz::os::OpenFd("/OAD/plain", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read(fd, text, sizeof text), 3);
    close(fd);

    // O_EXCL fails with EEXIST on a file that is already there, so on a machine with a real
    // /dev/console this succeeds only if the path is mapped into the test's tree.
    int created = zz::os::OpenFd("/dev/console", O_WRONLY | O_CREAT | O_EXCL, 0640);
    ASSERT_GE(created, 0);
    EXPECT_EQ(write(created, "x", 1), 1);
    close(created);
    EXPECT_EQ(Get("/dev/console"), "x");
}

TEST_F(OsSeamTest, PrivateFileModesAndPermissions) {
    struct Case {
        const char* mode;
        unsigned perm;
        const char* before;  // nullptr: the file does not exist yet
        const char* after;
    };
    const Case kCases[] = {
        {"w", 0600, nullptr, "new"},  {"wb", 0600, "old", "new"}, {"a", 0600, "old", "oldnew"},
        {"ab", 0640, nullptr, "new"}, {"w+", 0600, "old", "new"}, {"a+", 0600, "old", "oldnew"},
    };
    int index = 0;
    for (const Case& c : kCases) {
        // Each case gets its own path (key0, key1 and so on), so a case without a file beforehand
        // does not meet one left by an earlier case.
        std::string path = "/ciplus/key" + std::to_string(index++);
        if (c.before != nullptr) Put(path.c_str(), c.before);
        FILE* pFile = zz::os::OpenPrivateFile(path.c_str(), c.mode, c.perm);
        ASSERT_NE(pFile, nullptr) << c.mode;
        fputs("new", pFile);
        fclose(pFile);
        EXPECT_EQ(Get(path.c_str()), c.after) << c.mode;
        // The bits are checked only on files the call itself created, here with 0600 for "w" and
        // 0640 for "ab". A file made by Put already has the bits ofstream gave it, and opening an
        // existing file does not apply the requested ones.
        if (c.before == nullptr) {
            struct stat st;
            ASSERT_EQ(stat(Where(path).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, c.perm) << c.mode;
        }
    }
}

TEST_F(OsSeamTest, PrivateFileRefusesReadingModesAndLeavesTheFileAsItWas) {
    Put("/ciplus/old", "old");
    // "r+" could write as well, yet it is refused like the pure reading modes; "x" and the empty
    // mode are refused too. Each mode is tried on a present and on an absent file, to show that
    // the refusal neither changes nor creates anything.
    for (const char* mode : {"r", "rb", "r+", "x", ""}) {
        errno = 0;
        EXPECT_EQ(zz::os::OpenPrivateFile("/ciplus/old", mode, 0600), nullptr) << mode;
        EXPECT_EQ(errno, EINVAL) << mode;
        EXPECT_EQ(Get("/ciplus/old"), "old") << mode;
        errno = 0;
        EXPECT_EQ(zz::os::OpenPrivateFile("/ciplus/new", mode, 0600), nullptr) << mode;
        EXPECT_EQ(errno, EINVAL) << mode;
        EXPECT_FALSE(Exists("/ciplus/new")) << mode << ": the refused call created the file";
    }
}

TEST_F(OsSeamTest, FailuresKeepTheErrnoOfTheSystemCall) {
    Put("/OAD/present", "12345");
    struct Case {
        const char* what;
        // Returns true when the call gave its failure value, -1 or nullptr. The call runs inside
        // the loop, after errno is cleared, not while the table is built.
        std::function<bool()> failed;
        int error;
    };
    const Case kCases[] = {
        {"OpenFd, missing folder", [] { return zz::os::OpenFd("/OAD/missing/x", O_RDONLY) == -1; }, ENOENT},
        {"OpenFd, exclusive on a present file",
         [] { return zz::os::OpenFd("/OAD/present", O_WRONLY | O_CREAT | O_EXCL, 0600) == -1; }, EEXIST},
        {"OpenFile, missing file", [] { return zz::os::OpenFile("/OAD/missing", "r") == nullptr; }, ENOENT},
        {"OpenFile, folder for writing", [] { return zz::os::OpenFile("/OAD", "w") == nullptr; }, EISDIR},
        {"OpenPrivateFile, missing folder",
         [] { return zz::os::OpenPrivateFile("/ciplus/missing/key", "w", 0600) == nullptr; }, ENOENT},
        {"OpenPrivateFile, folder", [] { return zz::os::OpenPrivateFile("/ciplus", "a", 0600) == nullptr; },
         EISDIR},
        {"FileSize, missing file", [] { return zz::os::FileSize("/OAD/missing") == -1; }, ENOENT},
    };
    for (const Case& c : kCases) {
        errno = 0;
        EXPECT_TRUE(c.failed()) << c.what;
        EXPECT_EQ(errno, c.error) << c.what << ": " << strerror(errno);
    }
}

TEST_F(OsSeamTest, FileSizeOfFilesAndMissingPaths) {
    Put("/OAD/five", "12345");
    Put("/OAD/empty", "");
    EXPECT_EQ(zz::os::FileSize("/OAD/five"), 5);
    // An empty file gives 0 and a missing one -1, so a caller can tell them apart.
    EXPECT_EQ(zz::os::FileSize("/OAD/empty"), 0);
    EXPECT_EQ(zz::os::FileSize("/OAD/missing"), -1);
}

// Seconds and nanoseconds are joined into microseconds: 2 s and 500000999 ns give 2500000.
// Dropping the rest at both ends of a measurement cannot make a sleep of whole microseconds look
// too short.
uint64_t MonotonicMicros() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// volatile sig_atomic_t is the type a handler may write while the interrupted code reads it.
volatile sig_atomic_t g_alarms = 0;
void OnAlarm(int) { g_alarms = g_alarms + 1; }

// A SIGALRM handler installed without SA_RESTART, so every alarm cuts a
// sleeping system call short; restored when the test ends.
class AlarmHandler {
public:
    AlarmHandler() {
        struct sigaction action = {};
        action.sa_handler = OnAlarm;
        sigemptyset(&action.sa_mask);
        // The handler must be in place before Every starts the timer, because the default action
        // of SIGALRM ends the process.
        sigaction(SIGALRM, &action, &m_previous);
        g_alarms = 0;
    }
    ~AlarmHandler() {
        struct itimerval off = {};
        // A zero it_value stops the timer. This comes before the old handler returns, or a late
        // alarm could meet the default action and end the test program.
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &m_previous, nullptr);
    }
    // Alarms every intervalUs, the first after intervalUs.
    static void Every(long intervalUs) {
        struct itimerval timer = {};
        // tv_usec must stay below 1000000, or setitimer refuses the timer; the caller here passes
        // 100000.
        timer.it_interval.tv_usec = intervalUs;
        timer.it_value.tv_usec = intervalUs;
        setitimer(ITIMER_REAL, &timer, nullptr);
    }

private:
    struct sigaction m_previous;
};

TEST_F(OsSeamTest, RealSleepLastsItsTimeOnTheMonotonicClock) {
    zz::test::seam::UseRealTime();
    const unsigned long kSleepUs = 20000;
    uint64_t start = MonotonicMicros();
    zz::os::SleepUs(kSleepUs);
    uint64_t elapsed = MonotonicMicros() - start;
    // The lower bound is exact, while the upper one is wide so that a busy machine does not fail
    // the test.
    EXPECT_GE(elapsed, kSleepUs);
    EXPECT_LT(elapsed, 5000000u) << "a sleep of 20 ms took seconds";
}

TEST_F(OsSeamTest, RealSleepOfMoreThanASecondGoesOnThroughSignals) {
    zz::test::seam::UseRealTime();
    // Just over a second, so the time does not fit into a microsecond or nanosecond field alone.
    // With an alarm every 100 ms, about ten interruptions fall into it.
    const unsigned long kSleepUs = 1050000;
    AlarmHandler handler;
    AlarmHandler::Every(100000);
    errno = 0;
    uint64_t start = MonotonicMicros();
    zz::os::SleepUs(kSleepUs);
    uint64_t elapsed = MonotonicMicros() - start;
    // Copied once, since the timer still runs until handler is destroyed and the count could
    // change between the checks and their messages.
    int alarms = g_alarms;
    EXPECT_GE(alarms, 1) << "no signal arrived during the sleep";
    EXPECT_GE(elapsed, kSleepUs) << "the sleep ended early after " << alarms << " signals";
    EXPECT_LT(elapsed, 10000000u);
    EXPECT_EQ(errno, 0) << "the interrupted sleep left errno " << strerror(errno);
}

}  // namespace
