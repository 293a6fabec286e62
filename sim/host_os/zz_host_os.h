// Control interface of the host backend of the operating-system seam: the
// sandbox every library path is placed in, the driven clock its sleeps run
// on, the record of device requests and the hooks that make opening a path
// fail. Tests, the simulator and the fuzz targets set it up; the library
// itself only sees platform/zz_os.h.
#ifndef ZUZUZIZEZAZ_ZZ_HOST_OS_H
#define ZUZUZIZEZAZ_ZZ_HOST_OS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace zz::sim {

// ---- Sandbox ----------------------------------------------------------------

// Directory under which every absolute path of the library is placed.
void SetSandboxRoot(const std::string& root);
const std::string& SandboxRoot();
// The sandbox path of an absolute library path ("/OAD/x" -> ROOT/OAD/x).
std::string HostPath(const std::string& libraryPath);

// ---- Driven clock -----------------------------------------------------------

// With a virtual clock (the default) sleeps return at once and only advance
// VirtualMicros(); with a real clock they sleep.
void SetRealClock(bool real);
uint64_t VirtualMicros();
// The backend's clock: virtual time, or CLOCK_MONOTONIC with a real clock.
uint64_t ClockMicros();
// Called with the length of every sleep of the library (nullptr: none).
void SetSleepObserver(void (*pObserver)(unsigned long micros));

// ---- Device requests and fault hooks ---------------------------------------

// Every ioctl the library issued, with the bytes its argument pointed to.
struct IoctlCall {
    std::string path;
    unsigned long request;
    std::vector<uint8_t> bytes;
};
std::vector<IoctlCall> IoctlLog();

// Paths whose opening the seam refuses with EACCES (library paths, e.g.
// "/dev/ir").
void FailOpen(const std::string& libraryPath, bool fail = true);

// Empties the ioctl record and the refused paths, sets the virtual clock to
// 0 and removes the sleep observer. The sandbox root and the clock kind stay.
void ResetHostOs();

}  // namespace zz::sim

#endif
