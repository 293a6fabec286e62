// Target side of the operating-system seam: the fixed paths are used as
// they are, the device request goes to the kernel and sleeps are real.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "zz_os.h"

namespace {

const unsigned long kMicrosPerSecond = 1000000UL;

// open(2) flags of an fopen(3) mode for writing ("w", "a", "w+", "a+"; a
// "b" is ignored). Reading modes are not used for private files.
int WriteFlagsOfMode(const char* pMode) {
    int flags = O_CREAT | O_CLOEXEC;
    flags |= strchr(pMode, '+') != nullptr ? O_RDWR : O_WRONLY;
    flags |= pMode[0] == 'a' ? O_APPEND : O_TRUNC;
    return flags;
}

}  // namespace

namespace zz::os {

int OpenFd(const char* pPath, int s32Flags, int s32Mode) { return ::open(pPath, s32Flags, s32Mode); }

FILE* OpenFile(const char* pPath, const char* pMode) { return ::fopen(pPath, pMode); }

FILE* OpenPrivateFile(const char* pPath, const char* pMode, unsigned u32Perm) {
    if (pMode[0] != 'w' && pMode[0] != 'a') {
        errno = EINVAL;
        return nullptr;
    }
    // The permission bits are given at creation, so the file is never
    // readable by others, not even for a moment.
    int fd = ::open(pPath, WriteFlagsOfMode(pMode), static_cast<mode_t>(u32Perm));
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
    // nanosleep rather than usleep: waits of a second and more are common
    // here, and usleep need not accept them. A signal does not cut the
    // wait short.
    struct timespec left;
    left.tv_sec = static_cast<time_t>(u32Microseconds / kMicrosPerSecond);
    left.tv_nsec = static_cast<long>((u32Microseconds % kMicrosPerSecond) * 1000UL);
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace zz::os
