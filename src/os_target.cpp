// Target backend of the operating-system seam: the library's fixed paths
// are used as they are, the device request goes to the kernel and sleeps
// are real.
#include "os_posix.h"
#include "zz_os.h"

namespace zz::os {

int OpenFd(const char* pPath, int s32Flags, int s32Mode) { return posix::OpenFd(pPath, s32Flags, s32Mode); }

FILE* OpenFile(const char* pPath, const char* pMode) { return posix::OpenFile(pPath, pMode); }

FILE* OpenPrivateFile(const char* pPath, const char* pMode, unsigned u32Perm) {
    return posix::OpenPrivateFile(pPath, pMode, u32Perm);
}

long FileSize(const char* pPath) { return posix::FileSize(pPath); }

int Ioctl(int s32Fd, unsigned long u32Request, void* pArg) { return posix::Ioctl(s32Fd, u32Request, pArg); }

void SleepUs(unsigned long u32Microseconds) { posix::SleepUs(u32Microseconds); }

}  // namespace zz::os
