// The operating-system seam of the command port: every fixed path the
// library opens, its one device request and its sleeps go through here.
// The target implementation uses the literal paths and real sleeps; the
// host implementation places every absolute path under a sandbox directory
// and lets tests drive the clock.
#ifndef ZUZUZIZEZAZ_ZZ_OS_H
#define ZUZUZIZEZAZ_ZZ_OS_H

#include <stdio.h>

namespace zz::os {

// open(2) on a fixed path of the library.
int OpenFd(const char* pPath, int s32Flags, int s32Mode = 0);
// fopen(3) on a fixed path of the library.
FILE* OpenFile(const char* pPath, const char* pMode);
// Like OpenFile for writing, but a file it creates gets permission bits
// u32Perm (used for files that hold key material).
FILE* OpenPrivateFile(const char* pPath, const char* pMode, unsigned u32Perm);
// stat(2)-style size of a fixed path, or -1.
long FileSize(const char* pPath);
// ioctl(2) with one pointer argument.
int Ioctl(int s32Fd, unsigned long u32Request, void* pArg);
// Pauses the calling thread.
void SleepUs(unsigned long u32Microseconds);

}  // namespace zz::os

#endif
