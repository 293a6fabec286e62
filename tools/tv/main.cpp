// zuzuzizezaz-tv: the TV's main process on a target whose firmware is the
// simulated TV's middleware (a test image). It brings the command port up
// as a TV's main process does: the manager and its receive thread on
// "/dev/console", the device paths as they are, real sleeps. The middleware
// keeps its files at the system's real paths and answers on the real clock.
// The process's standard output and error are the console's, as on a TV.
//
//   zuzuzizezaz-tv [--ir-key HEX]
//
// --ir-key injects one infrared key through the manager before the command
// port starts, as the TV's own power-on check of its IR input would.
// SIGTERM or SIGINT asks the command port to stop; the process then releases
// the manager and exits 0.
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "AT_CmdManager.h"
#include "AT_TestSuiteManager.h"
#include "zz_sim.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    zz::sim::ReleaseFlag().store(1);
    g_stop.store(true);
}

int Usage() {
    fprintf(stderr, "usage: zuzuzizezaz-tv [--ir-key HEX]\n");
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    long irKey = -1;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--ir-key") == 0 && i + 1 < argc) {
            char* pEnd = nullptr;
            irKey = strtol(argv[++i], &pEnd, 16);
            if (*pEnd != '\0' || irKey < 0 || irKey > 0xFF) return Usage();
        } else {
            return Usage();
        }
    }

    // On the target backend the stand-in middleware works on the real
    // paths and the real clock, as the firmware's does.

    // The stop signals are taken only while the main thread waits for
    // them, so none slips in between its check of the flag and the wait;
    // the receive thread inherits the mask and never takes them.
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);

    AT_CmdManager* pManager = AT_CmdManager::GetInstance();
    if (irKey >= 0) pManager->SendIRKey(static_cast<U8>(irKey), 0);
    pManager->Start();
    while (!g_stop.load()) sigsuspend(&waitMask);
    AT_CmdManager::ReleaseInstance();
    AT_TestSuiteManager::ReleaseInstance();
    return 0;
}
