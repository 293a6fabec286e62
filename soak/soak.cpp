// Soak test of the command port: starts the simulated TV (zuzuzizezaz-sim)
// with a virtual clock, plays the PC on its serial port and sends a long,
// reproducible mix of commands, checking every answer:
//   - AT commands of every registered type (and a few unregistered ones):
//     a well-formed answer block with a correct checksum line, and the
//     verdict where it is known;
//   - factory frames with good check bytes (acknowledge, then exactly the
//     expected answer frame) and with bad ones (no acknowledge, no answer);
//   - log-control lines, "set_mac " lines and the identity read commands,
//     whose printed identities are known from the key files it provides;
//   - every few hundred commands a complete Intel HEX key transfer.
// It reports the simulator's resident memory before, during and after.
//
//   zz_soak --sim build/bin/zuzuzizezaz-sim [--commands 10000] [--seed 1]
//
// Exit status 0 when every answer was as expected and the simulator ended
// cleanly (under AddressSanitizer that includes its leak check).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "zz_oracle.h"

namespace {

using zz::oracle::AnswerFrame;
using zz::oracle::DataRecord;
using zz::oracle::RequestFrame;

// Upper-case hexadecimal digit pairs of bytes[from, from + count), as the TV
// prints identities.
std::string Hex(const std::string& bytes, size_t from, size_t count) {
    return zz::oracle::HexPairs(bytes.substr(from, count));
}

// ---- The simulator and its port --------------------------------------------

struct Sim {
    pid_t pid = -1;
    int port = -1;
    std::string root;
    std::string pending;  // received, not yet consumed

    bool Start(const std::string& binary) {
        char templ[] = "/tmp/zz-soak-XXXXXX";
        if (mkdtemp(templ) == nullptr) return false;
        root = templ;
        WriteKeyFiles();
        int out[2];
        if (pipe(out) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(binary.c_str(), binary.c_str(), "--root", root.c_str(), "--virtual-clock",
                  static_cast<char*>(nullptr));
            perror("exec");
            _exit(127);
        }
        close(out[1]);
        std::string status;
        char c;
        while (status.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) status.push_back(c);
        // The rest of the simulator's status output is not needed.
        close(out[0]);
        const std::string kPort = "port: ";
        if (status.compare(0, kPort.size(), kPort) != 0) return false;
        std::string path = status.substr(kPort.size(), status.size() - kPort.size() - 1);
        port = open(path.c_str(), O_RDWR | O_NOCTTY);
        if (port < 0) return false;
        struct termios tio;
        tcgetattr(port, &tio);
        cfmakeraw(&tio);
        tcsetattr(port, TCSANOW, &tio);
        return true;
    }

    // Stops the simulator as the host would and returns its exit status.
    int Stop() {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        if (port >= 0) close(port);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    long RssKb() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.compare(0, 6, "VmRSS:") == 0) return strtol(line.c_str() + 6, nullptr, 10);
        }
        return -1;
    }

    void Send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(port, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }

    // Reads until find(pending) gives the end of the awaited answer, then
    // takes everything up to there out of `pending` and returns it.
    bool Await(const std::function<size_t(const std::string&)>& find, std::string* pAnswer,
               int timeoutMs = 5000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            size_t end = find(pending);
            if (end != std::string::npos) {
                *pAnswer = pending.substr(0, end);
                pending.erase(0, end);
                return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                *pAnswer = pending;
                pending.clear();
                return false;
            }
            struct pollfd pfd = {port, POLLIN, 0};
            if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            ssize_t n = read(port, buf, sizeof buf);
            if (n > 0) pending.append(buf, static_cast<size_t>(n));
        }
    }

    // Key files of the key partition: 200 bytes 'A'..'Z' repeated, so that
    // every identity is known.
    void WriteKeyFiles() const {
        mkdir((root + "/ciplus").c_str(), 0755);
        for (const char* name : {"ci_plus.bin", "hdcp2.bin", "hdcp2_key.bin", "widevine.bin", "nfxkey.bin",
                                 "dipkey.bin", "pvrkey.bin"}) {
            std::ofstream(root + "/ciplus/" + name, std::ios::binary) << KeyImage();
        }
    }

    static std::string KeyImage() {
        std::string image(200, '\0');
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>('A' + i % 26);
        return image;
    }
};

// ---- Expected texts ---------------------------------------------------------

uint32_t Crc32(const std::string& bytes, size_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i) {
        crc ^= static_cast<unsigned char>(bytes[i]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Finders: the end of an awaited answer in the received text, or npos.
size_t After(const std::string& text, const std::string& marker) {
    size_t at = text.find(marker);
    return at == std::string::npos ? at : at + marker.size();
}

// An answer block: "\n" + block + checksum line.
size_t AfterBlock(const std::string& text) {
    size_t end = text.find("%KS%\n0x");
    if (end == std::string::npos) return end;
    size_t lineEnd = text.find('\n', end + 7);
    return lineEnd == std::string::npos ? lineEnd : lineEnd + 1;
}

const char kFactoryDone[] = "~~ This command is belong to FACTORY\n";
const char kLogControlDone[] = "~~ This command is belong to Log control\n";

// ---- Checks -----------------------------------------------------------------

struct Soak {
    explicit Soak(Sim& s) : sim(s) {}
    Sim& sim;
    long commands = 0;
    long failures = 0;
    std::mt19937 random;

    void Fail(const std::string& what, const std::string& received) {
        ++failures;
        if (failures <= 20) {
            std::string shown;
            for (unsigned char c : received.substr(received.size() > 400 ? received.size() - 400 : 0)) {
                if (c >= 0x20 && c < 0x7F) {
                    shown.push_back(static_cast<char>(c));
                } else {
                    char esc[8];
                    snprintf(esc, sizeof esc, c == '\n' ? "\\n" : "<%02X>", c);
                    shown += esc;
                }
            }
            fprintf(stderr, "command %ld: %s\n  received: %s\n", commands, what.c_str(), shown.c_str());
        }
    }

    // Checks the answer block at the end of `answer`; returns its status
    // line ("KOK" or "KER"), "-" for a block without one, or "" when the
    // block is malformed.
    // A line that the parser takes without parsing a command record gets
    // a block without the start marker: status and end marker only.
    std::string BlockStatus(const std::string& answer, bool startMarker = true) {
        size_t end = answer.rfind("%KS%\n0x");
        size_t start = std::string::npos;
        if (end != std::string::npos && startMarker) start = answer.rfind("\n\n*KS*\n", end);
        if (end != std::string::npos && !startMarker && end >= 5 && answer[end - 5] == '\n') start = end - 5;
        if (start == std::string::npos) return "";
        std::string body = answer.substr(start + 1, end + 5 - (start + 1));
        if (answer.compare(end + 5, std::string::npos,
                           zz::oracle::ChecksumLine(zz::oracle::BlockChecksum(body))) != 0)
            return "";
        if (body.size() >= 9 && body.compare(body.size() - 9, 9, "KOK\n%KS%\n") == 0) return "KOK";
        if (body.size() >= 9 && body.compare(body.size() - 9, 9, "KER\n%KS%\n") == 0) return "KER";
        return "-";
    }

    // A line answered with a block; `expected` empty when any verdict is right.
    void BlockCommand(const std::string& line, const std::string& expected, bool startMarker = true) {
        ++commands;
        sim.Send(line);
        std::string answer;
        if (!sim.Await(AfterBlock, &answer)) return Fail("no answer block for " + line, answer);
        std::string status = BlockStatus(answer, startMarker);
        if (status.empty() || status == "-") return Fail("malformed answer block for " + line, answer);
        if (!expected.empty() && status != expected)
            Fail(line + " answered " + status + ", not " + expected, answer);
    }

    void AtCommand() {
        // Every registered type, one unregistered in each direction.
        static const int kTypes[] = {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                     29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 43, 44};
        // Types whose suites do nothing: always the failure marker.
        static const int kAlwaysFail[] = {14, 25, 30, 31, 32, 33, 35, 36, 38, 40, 44};
        int type = kTypes[random() % (sizeof kTypes / sizeof kTypes[0])];
        int subtype = static_cast<int>(random() % 48);
        std::string line = "at+wtest=" + std::to_string(type) + "," + std::to_string(subtype);
        int params = static_cast<int>(random() % 4);
        for (int i = 0; i < params; ++i) line += "," + std::to_string(random() % 120);
        std::string expected;
        for (int t : kAlwaysFail) {
            if (t == type) expected = "KER";
        }
        if (type == 37 && subtype == 5) expected = "KOK";
        BlockCommand(line + "\r", expected);
    }

    void FactoryFrame(bool good) {
        struct Known {
            int cmd, idx, value;
            const char* answer;
        };
        static const Known kKnown[] = {
            {0x01, 0x04, 0x00, "SPK CMSNC OK"},
            {0x01, 0x05, 0x01, "UK OK"},
            {0x01, 0x05, 0x02, "Russia OK"},
            {0x01, 0x05, 0x00, "Continental OK"},
            {0x01, 0x06, 0x03, "Walmart OK"},
            {0x03, 0x00, 0x00, "M mode enable"},
            {0x20, 0x02, 0x00, "Picture mode : Dynamic"},
            {0x28, 0x01, 0x00, "Internal Pattern White"},
            {0x28, 0x02, 0x00, "Internal Pattern Black"},
            {0x26, 0x01, 0x01, "Aging mode-1 on"},
            {0x03, 0x04, 0x00, "USB auto detection enable"},
        };
        const Known& k = kKnown[random() % (sizeof kKnown / sizeof kKnown[0])];
        ++commands;
        std::string frame = RequestFrame(k.cmd, k.idx, {k.value});
        if (!good) frame.back() = static_cast<char>(frame.back() ^ 0x5A);
        sim.Send(frame);
        std::string answer;
        if (!sim.Await([](const std::string& t) { return After(t, kFactoryDone); }, &answer)) {
            return Fail("factory frame not handled", answer);
        }
        const std::string kAck = zz::oracle::AckFrame();
        size_t ack = answer.find(kAck);
        if (!good) {
            if (ack != std::string::npos) Fail("frame with a bad check byte acknowledged", answer);
            if (answer.find("~~ CheckSum Fail. \n") == std::string::npos)
                Fail("no checksum failure line", answer);
            if (answer.find(AnswerFrame(zz::oracle::kStatusDone, k.answer)) != std::string::npos)
                Fail("frame with a bad check byte answered", answer);
            return;
        }
        if (ack == std::string::npos) return Fail("good frame not acknowledged", answer);
        std::string expected = AnswerFrame(zz::oracle::kStatusDone, k.answer);
        size_t at = answer.find(expected, ack + kAck.size());
        if (at == std::string::npos) return Fail(std::string("no answer frame \"") + k.answer + "\"", answer);
        if (answer.find(expected, at + 1) != std::string::npos) Fail("answer frame sent twice", answer);
    }

    void LogControl() {
        static const struct {
            const char* line;
            const char* done;
        } kLines[] = {
            {"loglevel 1\r", kLogControlDone},    {"loglevel 4\r", kLogControlDone},
            {"loglevel 9\r", "Log level = 9\n"},  {"logtarget tty\r", kLogControlDone},
            {"logtarget ram\r", kLogControlDone}, {"logtarget disk\r", "Unknown log target!!!\n"},
        };
        const auto& l = kLines[random() % (sizeof kLines / sizeof kLines[0])];
        ++commands;
        sim.Send(l.line);
        std::string answer;
        std::string done = l.done;
        if (!sim.Await([&done](const std::string& t) { return After(t, done); }, &answer)) {
            Fail(std::string("no answer to ") + l.line, answer);
        }
    }

    void ReadCommand() {
        const std::string key = Sim::KeyImage();
        char pvr[32];
        snprintf(pvr, sizeof pvr, "pvr %lx \n", static_cast<unsigned long>(Crc32(key, 16)));
        const std::vector<std::pair<std::string, std::vector<std::string>>> kReads = {
            {"read cip\r", {"ciph " + Hex(key, 72, 8) + "\n", "cip " + Hex(key, 68, 4) + "\n"}},
            {"read hc2\r", {"hc2r " + Hex(key, 90, 5) + "\n", "hc2s " + Hex(key, 71, 5) + "\n"}},
            {"read wdv\r", {"wdv " + key.substr(76, 16) + "\n"}},
            {"read nfx\r", {"nfx " + key.substr(76, 16) + "\n"}},
            {"read dip\r",
             {"dtcp-ip len = 200 \n", "dip " + Hex(key, 60, 5) + "\n" + Hex(key, 60, 5) + "\n"}},
            {"read pvr\r", {pvr}},
        };
        const auto& r = kReads[random() % kReads.size()];
        ++commands;
        sim.Send(r.first);
        std::string last = r.second.back();
        std::string answer;
        if (!sim.Await([&last](const std::string& t) { return After(t, last); }, &answer)) {
            return Fail("no identity for " + r.first, answer);
        }
        size_t at = 0;
        for (const std::string& line : r.second) {
            at = answer.find(line, at);
            if (at == std::string::npos) return Fail("identity line missing: " + line, answer);
        }
    }

    void SetMac() {
        // Stored by the middleware; answered with the failure block as a
        // line without a command record.
        BlockCommand("set_mac 00:11:22:33:44:" + std::to_string(10 + random() % 90) + "\r", "KER", false);
    }

    // A complete transfer of the key image, in chunks of one to three lines.
    void KeyTransfer() {
        static const struct {
            const char* command;
            const char* tag;
        } kKinds[] = {{"write hc2\r", "HC2"},
                      {"write wdv\r", "WDV"},
                      {"write nfx\r", "NFX"},
                      {"write dip\r", "DIP"},
                      {"write cip\r", "CIP"}};
        const auto& kind = kKinds[random() % (sizeof kKinds / sizeof kKinds[0])];
        std::string answer;
        // The write command: its acknowledge byte, then the failure block of
        // a line without a command record.
        BlockCommand(kind.command, "KER", false);

        const std::string image = Sim::KeyImage();
        std::vector<std::string> lines;
        for (size_t offset = 0; offset < image.size(); offset += 16) {
            std::string data = image.substr(offset, 16);
            lines.push_back(
                DataRecord(static_cast<unsigned>(offset), std::vector<uint8_t>(data.begin(), data.end())));
        }
        lines.push_back(zz::oracle::kEndRecord);
        size_t next = 0;
        while (next < lines.size()) {
            size_t count = 1 + random() % 3;
            std::string chunk;
            for (size_t i = 0; i < count && next < lines.size(); ++i) chunk += lines[next++] + "\r";
            ++commands;
            sim.Send(chunk);
            bool last = next == lines.size();
            const std::string done = last ? "~~ 1 wirte MAC into tmp file.\n" : std::string("\x06", 1);
            if (!sim.Await([&done](const std::string& t) { return After(t, done); }, &answer)) {
                return Fail(std::string("key transfer chunk not acknowledged (") + kind.tag + ")", answer);
            }
            if (last) {
                if (answer.find(std::string("\x06", 1)) == std::string::npos)
                    Fail("end record not acknowledged", answer);
                if (answer.find("KEY BIN File Size = 200 \n") == std::string::npos)
                    Fail("wrong key image size", answer);
            }
        }
    }

    void Run(long total) {
        long nextTransfer = 250;
        while (commands < total) {
            if (commands >= nextTransfer) {
                KeyTransfer();
                nextTransfer += 250 + static_cast<long>(random() % 100);
                continue;
            }
            unsigned pick = random() % 100;
            if (pick < 45) {
                AtCommand();
            } else if (pick < 62) {
                FactoryFrame(true);
            } else if (pick < 70) {
                FactoryFrame(false);
            } else if (pick < 80) {
                LogControl();
            } else if (pick < 95) {
                ReadCommand();
            } else {
                SetMac();
            }
            if (commands % 1000 == 0) {
                fprintf(stdout, "  %ld commands, %ld failures, simulator VmRSS %ld kB\n", commands, failures,
                        sim.RssKb());
                fflush(stdout);
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string simBinary;
    long total = 10000;
    unsigned seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        if (opt == "--sim") simBinary = argv[i + 1];
        if (opt == "--commands") total = strtol(argv[i + 1], nullptr, 10);
        if (opt == "--seed") seed = static_cast<unsigned>(strtoul(argv[i + 1], nullptr, 10));
    }
    if (simBinary.empty()) {
        fprintf(stderr, "usage: zz_soak --sim PATH [--commands N] [--seed S]\n");
        return 64;
    }
    signal(SIGPIPE, SIG_IGN);
    Sim sim;
    if (!sim.Start(simBinary)) {
        fprintf(stderr, "zz_soak: cannot start %s: %s\n", simBinary.c_str(), strerror(errno));
        return 1;
    }
    Soak soak(sim);
    soak.random.seed(seed);
    std::string start;
    if (!sim.Await(AfterBlock, &start, 10000) || soak.BlockStatus(start).empty() ||
        start.find("KSTART\n") == std::string::npos) {
        soak.Fail("no start block from the simulator", start);
        sim.Stop();
        return 1;
    }
    long rssBefore = sim.RssKb();
    auto t0 = std::chrono::steady_clock::now();
    soak.Run(total);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long rssAfter = sim.RssKb();
    int exitStatus = sim.Stop();
    printf(
        "commands: %ld\nfailures: %ld\nseconds: %.1f\nVmRSS before: %ld kB\nVmRSS after: %ld kB\n"
        "simulator exit status: %d\nsimulator sandbox: %s\n",
        soak.commands, soak.failures, seconds, rssBefore, rssAfter, exitStatus, sim.root.c_str());
    bool passed = soak.failures == 0 && exitStatus == 0;
    // The sandbox stays for inspection when something went wrong.
    std::error_code ec;
    if (passed) std::filesystem::remove_all(sim.root, ec);
    return passed ? 0 : 1;
}
