// zuzuzizezaz-sim: runs the command port library inside a simulated TV.
// The TV's console is a pseudo-terminal; the PC gets a second one, bridged
// to the console as over a null-modem cable: at full speed, or paced at a
// baud rate with ten bit times a byte (8N1) in each direction.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AT_CmdManager.h"
#include "AT_TestSuiteManager.h"
#include "cable.h"
#include "pty_link.h"
#include "sim_values.h"
#include "tamperer.h"
#include "zz_sim.h"
#include "zz_version.h"

#if __has_include("sample_keymap.h")
#include "sample_keymap.h"
#define ZZ_SIM_HAVE_SAMPLE_KEYMAP 1
#endif

namespace {

std::atomic<bool> g_stop{false};
// Set once the receive thread has ended: the bridge then carries the TV's
// last output to the PC and ends.
std::atomic<bool> g_drain{false};

// SIGINT and SIGTERM stop the simulator, SIGHUP switches the TV off and on
// again, SIGUSR1 puts the next TV on the fixture. Only the main thread takes
// them, by waiting for them between its passes: they are blocked before any
// other thread starts, so every thread (the bridge, the library's receive
// thread) has them blocked. A handler could run on any thread, and under
// ThreadSanitizer a signal that lands on a thread inside a call the
// sanitizer does not wrap (the receive loop's select) is held there for
// good.
volatile sig_atomic_t g_powerCycle = 0;
volatile sig_atomic_t g_nextTv = 0;

sigset_t TakenSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&set, signal);
    return set;
}

// Waits up to `us` for one of the signals and raises its flag.
void TakeSignals(useconds_t us) {
    const sigset_t set = TakenSignals();
    const struct timespec timeout = {static_cast<time_t>(us / 1000000),
                                     static_cast<long>(us % 1000000) * 1000};
    switch (sigtimedwait(&set, nullptr, &timeout)) {
        case SIGINT:
        case SIGTERM:
            zz::sim::ReleaseFlag().store(1);
            g_stop.store(true);
            break;
        case SIGHUP:
            g_powerCycle = 1;
            break;
        case SIGUSR1:
            g_nextTv = 1;
            break;
        default:
            break;
    }
}

// How long a switched-off TV stays quiet before its command port starts again.
const useconds_t kPowerOffUs = 300000;

uint64_t NowNs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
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
    // Writes what is waiting, or at most `most` bytes in one write.
    void Drain(int fd, size_t most = 0) {
        while (!bytes.empty()) {
            unsigned char chunk[4096];
            size_t n = 0;
            const size_t limit = most != 0 && most < sizeof chunk ? most : sizeof chunk;
            while (n < limit && n < bytes.size()) {
                chunk[n] = bytes[n];
                ++n;
            }
            ssize_t written = write(fd, chunk, n);
            if (written <= 0) return;
            bytes.erase(bytes.begin(), bytes.begin() + written);
            if (most != 0) return;
        }
    }
};

int QueuedInput(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

// Bytes that reach a terminal's input queue. Written bytes pass through the
// terminal's flip buffer first; polling the terminal pushes them into the
// queue, so the count that follows includes everything written so far.
int QueuedAt(int slave) {
    struct pollfd fd = {slave, POLLIN, 0};
    poll(&fd, 1, 0);
    return QueuedInput(slave);
}

using zz::sim::AnswerTamperer;

// One direction of the cable: bytes read from the sending side travel on a
// paced wire (or at once without a baud rate), pass the USB serial adapter's
// hold (towards the PC, with a latency) and are written to the far end. Towards the PC the far end may be
// absent: what it does not take is kept, within a bound, so the TV never blocks on a missing PC. Towards the
// TV nothing is dropped: while the TV has not taken what arrived, the PC's
// bytes wait in its own terminal, as behind a real UART.
class CableDirection {
public:
    CableDirection(int from, int to, uint64_t byteNs, AnswerTamperer* pTamperer, bool keepForAbsentFarEnd,
                   uint64_t latencyNs = 0)
        : m_from(from),
          m_to(to),
          m_wire(byteNs),
          m_adapter(latencyNs),
          m_pTamperer(pTamperer),
          m_keepForAbsentFarEnd(keepForAbsentFarEnd) {}

    bool WantsInput() const {
        if (!m_staged.empty() || m_wire.Room() == 0) return false;
        return m_keepForAbsentFarEnd || m_out.bytes.empty();
    }
    // The far end's reads get at most `bytes` each, as from a UART's
    // receive FIFO: the next piece is written once the far end, whose
    // terminal is `farSlave`, has read the last one.
    void LimitReads(size_t bytes, int farSlave) {
        m_readBytes = bytes;
        m_farSlave = farSlave;
    }
    bool HasOutput() const { return !m_out.bytes.empty(); }
    bool Idle() const {
        return m_staged.empty() && m_wire.Empty() && m_adapter.Empty() && m_out.bytes.empty();
    }

    void Receive(uint64_t now) {
        unsigned char buf[4096];
        size_t room = m_wire.Room();
        ssize_t n = read(m_from, buf, room < sizeof buf ? room : sizeof buf);
        if (n <= 0) return;
        if (m_pTamperer != nullptr) {
            for (ssize_t i = 0; i < n; ++i) m_pTamperer->Feed(buf[i], &m_staged);
        } else {
            m_staged.assign(buf, buf + n);
        }
        PutStagedOnWire(now);
    }

    // Moves the bytes whose time has come to the far end.
    void Deliver(uint64_t now) {
        PutStagedOnWire(now);
        m_due.clear();
        m_wire.TakeDue(now, &m_due);
        m_passed.clear();
        m_adapter.Add(m_due.data(), m_due.size(), now, &m_passed);
        m_adapter.TakeDue(now, &m_passed);
        if (!m_passed.empty()) m_out.Add(m_passed.data(), m_passed.size());
        if (m_readBytes == 0) {
            m_out.Drain(m_to);
        } else if (!m_out.bytes.empty() && QueuedAt(m_farSlave) == 0) {
            m_out.Drain(m_to, m_readBytes);
        }
    }

    int64_t NextDeliveryIn(uint64_t now) const {
        // A piece held for reads of limited size is looked at again soon.
        const int64_t kReadPollNs = 200000;
        if (m_readBytes != 0 && !m_out.bytes.empty()) return kReadPollNs;
        const int64_t wire = m_wire.NextDeliveryIn(now);
        const int64_t adapter = m_adapter.NextDeliveryIn(now);
        if (wire < 0) return adapter;
        return adapter < 0 || wire < adapter ? wire : adapter;
    }

private:
    void PutStagedOnWire(uint64_t now) {
        if (m_staged.empty()) return;
        size_t taken = m_wire.Push(m_staged.data(), m_staged.size(), now);
        m_staged.erase(m_staged.begin(), m_staged.begin() + static_cast<std::ptrdiff_t>(taken));
    }

    int m_from;
    int m_to;
    zz::sim::Wire m_wire;
    zz::sim::AdapterHold m_adapter;
    AnswerTamperer* m_pTamperer;
    bool m_keepForAbsentFarEnd;
    size_t m_readBytes = 0;  // 0: the far end reads whatever has arrived
    int m_farSlave = -1;
    std::vector<unsigned char> m_staged;  // read, not yet on the wire
    std::vector<unsigned char> m_due;
    std::vector<unsigned char> m_passed;  // what the adapter passed on
    Pending m_out;
};

// After the receive thread has ended: carries what the TV wrote last (the
// answer of a command that was still running, the exit line) to the PC and
// waits until the PC has read it, or until the PC has read nothing for a
// second (no PC is connected). Closing the port earlier would hang up the
// PC's side and lose what it has not read. The queue must also stay empty
// for a while before the PC counts as having read everything: a PC that is
// still reading may have taken the queue's bytes an instant before the
// last ones arrived.
struct DrainWatch {
    uint64_t lastProgress = 0;
    uint64_t emptySince = 0;
    int lastQueued = -1;

    bool Done(int tvMaster, int pcSlave, const CableDirection& toPc, uint64_t now) {
        const uint64_t kSettledNs = 50000000;
        const uint64_t kPcAbsentNs = 1000000000;
        if (QueuedInput(tvMaster) > 0 || !toPc.Idle()) {
            lastProgress = now;
            emptySince = 0;
            return false;
        }
        const int queued = QueuedAt(pcSlave);
        if (queued != lastQueued) {
            lastQueued = queued;
            lastProgress = now;
        }
        if (queued != 0) {
            emptySince = 0;
            return now - lastProgress > kPcAbsentNs;
        }
        if (emptySince == 0) emptySince = now;
        return now - emptySince >= kSettledNs;
    }
};

void Bridge(int tvMaster, int tvSlave, int pcMaster, int pcSlave, unsigned baud, unsigned latencyMs,
            unsigned readBytes, bool tamper) {
    fcntl(tvMaster, F_SETFL, fcntl(tvMaster, F_GETFL) | O_NONBLOCK);
    fcntl(pcMaster, F_SETFL, fcntl(pcMaster, F_GETFL) | O_NONBLOCK);
    const uint64_t byteNs = zz::sim::Wire::ByteNsAt(baud);
    AnswerTamperer tamperer;
    CableDirection toPc(tvMaster, pcMaster, byteNs, tamper ? &tamperer : nullptr, true,
                        latencyMs * 1000000ull);
    CableDirection toTv(pcMaster, tvMaster, byteNs, nullptr, false);
    if (readBytes != 0) toTv.LimitReads(readBytes, tvSlave);
    const int64_t kIdleNs = 50000000;
    const int64_t kDrainPollNs = 10000000;
    DrainWatch drain;
    for (;;) {
        uint64_t now = NowNs();
        const bool draining = g_drain.load();
        if (draining && drain.Done(tvMaster, pcSlave, toPc, now)) return;
        int64_t wait = draining ? kDrainPollNs : kIdleNs;
        for (const CableDirection* pDir : {&toPc, &toTv}) {
            int64_t due = pDir->NextDeliveryIn(now);
            if (due >= 0 && due < wait) wait = due;
        }
        struct pollfd fds[2] = {{tvMaster, 0, 0}, {pcMaster, 0, 0}};
        if (toPc.WantsInput()) fds[0].events |= POLLIN;
        if (toTv.WantsInput()) fds[1].events |= POLLIN;
        if (toPc.HasOutput()) fds[1].events |= POLLOUT;
        if (toTv.HasOutput()) fds[0].events |= POLLOUT;
        struct timespec timeout = {static_cast<time_t>(wait / 1000000000),
                                   static_cast<long>(wait % 1000000000)};
        int ready = ppoll(fds, 2, &timeout, nullptr);
        now = NowNs();
        if (ready > 0) {
            if (fds[0].revents & POLLIN) toPc.Receive(now);
            if (fds[1].revents & POLLIN) toTv.Receive(now);
        }
        toPc.Deliver(now);
        toTv.Deliver(now);
    }
}

bool ParseKeyCode(const std::string& text, uint8_t* pCode) {
    char* pEnd = nullptr;
    errno = 0;
    unsigned long value = strtoul(text.c_str(), &pEnd, 16);
    if (text.empty() || *pEnd != '\0' || errno != 0 || value > 0xFF) return false;
    *pCode = static_cast<uint8_t>(value);
    return true;
}

void WriteSampleKeyMap();

// The TV's main process ends: the receive thread sees the release request
// and ends, the managers go away.
void SwitchOff() {
    zz::sim::ReleaseFlag().store(1);
    AT_CmdManager::ReleaseInstance();
    AT_TestSuiteManager::ReleaseInstance();
    zz::sim::ReleaseFlag().store(0);
}

// The TV stays off for a moment (a stop request cuts that short), then its
// main process starts the command port again, which sends its start block.
// What the PC sent to a switched-off TV is lost.
void SwitchOn(int tvConsole) {
    for (useconds_t off = 0; off < kPowerOffUs && !g_stop.load(); off += 20000) TakeSignals(20000);
    if (g_stop.load()) return;
    tcflush(tvConsole, TCIFLUSH);
    AT_CmdManager::GetInstance()->Start();
}

// A fresh TV in the sandbox: its key store, downloaded files and settings
// are gone and the middleware has the state the command line gave.
void FreshTv(const std::string& cmdline, const zz::sim::SimState& configured) {
    const std::string& root = zz::sim::SandboxRoot();
    for (const char* dir : {"/OAD", "/ciplus", "/config"}) {
        std::error_code ignored;
        std::filesystem::remove_all(root + dir, ignored);
    }
    zz::sim::PrepareSandbox(cmdline);
    WriteSampleKeyMap();
    zz::sim::State() = configured;
}

void WriteSampleKeyMap() {
#ifdef ZZ_SIM_HAVE_SAMPLE_KEYMAP
    std::string path = zz::sim::HostPath("/config/mufirkeymap");
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return;  // a key map of the user's own stays
    std::ofstream(path) << zz::sim::kSampleKeyMap;
#endif
}

// What the command line gives the simulator.
struct SimArgs {
    std::string root, link, journal;
    std::string cmdline = "console=ttyS0,115200 root=/dev/mmcblk0p10 autotest=true quiet";
    unsigned baud = 0;
    unsigned latencyMs = 0;
    std::vector<std::string> failing;
    std::vector<std::string> values;
    uint64_t seed = 1;
    int resultPolls = 0;
    bool virtualClock = false;
    unsigned readBytes = 0;
    bool tamper = false;
    bool onlcr = false;
    std::string keyStore = "writable";
    std::vector<std::string> immutable;
};

// Where the TV's files are, its kernel command line, the PC's link and the journal.
void AddSandboxOptions(CLI::App* pApp, SimArgs* pArgs) {
    pApp->add_option(
        "--root", pArgs->root,
        "Sandbox directory (created if missing; default: a new temporary one, removed at the end); "
        "the key files, MAC address and serial number in a folder it names outlive the simulator");
    pApp->add_option("--cmdline", pArgs->cmdline, "Kernel command line placed in the sandbox");
    pApp->add_option("--link", pArgs->link, "Create a symbolic link to the PC-side serial port");
    pApp->add_option("--journal", pArgs->journal, "Append every middleware call to this file");
}

// The cable's pace and the USB serial adapter's hold.
void AddPacingOptions(CLI::App* pApp, SimArgs* pArgs) {
    pApp->add_option("--baud", pArgs->baud,
                     "Pace the cable at this baud rate, 8N1 (the default, 0: not paced, full speed)")
        ->check(CLI::Range(50u, 4000000u));
    pApp->add_option(
            "--latency", pArgs->latencyMs,
            "Hold the bytes towards the PC as a USB serial adapter does, with this latency timer in ms "
            "(16 is the common default, 1 the low-latency setting): held bytes reach the PC when MS "
            "have passed since the first of them, or at once when 62 are held (one full FTDI packet), "
            "whichever comes first (default 0: no adapter, every byte at once)")
        ->type_name("MS")
        ->check(CLI::Range(0u, 255u));
}

// What the simulated middleware answers, and how fast.
void AddMiddlewareOptions(CLI::App* pApp, SimArgs* pArgs) {
    pApp->add_option("--fail", pArgs->failing,
                     "Make the actions of this CMD_Handle code fail (second byte, hex, e.g. E2; repeatable)");
    pApp->add_option(
        "--value", pArgs->values,
        "What a getter answers (Y_Gain, R_Offset, GetRDRVData, ...): GETTER=V, GETTER=seq:V1,V2,... "
        "(each call the next, the last from then on), GETTER=ramp:START,STEP or "
        "GETTER=normal:MEAN,SD (rounded, drawn with --seed); the values go on from TV to TV "
        "(repeatable)");
    pApp->add_option("--seed", pArgs->seed, "Seed of the --value distributions");
    pApp->add_option("--result-polls", pArgs->resultPolls,
                     "Polls of the executing result before an action reports (a slow middleware; "
                     "commands that read the result only once then answer NG)")
        ->check(CLI::Range(0, 1000));
    pApp->add_flag("--virtual-clock", pArgs->virtualClock,
                   "Let the library's waits pass at once (for long unattended runs such as the soak)");
}

// How the TV's console reads and writes, and a spoiled line for tests.
void AddConsoleOptions(CLI::App* pApp, SimArgs* pArgs) {
    pApp->add_option("--read-bytes", pArgs->readBytes,
                     "The most bytes one read of the TV's receive loop gets, as from a UART's receive FIFO: "
                     "the next piece reaches the TV once it has read the last (0: all that has arrived)")
        ->check(CLI::Range(0, 4096));
    pApp->add_flag("--tamper", pArgs->tamper,
                   "Testing only: spoil the check byte or checksum of every answer");
    pApp->add_flag(
        "--onlcr", pArgs->onlcr,
        "Leave the console at the kernel's output defaults: every LF the TV writes is sent as CR LF");
}

// Which of the key store's files the TV cannot change.
void AddKeyStoreOptions(CLI::App* pApp, SimArgs* pArgs) {
    pApp->add_option("--key-store", pArgs->keyStore,
                     "read-only: the key folder /ciplus refuses changes (the key store cannot write a key, "
                     "rm leaves the key files); default writable")
        ->check(CLI::IsMember({"writable", "read-only"}));
    pApp->add_option("--immutable", pArgs->immutable,
                     "Make this key file immutable (e.g. /ciplus/hdcp2.bin): the key store cannot rewrite it "
                     "and rm leaves it (repeatable)")
        ->check([](const std::string& path) {
            static const std::string kKeyFolder = "/ciplus/";
            bool keyFile = path.size() > kKeyFolder.size() &&
                           path.compare(0, kKeyFolder.size(), kKeyFolder) == 0 &&
                           path.find("..") == std::string::npos;
            return keyFile ? std::string() : "wants a key file path under " + kKeyFolder;
        });
}

void DeclareSimulator(CLI::App* pApp, SimArgs* pArgs) {
    // --help shows every option's default.
    pApp->option_defaults()->always_capture_default();
    pApp->set_version_flag("--version", "zuzuzizezaz-sim " ZZ_VERSION_TEXT,
                           "Print the version and the commit it was built from");
    AddSandboxOptions(pApp, pArgs);
    AddPacingOptions(pApp, pArgs);
    AddMiddlewareOptions(pApp, pArgs);
    AddConsoleOptions(pApp, pArgs);
    AddKeyStoreOptions(pApp, pArgs);
    pApp->footer(
        "Signals:\n"
        "  SIGINT, SIGTERM  the running command finishes, the exit line goes to the PC, exit 0\n"
        "  SIGHUP           switch the TV off and on: the console is quiet for 0.3 s, then the\n"
        "                   command port starts again with its start block; key store and files stay\n"
        "  SIGUSR1          the next TV on the fixture: a fresh TV (empty key store and files, the\n"
        "                   state the options gave), journal line \"SimNextTv N\", a new start block");
}

// The middleware's state as the options give it; false, said why, when
// one of them is malformed.
bool ConfigureTv(const SimArgs& args) {
    zz::sim::SimState& state = zz::sim::State();
    for (const std::string& text : args.failing) {
        uint8_t code = 0;
        if (!ParseKeyCode(text, &code)) {
            fprintf(stderr, "zuzuzizezaz-sim: --fail wants a hexadecimal byte, not \"%s\"\n", text.c_str());
            return false;
        }
        state.failingCodes.insert(code);
    }
    for (const std::string& text : args.values) {
        std::string getter, error;
        std::function<int()> next;
        if (!zz::sim::ParseValueOption(text, args.seed, &getter, &next, &error)) {
            fprintf(stderr, "zuzuzizezaz-sim: %s\n", error.c_str());
            return false;
        }
        state.scripted[getter] = next;
    }
    state.pollsBeforeResult = args.resultPolls;
    state.keyFolderReadOnly = args.keyStore == "read-only";
    state.immutableFiles.insert(args.immutable.begin(), args.immutable.end());
    state.persistIdentities = true;
    return true;
}

// A sandbox folder this run made, removed when the simulator ends.
struct MadeRoot {
    std::string path;
    ~MadeRoot() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

// The TV's file system in a folder of its own unless --root names one
// (`*pRoot`); one made here goes when the simulator ends. False when
// none can be made.
bool PrepareRoot(const SimArgs& args, std::string* pRoot, MadeRoot* pMade) {
    *pRoot = args.root;
    if (pRoot->empty()) {
        // In $TMPDIR as every temporary folder, /tmp without it.
        const char* tmp = getenv("TMPDIR");
        std::string templ =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zuzuzizezaz-tv-XXXXXX";
        if (mkdtemp(templ.data()) == nullptr) {
            perror("mkdtemp");
            return false;
        }
        *pRoot = templ;
        pMade->path = *pRoot;
    }
    zz::sim::SetSandboxRoot(*pRoot);
    zz::sim::PrepareSandbox(args.cmdline);
    WriteSampleKeyMap();
    // A TV started again on its root keeps the MAC and serial it was given.
    zz::sim::LoadIdentities();
    zz::sim::SetRealClock(!args.virtualClock);
    if (!args.journal.empty()) zz::sim::SetJournalFile(args.journal);
    // A TV runs for hours: only recent calls stay in memory, the file keeps all.
    zz::sim::SetJournalMemoryLimit(1000);
    return true;
}

// The TV's console and the PC's port, and the link to the PC's port;
// false, said why, when they cannot be made.
bool OpenTerminals(const SimArgs& args, zz::sim::Pty* pTv, zz::sim::Pty* pPc) {
    if (!zz::sim::OpenBinaryPty(pTv) || !zz::sim::OpenBinaryPty(pPc) ||
        !zz::sim::LinkConsole(pTv->slaveName) || (args.onlcr && !zz::sim::SetKernelOutputModes(pTv->slave))) {
        fprintf(stderr, "zuzuzizezaz-sim: cannot set up the terminals: %s\n", strerror(errno));
        return false;
    }
    if (!args.link.empty()) {
        unlink(args.link.c_str());
        if (symlink(pPc->slaveName.c_str(), args.link.c_str()) != 0) {
            fprintf(stderr, "zuzuzizezaz-sim: cannot create link %s: %s\n", args.link.c_str(),
                    strerror(errno));
            return false;
        }
    }
    return true;
}

// Status goes to the simulator's own output (returned); the library's
// standard output and error go to the console, as on the TV.
FILE* AnnounceStatus(const SimArgs& args, const std::string& root, const zz::sim::Pty& tv,
                     const zz::sim::Pty& pc) {
    FILE* status = fdopen(dup(STDOUT_FILENO), "w");
    fprintf(status, "port: %s\nroot: %s\n", pc.slaveName.c_str(), root.c_str());
    if (args.baud != 0) fprintf(status, "baud: %u\n", args.baud);
    if (args.latencyMs != 0) fprintf(status, "latency: %u ms\n", args.latencyMs);
    if (args.readBytes != 0) fprintf(status, "read bytes: %u\n", args.readBytes);
    fflush(status);
    dup2(tv.slave, STDOUT_FILENO);
    dup2(tv.slave, STDERR_FILENO);
    return status;
}

// The TV runs until it is stopped; SIGHUP switches it off and on, SIGUSR1
// puts a fresh TV in its place (with the state `configured`).
void RunTv(const SimArgs& args, int tvConsole, const zz::sim::SimState& configured) {
    unsigned tvNumber = 1;
    AT_CmdManager::GetInstance()->Start();
    while (!g_stop.load()) {
        if (g_nextTv != 0) {
            g_nextTv = 0;
            g_powerCycle = 0;
            SwitchOff();
            FreshTv(args.cmdline, configured);
            zz::sim::JournalAppend("SimNextTv " + std::to_string(++tvNumber));
            SwitchOn(tvConsole);
        } else if (g_powerCycle != 0) {
            g_powerCycle = 0;
            SwitchOff();
            zz::sim::JournalAppend("SimPowerCycle");
            SwitchOn(tvConsole);
        }
        TakeSignals(20000);
    }
    AT_CmdManager::ReleaseInstance();
    AT_TestSuiteManager::ReleaseInstance();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Simulated TV running the serial command port"};
    SimArgs args;
    DeclareSimulator(&app, &args);
    // A malformed command line is a usage error (64), as for the client,
    // not CLI11's own numbers.
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 64;
    }
    if (!ConfigureTv(args)) return 64;
    MadeRoot madeRoot;
    std::string root;
    if (!PrepareRoot(args, &root, &madeRoot)) return 1;
    zz::sim::Pty tv, pc;
    if (!OpenTerminals(args, &tv, &pc)) return 1;

    // The signals are taken from here on, before the status lines tell
    // anyone that the simulator is up and may be signalled.
    const sigset_t taken = TakenSignals();
    pthread_sigmask(SIG_BLOCK, &taken, nullptr);
    FILE* status = AnnounceStatus(args, root, tv, pc);

    const zz::sim::SimState configured = zz::sim::State();
    std::thread bridge(Bridge, tv.master, tv.slave, pc.master, pc.slave, args.baud, args.latencyMs,
                       args.readBytes, args.tamper);
    RunTv(args, tv.slave, configured);
    g_drain.store(true);
    bridge.join();
    if (!args.link.empty()) unlink(args.link.c_str());
    fprintf(status, "stopped\n");
    fclose(status);
    return 0;
}
