// The system calls behind both backends of the operating-system seam.
#include "os_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

const unsigned long kMicrosPerSecond = 1000000UL;
const long kNanosPerMicro = 1000L;
const long kNanosPerSecond = 1000000000L;

// open(2) flags of an fopen(3) writing mode, or -1 for any other mode.
int WriteFlagsOfMode(const char* pMode) {
    if (pMode == nullptr || (pMode[0] != 'w' && pMode[0] != 'a')) return -1;
    int flags = O_CREAT | O_CLOEXEC;
    flags |= strchr(pMode, '+') != nullptr ? O_RDWR : O_WRONLY;
    flags |= pMode[0] == 'a' ? O_APPEND : O_TRUNC;
    return flags;
}

}  // namespace

namespace zz::os::posix {

int OpenFd(const char* pPath, int s32Flags, int s32Mode) { return ::open(pPath, s32Flags, s32Mode); }

FILE* OpenFile(const char* pPath, const char* pMode) { return ::fopen(pPath, pMode); }

FILE* OpenPrivateFile(const char* pPath, const char* pMode, unsigned u32Perm) {
    int flags = WriteFlagsOfMode(pMode);
    if (flags < 0) {
        errno = EINVAL;
        return nullptr;
    }
    // The permission bits are given at creation, so the file is never
    // readable by others, not even for a moment.
    int fd = ::open(pPath, flags, static_cast<mode_t>(u32Perm));
    if (fd < 0) return nullptr;
    FILE* pFile = ::fdopen(fd, pMode);
    if (pFile == nullptr) {
        int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return pFile;
}

long FileSize(const char* pPath) {
    struct stat st;
    if (::stat(pPath, &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}

int Ioctl(int s32Fd, unsigned long u32Request, void* pArg) { return ::ioctl(s32Fd, u32Request, pArg); }

void SleepUs(unsigned long u32Microseconds) {
    // An absolute deadline rather than usleep (which may refuse a second or
    // more) or a relative nanosleep restarted with its remainder (which
    // drifts with every interruption).
    int saved = errno;
    struct timespec deadline;
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(u32Microseconds / kMicrosPerSecond);
    deadline.tv_nsec += static_cast<long>(u32Microseconds % kMicrosPerSecond) * kNanosPerMicro;
    if (deadline.tv_nsec >= kNanosPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNanosPerSecond;
    }
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    errno = saved;
}

}  // namespace zz::os::posix
