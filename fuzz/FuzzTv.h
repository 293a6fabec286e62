// The simulated TV the fuzz targets run against: one sandbox per fuzzing
// process, and a fresh command manager, middleware state and set of work
// files for every input, so that an input behaves the same each time it
// runs. The middleware answers at once and every wait is virtual.
#ifndef ZZ_FUZZ_FUZZTV_H
#define ZZ_FUZZ_FUZZTV_H

#include <stddef.h>
#include <stdint.h>

#include "AT_CmdManager.h"

namespace zz::fuzz {

// The receive loop's longest command: its buffer less the appended 0xFF
// and the terminating zero byte.
const size_t kMaxCommand = 1022;

// Creates the sandbox of this process once (removed again at exit).
void InitTv();
// InitTv for the targets that hand input to the manager directly, with
// the console output going to a sink.
void InitTvWithoutConsole();
// Resets the simulated TV and its files and builds a new manager with a
// freshly registered set of suites. The previous manager is released.
AT_CmdManager* FreshManager();
// Releases the manager of the current input.
void ReleaseManager();

}  // namespace zz::fuzz

#endif
