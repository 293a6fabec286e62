// The simulated TV on the library's operating-system backend: with the host
// backend it works in the same sandbox and on the same driven clock as the
// library; with the target backend (a simulated TV on a real or emulated
// device) on the real files and the monotonic clock.
#include <time.h>

#include "zz_sim.h"

namespace zz::sim {

#if ZZ_SIM_ON_HOST_OS

std::string TvPath(const std::string& libraryPath) { return HostPath(libraryPath); }
uint64_t NowMicros() { return ClockMicros(); }
void ResetOs() { ResetHostOs(); }
void ObserveSleeps(void (*pObserver)(unsigned long micros)) { SetSleepObserver(pObserver); }

#else

std::string TvPath(const std::string& libraryPath) { return libraryPath; }

uint64_t NowMicros() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void ResetOs() {}
void ObserveSleeps(void (*)(unsigned long)) {}

#endif

}  // namespace zz::sim
