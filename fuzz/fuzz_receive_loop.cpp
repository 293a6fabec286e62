// Arbitrary bytes, split into arbitrary reads, through the real receive
// loop: AT lines, log-control lines, factory frames, key transfers and the
// stop byte all arrive on the console as a PC would send them.
//
// Input: a sequence of pieces, each a header byte h followed by h + 1
// bytes (the last piece may be shorter). Every piece reaches the loop as
// exactly one read: the next piece is written only when the loop has taken
// the previous one and waits on the console again.
//
// The console is a pseudo-terminal whose slave is the sandbox's
// "/dev/console". Each input runs a fresh manager with its own receive
// loop on a thread of its own, ended by the middleware's release request.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "FuzzTv.h"
#include "pty_link.h"
#include "zz_sim.h"

namespace {

zz::sim::Pty g_pty;

struct LoopThread {
    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
};

// Discards what the TV sent, so its output never blocks on a full terminal.
void DrainOutput() {
    char buf[4096];
    while (read(g_pty.master, buf, sizeof buf) > 0) {
    }
}

int PendingInput() {
    int n = 0;
    return ioctl(g_pty.slave, FIONREAD, &n) == 0 ? n : 0;
}

std::string ReadProcFile(pid_t tid, const char* pName) {
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d/%s", static_cast<int>(tid), pName);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The loop waits on the console: its thread sleeps inside select.
bool WaitingInSelect(pid_t tid) {
    long nr = strtol(ReadProcFile(tid, "syscall").c_str(), nullptr, 10);
#ifdef SYS_select
    if (nr == SYS_select) return true;
#endif
    return nr == SYS_pselect6;
}

// Read system calls the thread has made so far.
long ReadCalls(pid_t tid) {
    std::string io = ReadProcFile(tid, "io");
    size_t at = io.find("syscr:");
    return at == std::string::npos ? -1 : strtol(io.c_str() + at + 6, nullptr, 10);
}

// Waits until the loop took everything written so far (it made at least
// one read since `readsBefore`) and sits in select again, or has ended.
void WaitUntilIdle(const LoopThread& loop, long readsBefore) {
    for (;;) {
        DrainOutput();
        if (loop.done.load()) return;
        pid_t tid = loop.tid.load();
        if (tid != 0 && ReadCalls(tid) > readsBefore && WaitingInSelect(tid) && PendingInput() == 0) return;
        sched_yield();
    }
}

void Setup() {
    zz::fuzz::InitTv();
    if (!zz::sim::OpenBinaryPty(&g_pty) || !zz::sim::LinkConsole(g_pty.slaveName)) {
        perror("pty");
        abort();
    }
    fcntl(g_pty.master, F_SETFL, fcntl(g_pty.master, F_GETFL) | O_NONBLOCK);
}

void WriteAll(const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(g_pty.master, p, n);
        if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            DrainOutput();
            continue;
        }
        if (w <= 0) {
            perror("write to the console terminal");
            abort();
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size) {
    AT_CmdManager* pManager = zz::fuzz::FreshManager();
    tcflush(g_pty.slave, TCIOFLUSH);

    LoopThread loop;
    std::thread receiver([&loop, pManager] {
        loop.tid = static_cast<pid_t>(syscall(SYS_gettid));
        pManager->CmdReceiver();
        loop.done = true;
    });
    WaitUntilIdle(loop, -1);

    size_t at = 0;
    while (at < size && !loop.done.load()) {
        size_t piece = static_cast<size_t>(pData[at++]) + 1;
        if (piece > size - at) piece = size - at;
        if (piece == 0) break;
        long reads = ReadCalls(loop.tid.load());
        WriteAll(pData + at, piece);
        at += piece;
        WaitUntilIdle(loop, reads);
    }

    if (!loop.done.load()) {
        // The loop looks at the release request on every pass; one byte
        // wakes it at once. It is not read and is discarded below.
        zz::sim::ReleaseFlag() = 1;
        const uint8_t wake = 0;
        WriteAll(&wake, 1);
    }
    while (!loop.done.load()) DrainOutput();
    receiver.join();
    // The wake byte lands on the terminal shortly after it was written.
    if (zz::sim::ReleaseFlag().load() == 1) {
        while (PendingInput() == 0) sched_yield();
    }
    tcflush(g_pty.slave, TCIOFLUSH);
    DrainOutput();
    zz::fuzz::ReleaseManager();
    return 0;
}
