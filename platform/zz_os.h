// The operating-system seam of the command port: every fixed path the
// library opens, its one device request and its sleeps go through here.
// Two backends implement it, and a build links exactly one: the target
// backend (src/os_target.cpp) uses the literal paths, the kernel's device
// request and real sleeps; the host backend (sim/host_os/) places every
// absolute path under a sandbox directory, records the device request and
// lets tests drive the clock. A call that fails leaves errno as the failing
// system call set it.
#ifndef ZUZUZIZEZAZ_ZZ_OS_H
#define ZUZUZIZEZAZ_ZZ_OS_H

#include <stdio.h>

namespace zz::os {

// open(2) on a fixed path of the library.
int OpenFd(const char* pPath, int s32Flags, int s32Mode = 0);
// fopen(3) on a fixed path of the library.
FILE* OpenFile(const char* pPath, const char* pMode);
// Like OpenFile for writing, but a file it creates gets permission bits
// u32Perm (used for files that hold key material). Only writing modes
// ("w", "a", "w+", "a+", optionally with "b"): any other mode fails with
// EINVAL and leaves the file as it was.
FILE* OpenPrivateFile(const char* pPath, const char* pMode, unsigned u32Perm);
// stat(2)-style size of a fixed path, or -1.
long FileSize(const char* pPath);
// ioctl(2) with one pointer argument.
int Ioctl(int s32Fd, unsigned long u32Request, void* pArg);
// Pauses the calling thread for at least u32Microseconds (a second or more
// included). A signal handler may run during the pause; the pause then goes
// on until the whole time has passed. errno is left as it was.
void SleepUs(unsigned long u32Microseconds);

}  // namespace zz::os

#endif
