/*
 * Turns SIGINT and SIGTERM into a flag that runs can poll or sleep on. A detached thread takes the
 * signals with sigwait, so it may lock and print, which a signal handler could not safely do.
 */
#include "pc_stop.h"

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "pc_program.h"
#include "zz_console_texts.h"

namespace zz::pc {

void StopSignal::Request(int signal) {
    Lock lock(m_mutex);
    // Stored before the flag, so whoever sees the stop also sees its signal; later requests don't
    // replace it.
    if (!m_requested.load()) m_signal.store(signal);
    m_requested.store(true);
    m_changed.notify_all();
}

bool StopSignal::WaitFor(uint64_t us) {
    Lock lock(m_mutex);
    // The predicate is tested before sleeping, so an earlier request returns true at once.
    return m_changed.wait_for(lock.Native(), std::chrono::microseconds(us),
                              [this] { return m_requested.load(); });
}

void StopSignal::Wait() {
    Lock lock(m_mutex);
    m_changed.wait(lock.Native(), [this] { return m_requested.load(); });
}

StopSignal* WatchStopSignals(const char* notice) {
    // Never destroyed: the signal thread may outlive main's return.
    StopSignal* const pStop = new StopSignal;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, pStop, notice] {
        for (int count = 0;; ++count) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) continue;
            if (count > 0) {
                static constexpr auto kNow = zz::text::Join(kProgramLead, "stopped at once\n");
                (void)!write(STDERR_FILENO, kNow.chars, sizeof kNow.chars - 1);
                // Skips exit handlers and static destructors, which could hang on running threads;
                // SIGINT (2) gives 130.
                _exit(StoppedExit(signal));
            }
            Complain(notice);
            pStop->Request(signal);
        }
    }).detach();
    return pStop;
}

}  // namespace zz::pc
