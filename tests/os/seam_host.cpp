// The host backend under the seam tests: the library's paths live in a
// fresh sandbox folder per test. Also the host backend's own parts: the
// recorded device request, the virtual clock and the fault hooks.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/ioctl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "seam_backend.h"
#include "zz_host_os.h"
#include "zz_os.h"

namespace zz::test::seam {

namespace {
// The current sandbox folder, or empty when there is none to remove.
std::string g_sandbox;

// The error code overload keeps a failed removal from throwing; what is left behind is ignored.
void RemoveSandbox() {
    if (g_sandbox.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(g_sandbox, ec);
    g_sandbox.clear();
}

// Removes the last test's sandbox (each test's FreshTree the one before).
class SandboxCleanup : public ::testing::Environment {
    void TearDown() override { RemoveSandbox(); }
};
::testing::Environment* const g_cleanup = ::testing::AddGlobalTestEnvironment(new SandboxCleanup);
}  // namespace

bool Ready(std::string*) { return true; }

// The old folder goes first, while g_sandbox still names it. If mkdtemp fails, the ASSERT leaves
// this function with g_sandbox empty, so no later cleanup touches a wrong path.
void FreshTree() {
    RemoveSandbox();
    // A writable array, since mkdtemp puts the chosen name over the X characters.
    char templ[] = "/tmp/zz-seam-host-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    g_sandbox = templ;
    for (const char* dir : {"/OAD", "/ciplus", "/dev"}) std::filesystem::create_directory(g_sandbox + dir);
    zz::sim::SetSandboxRoot(g_sandbox);
    zz::sim::ResetHostOs();
    zz::sim::SetRealClock(false);
}

std::string Where(const std::string& libraryPath) { return zz::sim::HostPath(libraryPath); }

void UseRealTime() { zz::sim::SetRealClock(true); }

}  // namespace zz::test::seam

namespace {

using zz::test::seam::FreshTree;

class HostOsTest : public ::testing::Test {
protected:
    void SetUp() override { FreshTree(); }
};

TEST_F(HostOsTest, LibraryPathsLiveUnderTheSandboxRoot) {
    // Only the mapping of names is tested, so this root need not exist. Trailing slashes are
    // dropped, and a path without a leading slash gets one.
    zz::sim::SetSandboxRoot("/tmp/zz-root///");
    EXPECT_EQ(zz::sim::HostPath("/OAD/BIN_tmp.hex"), "/tmp/zz-root/OAD/BIN_tmp.hex");
    EXPECT_EQ(zz::sim::HostPath("relative"), "/tmp/zz-root/relative");
}

TEST_F(HostOsTest, RefusedPathsFailWithEaccesUntilAllowedAgain) {
    std::string console = zz::test::seam::Where("/dev/console");
    // Created directly, past the library, so that the file exists and a refusal can come only from
    // the hook.
    close(open(console.c_str(), O_WRONLY | O_CREAT, 0600));
    zz::sim::FailOpen("/dev/console");
    errno = 0;
    EXPECT_EQ(zz::os::OpenFd("/dev/console", O_RDWR), -1);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(zz::os::OpenFile("/dev/console", "r"), nullptr);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(zz::os::OpenPrivateFile("/dev/console", "w", 0600), nullptr);
    EXPECT_EQ(errno, EACCES);
    zz::sim::FailOpen("/dev/console", false);
    int fd = zz::os::OpenFd("/dev/console", O_RDWR);
    EXPECT_GE(fd, 0);
    close(fd);
}

TEST_F(HostOsTest, DeviceRequestIsRecordedWithTheRecordItsCodeSizes) {
    struct Record {
        unsigned char bytes[24];
    } record;
    for (unsigned i = 0; i < sizeof record.bytes; ++i) record.bytes[i] = static_cast<unsigned char>(i + 1);
    std::string ir = zz::test::seam::Where("/dev/ir");
    close(open(ir.c_str(), O_WRONLY | O_CREAT, 0600));
    int fd = zz::os::OpenFd("/dev/ir", O_RDWR);
    ASSERT_GE(fd, 0);
    // _IOW packs the size of Record, 24 bytes, into the request code. Ioctl gets no length, so the
    // code tells how much to record; _IO packs size 0, and the second call therefore logs no
    // bytes.
    const unsigned long kRequest = _IOW('I', 3, Record);
    EXPECT_EQ(zz::os::Ioctl(fd, kRequest, &record), 0);
    EXPECT_EQ(zz::os::Ioctl(fd, _IO('I', 4), nullptr), 0);
    close(fd);
    std::vector<zz::sim::IoctlCall> log = zz::sim::IoctlLog();
    ASSERT_EQ(log.size(), 2u);
    // The log names the library's path, not the file in the sandbox.
    EXPECT_EQ(log[0].path, "/dev/ir");
    EXPECT_EQ(log[0].request, kRequest);
    EXPECT_EQ(log[0].bytes, std::vector<uint8_t>(record.bytes, record.bytes + sizeof record.bytes));
    EXPECT_TRUE(log[1].bytes.empty());
    zz::sim::ResetHostOs();
    EXPECT_TRUE(zz::sim::IoctlLog().empty());
}

std::vector<unsigned long> g_observed;
void Observe(unsigned long micros) { g_observed.push_back(micros); }

TEST_F(HostOsTest, VirtualSleepsAdvanceTheClockAndReachTheObserver) {
    // The list is global and outlives a test, so it is emptied before use.
    g_observed.clear();
    zz::sim::SetSleepObserver(&Observe);
    zz::os::SleepUs(3000000);
    zz::os::SleepUs(500000);
    EXPECT_EQ(zz::sim::VirtualMicros(), 3500000u);
    EXPECT_EQ(zz::sim::ClockMicros(), 3500000u);
    EXPECT_EQ(g_observed, (std::vector<unsigned long>{3000000, 500000}));
    zz::sim::ResetHostOs();
    zz::os::SleepUs(7);
    // The reset also set the clock back to zero: 7, not 3500007.
    EXPECT_EQ(zz::sim::VirtualMicros(), 7u);
    EXPECT_EQ(g_observed.size(), 2u) << "the reset removes the observer";
}

}  // namespace
