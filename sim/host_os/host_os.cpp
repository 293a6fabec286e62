// Host backend of the operating-system seam: every absolute path of the
// library lives under the sandbox root, device requests are recorded
// instead of reaching a device, and sleeps run on a virtual clock unless
// real time is asked for. The system calls themselves are the target's
// (os_posix.h), so both backends fail and keep errno alike.
#include <errno.h>
#include <linux/ioctl.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "os_posix.h"
#include "zz_host_os.h"
#include "zz_os.h"

namespace {

std::mutex g_mutex;
std::string g_root = "/tmp/zuzuzizezaz-sandbox";
std::atomic<bool> g_realClock{false};
std::atomic<uint64_t> g_virtualMicros{0};
std::atomic<void (*)(unsigned long)> g_sleepObserver{nullptr};
std::vector<zz::sim::IoctlCall> g_ioctls;
std::set<std::string> g_failOpen;
std::map<int, std::string> g_fdPaths;

// True (with errno EACCES) when a fault hook refuses the path.
bool OpenRefused(const char* pPath) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_failOpen.count(pPath) == 0) return false;
    errno = EACCES;
    return true;
}

}  // namespace

namespace zz::sim {

void SetSandboxRoot(const std::string& root) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_root = root;
    while (g_root.size() > 1 && g_root.back() == '/') g_root.pop_back();
}

const std::string& SandboxRoot() { return g_root; }

std::string HostPath(const std::string& libraryPath) {
    // Only the library's own fixed absolute paths come here; a relative path
    // is placed under the root as well, so nothing escapes the sandbox.
    if (libraryPath.empty() || libraryPath[0] != '/') return g_root + "/" + libraryPath;
    return g_root + libraryPath;
}

void SetRealClock(bool real) { g_realClock = real; }
uint64_t VirtualMicros() { return g_virtualMicros.load(); }

uint64_t ClockMicros() {
    if (!g_realClock) return g_virtualMicros.load();
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void SetSleepObserver(void (*pObserver)(unsigned long micros)) { g_sleepObserver = pObserver; }

std::vector<IoctlCall> IoctlLog() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_ioctls;
}

void FailOpen(const std::string& libraryPath, bool fail) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (fail) {
        g_failOpen.insert(libraryPath);
    } else {
        g_failOpen.erase(libraryPath);
    }
}

void ResetHostOs() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_ioctls.clear();
    g_failOpen.clear();
    g_virtualMicros = 0;
    g_sleepObserver = nullptr;
}

}  // namespace zz::sim

namespace zz::os {

int OpenFd(const char* pPath, int s32Flags, int s32Mode) {
    if (OpenRefused(pPath)) return -1;
    int fd = posix::OpenFd(zz::sim::HostPath(pPath).c_str(), s32Flags, s32Mode);
    if (fd >= 0) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_fdPaths[fd] = pPath;
    }
    return fd;
}

FILE* OpenFile(const char* pPath, const char* pMode) {
    if (OpenRefused(pPath)) return nullptr;
    return posix::OpenFile(zz::sim::HostPath(pPath).c_str(), pMode);
}

FILE* OpenPrivateFile(const char* pPath, const char* pMode, unsigned u32Perm) {
    if (OpenRefused(pPath)) return nullptr;
    return posix::OpenPrivateFile(zz::sim::HostPath(pPath).c_str(), pMode, u32Perm);
}

long FileSize(const char* pPath) { return posix::FileSize(zz::sim::HostPath(pPath).c_str()); }

int Ioctl(int s32Fd, unsigned long u32Request, void* pArg) {
    // The library's one device request carries a record whose size is in
    // the request code.
    zz::sim::IoctlCall call;
    call.request = u32Request;
    if (pArg != nullptr) {
        const uint8_t* p = static_cast<const uint8_t*>(pArg);
        call.bytes.assign(p, p + _IOC_SIZE(u32Request));
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_fdPaths.find(s32Fd);
    call.path = it == g_fdPaths.end() ? std::string() : it->second;
    g_ioctls.push_back(call);
    return 0;
}

void SleepUs(unsigned long u32Microseconds) {
    void (*pObserver)(unsigned long) = g_sleepObserver.load();
    if (pObserver != nullptr) pObserver(u32Microseconds);
    if (g_realClock) {
        posix::SleepUs(u32Microseconds);
        return;
    }
    g_virtualMicros += u32Microseconds;
    // Let other threads run, so a loop of virtual waits never starves them.
    sched_yield();
}

}  // namespace zz::os
