// zuzuzizezaz-sim: runs the command port library inside a simulated TV.
// The TV's console is a pseudo-terminal; the PC gets a second one, bridged
// byte for byte to the console as over a null-modem cable.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <deque>
#include <string>
#include <thread>

#include "AT_CmdManager.h"
#include "AT_TestSuiteManager.h"
#include "pty_link.h"
#include "zz_sim.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    zz_sim::ReleaseFlag().store(1);
    g_stop.store(true);
}

// Bytes waiting to go to one side of the bridge, kept in memory when that
// side's terminal queue is full so the TV never blocks on an absent PC.
struct Pending {
    std::deque<unsigned char> bytes;
    static const size_t kMax = 1 << 20;
    void Add(const unsigned char* p, size_t n) {
        bytes.insert(bytes.end(), p, p + n);
        while (bytes.size() > kMax) bytes.pop_front();
    }
    void Drain(int fd) {
        while (!bytes.empty()) {
            unsigned char chunk[4096];
            size_t n = 0;
            while (n < sizeof chunk && n < bytes.size()) {
                chunk[n] = bytes[n];
                ++n;
            }
            ssize_t written = write(fd, chunk, n);
            if (written <= 0) return;
            bytes.erase(bytes.begin(), bytes.begin() + written);
        }
    }
};

void Bridge(int tvMaster, int pcMaster) {
    fcntl(tvMaster, F_SETFL, fcntl(tvMaster, F_GETFL) | O_NONBLOCK);
    fcntl(pcMaster, F_SETFL, fcntl(pcMaster, F_GETFL) | O_NONBLOCK);
    Pending toPc, toTv;
    while (!g_stop.load()) {
        struct pollfd fds[2] = {{tvMaster, POLLIN, 0}, {pcMaster, POLLIN, 0}};
        if (!toPc.bytes.empty()) fds[1].events |= POLLOUT;
        if (!toTv.bytes.empty()) fds[0].events |= POLLOUT;
        if (poll(fds, 2, 50) <= 0) continue;
        unsigned char buf[4096];
        if (fds[0].revents & POLLIN) {
            ssize_t n = read(tvMaster, buf, sizeof buf);
            if (n > 0) toPc.Add(buf, static_cast<size_t>(n));
        }
        if (fds[1].revents & POLLIN) {
            ssize_t n = read(pcMaster, buf, sizeof buf);
            if (n > 0) toTv.Add(buf, static_cast<size_t>(n));
        }
        toPc.Drain(pcMaster);
        toTv.Drain(tvMaster);
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Simulated TV running the serial command port"};
    std::string root, link, journal;
    std::string cmdline = "console=ttyS0,115200 root=/dev/mmcblk0p10 autotest=true quiet";
    app.add_option("--root", root, "Sandbox directory (created if missing; default: a new temporary one)");
    app.add_option("--cmdline", cmdline, "Kernel command line placed in the sandbox");
    app.add_option("--link", link, "Create a symbolic link to the PC-side serial port");
    app.add_option("--journal", journal, "Append every middleware call to this file");
    CLI11_PARSE(app, argc, argv);

    if (root.empty()) {
        char templ[] = "/tmp/zuzuzizezaz-tv-XXXXXX";
        if (mkdtemp(templ) == nullptr) {
            perror("mkdtemp");
            return 1;
        }
        root = templ;
    }
    zz_sim::SetSandboxRoot(root);
    zz_sim::PrepareSandbox(cmdline);
    zz_sim::SetRealClock(true);
    if (!journal.empty()) zz_sim::SetJournalFile(journal);

    zz_sim::Pty tv, pc;
    if (!zz_sim::OpenBinaryPty(&tv) || !zz_sim::OpenBinaryPty(&pc) || !zz_sim::LinkConsole(tv.slaveName)) {
        fprintf(stderr, "zuzuzizezaz-sim: cannot set up the terminals: %s\n", strerror(errno));
        return 1;
    }
    if (!link.empty()) {
        unlink(link.c_str());
        if (symlink(pc.slaveName.c_str(), link.c_str()) != 0) {
            fprintf(stderr, "zuzuzizezaz-sim: cannot create link %s: %s\n", link.c_str(), strerror(errno));
            return 1;
        }
    }

    // Status goes to the simulator's own output; the library's standard
    // output and error go to the console, as on the TV.
    FILE* status = fdopen(dup(STDOUT_FILENO), "w");
    fprintf(status, "port: %s\nroot: %s\n", pc.slaveName.c_str(), root.c_str());
    fflush(status);
    dup2(tv.slave, STDOUT_FILENO);
    dup2(tv.slave, STDERR_FILENO);

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    std::thread bridge(Bridge, tv.master, pc.master);
    AT_CmdManager* pManager = AT_CmdManager::GetInstance();
    pManager->Start();
    while (!g_stop.load()) usleep(20000);
    AT_CmdManager::ReleaseInstance();
    AT_TestSuiteManager::ReleaseInstance();
    bridge.join();
    if (!link.empty()) unlink(link.c_str());
    fprintf(status, "stopped\n");
    fclose(status);
    return 0;
}
