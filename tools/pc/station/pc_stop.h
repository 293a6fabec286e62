// Stopping a run or a station on SIGINT or SIGTERM: the first signal asks
// what runs to end where that is safe (and to report what it did), a
// second one ends the process at once.
#ifndef ZUZUZIZEZAZ_PC_STOP_H
#define ZUZUZIZEZAZ_PC_STOP_H

#include <stdint.h>

#include <atomic>
#include <condition_variable>

#include "pc_locks.h"

namespace zz::pc {

// Raised once to stop; waits end early when it is.
class StopSignal {
public:
    // `signal`: the signal that asked for it, 0 when none did.
    void Request(int signal = 0);
    bool Requested() const { return m_requested.load(); }
    int Signal() const { return m_signal.load(); }
    // Waits up to `us` microseconds; true when the stop was requested.
    bool WaitFor(uint64_t us);
    // Waits until the stop is requested.
    void Wait();

private:
    // Atomics, read without the lock by every TV's run between its steps;
    // the lock orders a request against a wait, and is taken with no other
    // held (the signal thread's, a waiting run's).
    std::atomic<bool> m_requested{false};
    std::atomic<int> m_signal{0};
    Mutex m_mutex;
    std::condition_variable m_changed;
};

// How every long-running subcommand (run, serve, serve-web) stops: blocks
// SIGINT and SIGTERM in the calling thread (and so in every thread it
// starts later) and takes them on a thread of its own. The first prints
// `notice` on standard error and raises the stop returned; a second ends
// the process at once with 128 + the signal (what was under way stays as a
// crash leaves it). The stop lives as long as the process, since a signal
// may come at any time, main's return included. Call it once, before any
// other thread is started.
StopSignal* WatchStopSignals(const char* notice);

// The exit status of a process stopped by `signal`.
inline int StoppedExit(int signal) { return 128 + signal; }

}  // namespace zz::pc

#endif
