// Host side of the operating-system seam: every absolute path of the
// library lives under the sandbox root, and sleeps run on a virtual clock
// unless the simulator asks for real time.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>

#include "zz_os.h"
#include "zz_sim.h"

namespace {

std::mutex g_mutex;
std::string g_root = "/tmp/zuzuzizezaz-sandbox";
std::atomic<bool> g_realClock{false};
std::atomic<uint64_t> g_virtualMicros{0};
std::vector<zz::sim::IoctlCall> g_ioctls;
std::set<std::string> g_failOpen;
std::map<int, std::string> g_fdPaths;

bool OpenRefused(const char* pPath) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_failOpen.count(pPath) != 0;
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
}

}  // namespace zz::sim

namespace zz::os {

int OpenFd(const char* pPath, int s32Flags, int s32Mode) {
    if (OpenRefused(pPath)) {
        errno = EACCES;
        return -1;
    }
    int fd = ::open(zz::sim::HostPath(pPath).c_str(), s32Flags, s32Mode);
    if (fd >= 0) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_fdPaths[fd] = pPath;
    }
    return fd;
}

FILE* OpenFile(const char* pPath, const char* pMode) {
    if (OpenRefused(pPath)) {
        errno = EACCES;
        return nullptr;
    }
    return ::fopen(zz::sim::HostPath(pPath).c_str(), pMode);
}

FILE* OpenPrivateFile(const char* pPath, const char* pMode, unsigned u32Perm) {
    if (OpenRefused(pPath)) {
        errno = EACCES;
        return nullptr;
    }
    int flags = O_WRONLY | O_CREAT;
    if (pMode[0] == 'a') flags |= O_APPEND;
    if (pMode[0] == 'w') flags |= O_TRUNC;
    if (std::strchr(pMode, '+') != nullptr) flags = (flags & ~O_WRONLY) | O_RDWR;
    int fd = ::open(zz::sim::HostPath(pPath).c_str(), flags | O_CLOEXEC, u32Perm);
    if (fd < 0) return nullptr;
    FILE* pFile = ::fdopen(fd, pMode);
    if (pFile == nullptr) ::close(fd);
    return pFile;
}

long FileSize(const char* pPath) {
    struct stat st;
    if (::stat(zz::sim::HostPath(pPath).c_str(), &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}

int Ioctl(int s32Fd, unsigned long u32Request, void* pArg) {
    // The library's one device request carries a record whose size is in
    // the request code (bits 16 to 29).
    size_t size = (u32Request >> 16) & 0x3FFF;
    zz::sim::IoctlCall call;
    call.request = u32Request;
    if (pArg != nullptr) {
        const uint8_t* p = static_cast<const uint8_t*>(pArg);
        call.bytes.assign(p, p + size);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_fdPaths.find(s32Fd);
    call.path = it == g_fdPaths.end() ? std::string() : it->second;
    g_ioctls.push_back(call);
    return 0;
}

void SleepUs(unsigned long u32Microseconds) {
    zz::sim::NoteSleep(u32Microseconds);
    if (g_realClock) {
        ::usleep(static_cast<useconds_t>(u32Microseconds));
        return;
    }
    g_virtualMicros += u32Microseconds;
    // Let other threads run, so a loop of virtual waits never starves them.
    sched_yield();
}

}  // namespace zz::os

namespace zz::sim {

uint64_t NowMicros() {
    if (!g_realClock) return g_virtualMicros.load();
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace zz::sim
