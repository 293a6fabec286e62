// The serial transport's view of a USB serial adapter's latency: where its
// latency timer is found in sysfs, and what a pseudo-terminal answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "pc_transport.h"

namespace {

void MakeDirs(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0777);
    mkdir(path.c_str(), 0777);
}

// A sysfs tree of one USB serial port, ttyUSB0 (188:0), as the kernel
// links it: /sys/dev/char/188:0 -> the tty, whose "device" is the port.
// `timerIn` is where latency_timer is: "port", "interface" (the port's
// parent) or "" (nowhere).
std::string FakeSysfs(const std::string& root, const std::string& timerIn) {
    const std::string interface = root + "/devices/usb1/1-1/1-1:1.0";
    const std::string port = interface + "/ttyUSB0";
    MakeDirs(port + "/tty/ttyUSB0");
    MakeDirs(root + "/dev/char");
    EXPECT_EQ(symlink("../../../ttyUSB0", (port + "/tty/ttyUSB0/device").c_str()), 0);
    EXPECT_EQ(
        symlink("../../devices/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0", (root + "/dev/char/188:0").c_str()), 0);
    if (timerIn.empty()) return std::string();
    const std::string file = (timerIn == "port" ? port : interface) + "/latency_timer";
    std::ofstream(file) << "16\n";
    return file;
}

TEST(PcLatency, TheLatencyTimerIsFoundThroughTheDevicesLinks) {
    for (const char* timerIn : {"port", "interface", ""}) {
        char dir[] = "/tmp/zz-pc-sysfs-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string want = FakeSysfs(dir, timerIn);
        EXPECT_EQ(zz::pc::LatencyTimerFile(dir, 188, 0), want) << "latency_timer in: " << timerIn;
        EXPECT_EQ(zz::pc::LatencyTimerFile(dir, 188, 1), "") << "no such device";
        ASSERT_EQ(system(("rm -rf " + std::string(dir)).c_str()), 0);
    }
}

TEST(PcLatency, APseudoTerminalHasNoLowLatencySettingAndSaysSo) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    EXPECT_EQ(zz::pc::RequestLowLatency(slave), "no low-latency setting on this device: a pseudo-terminal");
    close(slave);
    close(master);
    int file = open("/dev/null", O_RDONLY);
    EXPECT_EQ(zz::pc::RequestLowLatency(file).rfind("no low-latency setting on this device: ", 0), 0u);
    close(file);
}

}  // namespace
