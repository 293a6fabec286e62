// The system calls behind both backends of the operating-system seam, on
// the paths exactly as given. The target backend calls them on the library's
// literal paths; the host backend on the same paths placed in its sandbox.
// Every failure leaves errno as the failing call set it.
#ifndef ZUZUZIZEZAZ_OS_POSIX_H
#define ZUZUZIZEZAZ_OS_POSIX_H

#include <stdio.h>

namespace zz::os::posix {

int OpenFd(const char* pPath, int s32Flags, int s32Mode);
FILE* OpenFile(const char* pPath, const char* pMode);
// Writing modes only ("w", "a", "w+", "a+", optionally with "b"); any other
// mode fails with EINVAL before the file is touched.
FILE* OpenPrivateFile(const char* pPath, const char* pMode, unsigned u32Perm);
long FileSize(const char* pPath);
int Ioctl(int s32Fd, unsigned long u32Request, void* pArg);
// Sleeps on CLOCK_MONOTONIC until the whole time has passed; a signal
// handler may run meanwhile, the sleep then goes on to the same deadline.
void SleepUs(unsigned long u32Microseconds);

}  // namespace zz::os::posix

#endif
