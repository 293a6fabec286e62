// The target backend under the seam tests, on its literal paths "/OAD",
// "/ciplus" and "/dev" - never the build machine's own: the test process
// first enters a private mount namespace (and a user namespace unless it
// runs as root), mounts a scratch file system there and changes its root
// into it. What the tests create
// vanishes with the process. Where namespaces are not available the tests
// report themselves skipped, with the reason.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "seam_backend.h"
#include "zz_os.h"

namespace zz::test::seam {

namespace {

std::string g_why = "the private root was not set up";
bool g_ready = false;

bool Fail(const char* pStep) {
    g_why = std::string(pStep) + ": " + strerror(errno);
    return false;
}

bool WriteFile(const char* pPath, const std::string& text) {
    int fd = open(pPath, O_WRONLY);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// A mount namespace of the calling thread's own. With the privilege to
// mount (root), unshare(CLONE_NEWNS) alone: it works in a process with
// more threads, such as a program under qemu-user. Otherwise a user
// namespace as well, mapping this user to root there; that one is refused
// to a process with more than one thread, so it runs before the first test.
bool EnterMountNamespace() {
    if (geteuid() == 0 && unshare(CLONE_NEWNS) == 0) return true;
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return Fail("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
    if (!WriteFile("/proc/self/setgroups", "deny")) return Fail("/proc/self/setgroups");
    if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1"))
        return Fail("/proc/self/uid_map");
    if (!WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return Fail("/proc/self/gid_map");
    return true;
}

bool EnterPrivateRoot() {
    if (!EnterMountNamespace()) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Fail("mount --make-rprivate /");
    // The scratch file system hides /tmp in this namespace only.
    if (mount("zz-seam", "/tmp", "tmpfs", 0, "mode=0755") != 0) return Fail("mount tmpfs on /tmp");
    const char* kRoot = "/tmp/root";
    for (const char* dir : {"/tmp/root", "/tmp/root/proc", "/tmp/root/tmp"}) {
        if (mkdir(dir, 0755) != 0) return Fail("mkdir in the scratch tree");
    }
    // The sanitizers' runtimes read /proc/self.
    if (mount("/proc", "/tmp/root/proc", nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return Fail("bind mount /proc");
    if (chroot(kRoot) != 0) return Fail("chroot");
    if (chdir("/") != 0) return Fail("chdir");
    return true;
}

class PrivateRoot : public ::testing::Environment {
    void SetUp() override {
        g_ready = EnterPrivateRoot();
        if (!g_ready) {
            fprintf(stderr, "target seam tests NOT RUN: private mount namespace unavailable (%s)\n",
                    g_why.c_str());
        }
    }
};
::testing::Environment* const g_privateRoot = ::testing::AddGlobalTestEnvironment(new PrivateRoot);

}  // namespace

bool Ready(std::string* pWhy) {
    *pWhy = "private mount namespace unavailable (" + g_why + ")";
    return g_ready;
}

void FreshTree() {
    for (const char* dir : {"/OAD", "/ciplus", "/dev"}) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        ASSERT_TRUE(std::filesystem::create_directory(dir, ec)) << dir << ": " << ec.message();
    }
}

std::string Where(const std::string& libraryPath) { return libraryPath; }

void UseRealTime() {}

}  // namespace zz::test::seam

namespace {

class TargetOsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!zz::test::seam::Ready(&why)) GTEST_SKIP() << why;
    }
};

TEST_F(TargetOsTest, TheRootIsTheScratchTree) {
    // Nothing of the build machine's tree is reachable: its /usr is not here.
    struct stat st;
    EXPECT_NE(stat("/usr", &st), 0);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(TargetOsTest, IoctlReachesTheKernel) {
    // FIONREAD on a pipe holding three bytes reports three.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "abc", 3), 3);
    int pending = 0;
    EXPECT_EQ(zz::os::Ioctl(fds[0], FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 3);
    close(fds[0]);
    close(fds[1]);
    errno = 0;
    EXPECT_EQ(zz::os::Ioctl(fds[0], FIONREAD, &pending), -1);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
