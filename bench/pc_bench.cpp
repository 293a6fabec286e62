// Timing of the client against a TV on a paced line: the line check, round
// trips of an AT command and of a factory frame, and a key transfer, each set against the
// wire time of the bytes it needs at the line's baud rate (10 bit times a
// byte, 8N1).
//
//   zuzuzizezaz-pc-bench --port PORT [--baud 115200] [--rounds 5] [--key-bytes 8192] [--key-only]
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <vector>

#include "pc_hex.h"
#include "pc_protocol.h"
#include "pc_session.h"
#include "pc_transport.h"

namespace {

// Counts what goes over the line from the first write of an exchange on
// and keeps what the TV sent, so the answer's own bytes can be picked out.
class CountingLine : public zz::pc::Transport {
public:
    explicit CountingLine(zz::pc::Transport* pInner) : m_pInner(pInner) {}
    void Reset() {
        m_counting = false;
        written = 0;
        received.clear();
    }
    bool Write(const uint8_t* pBytes, size_t n) override {
        m_counting = true;
        written += n;
        return m_pInner->Write(pBytes, n);
    }
    long Read(uint8_t* pBuffer, size_t size, uint64_t timeoutUs) override {
        long n = m_pInner->Read(pBuffer, size, timeoutUs);
        if (n > 0 && m_counting) received.append(reinterpret_cast<char*>(pBuffer), static_cast<size_t>(n));
        return n;
    }
    uint64_t NowUs() override { return m_pInner->NowUs(); }
    std::string Describe() const override { return m_pInner->Describe(); }

    size_t written = 0;
    std::string received;

private:
    zz::pc::Transport* m_pInner;
    bool m_counting = false;
};

struct Sample {
    double elapsedMs;
    size_t protocolBytes;  // request and answer themselves
    size_t lineBytes;      // everything on the wire, the TV's diagnostics included
};

double WireMs(size_t bytes, unsigned baud) { return static_cast<double>(bytes) * 10.0 * 1000.0 / baud; }

void Report(const char* name, std::vector<Sample> samples, unsigned baud) {
    std::sort(samples.begin(), samples.end(),
              [](const Sample& a, const Sample& b) { return a.elapsedMs < b.elapsedMs; });
    const Sample& median = samples[samples.size() / 2];
    double wire = WireMs(median.protocolBytes, baud);
    double all = WireMs(median.lineBytes, baud);
    printf(
        "%-18s median %7.2f ms (min %7.2f)  wire time of request+answer %6.2f ms (%zu bytes) -> %5.2fx;"
        "  of all bytes on the line %6.2f ms (%zu bytes) -> %4.2fx\n",
        name, median.elapsedMs, samples.front().elapsedMs, wire, median.protocolBytes,
        median.elapsedMs / wire, all, median.lineBytes, median.elapsedMs / all);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Round trips and key transfer timing against a paced TV line"};
    std::string port;
    unsigned baud = zz::pc::kDefaultBaud;
    int rounds = 5;
    size_t keyBytes = 8192;
    app.add_option("--port", port, "Port of the TV")->required();
    app.add_option("--baud", baud, "Baud rate of the line");
    app.add_option("--rounds", rounds, "Round trips of each kind")->check(CLI::Range(1, 100));
    app.add_option("--key-bytes", keyBytes, "Size of the key image")->check(CLI::Range(1, 8192));
    bool keyOnly = false;
    app.add_flag("--key-only", keyOnly, "Time the key transfer alone");
    CLI11_PARSE(app, argc, argv);

    std::string error;
    std::unique_ptr<zz::pc::Transport> transport = zz::pc::OpenTransport(port, baud, &error);
    if (!transport) {
        fprintf(stderr, "%s\n", error.c_str());
        return 64;
    }
    CountingLine line(transport.get());
    zz::pc::Timing timing;
    timing.baud = baud;
    zz::pc::Session session(&line, timing);

    // The line check the session runs before its first command, then by itself.
    std::vector<Sample> check;
    // The key transfer alone still starts on a checked line, so that its
    // first timing does not carry the check.
    if (keyOnly && session.CheckLine().outcome != zz::pc::Outcome::kOk) {
        fprintf(stderr, "line check failed\n");
        return 1;
    }
    for (int i = 0; i < rounds && !keyOnly; ++i) {
        line.Reset();
        uint64_t start = zz::pc::MonotonicUs();
        zz::pc::Result r = session.CheckLine();
        double ms = static_cast<double>(zz::pc::MonotonicUs() - start) / 1000.0;
        size_t echo = line.received.rfind(zz::pc::text::kInputCommand);
        if (r.outcome != zz::pc::Outcome::kOk || echo == std::string::npos) {
            fprintf(stderr, "line check failed: %s\n", r.error.c_str());
            return 1;
        }
        // Filler and probes, and the probe's echo line.
        check.push_back({ms, line.written + line.received.find('\n', echo) + 1 - echo,
                         line.written + line.received.size()});
    }

    std::vector<Sample> at, factory;
    for (int i = 0; i < rounds && !keyOnly; ++i) {
        line.Reset();
        uint64_t start = zz::pc::MonotonicUs();
        zz::pc::Result r = session.At("37,5");
        double ms = static_cast<double>(zz::pc::MonotonicUs() - start) / 1000.0;
        zz::pc::AnswerBlock block;
        if (r.outcome != zz::pc::Outcome::kOk ||
            zz::pc::FindAnswerBlock(line.received, 0, &block) != zz::pc::Scan::kFound) {
            fprintf(stderr, "at 37,5 failed: %s\n", r.error.c_str());
            return 1;
        }
        // The block with the newline in front of it.
        at.push_back({ms, line.written + block.end - block.begin + 1, line.written + line.received.size()});
        usleep(200000);
    }
    for (int i = 0; i < rounds && !keyOnly; ++i) {
        usleep(1300000);  // the TV pauses a second after every answer frame
        line.Reset();
        uint64_t start = zz::pc::MonotonicUs();
        zz::pc::Result r = session.Factory(0x03, 0x00, {0x00});
        double ms = static_cast<double>(zz::pc::MonotonicUs() - start) / 1000.0;
        zz::pc::AnswerFrame ack, answer;
        if (r.outcome != zz::pc::Outcome::kOk ||
            zz::pc::FindAnswerFrame(line.received, 0, &ack) != zz::pc::Scan::kFound ||
            zz::pc::FindAnswerFrame(line.received, ack.end, &answer) != zz::pc::Scan::kFound) {
            fprintf(stderr, "factory 03 00 00 failed: %s\n", r.error.c_str());
            return 1;
        }
        factory.push_back({ms, line.written + (ack.end - ack.begin) + (answer.end - answer.begin),
                           line.written + line.received.size()});
    }
    printf("line: %s, %u baud, %d rounds each\n", line.Describe().c_str(), baud, rounds);
    if (!keyOnly) {
        Report("line check", check, baud);
        Report("at 37,5", at, baud);
        Report("factory 03 00 00", factory, baud);
    }

    std::vector<uint8_t> image(keyBytes);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 131 + 7);
    zz::pc::HexImage hex;
    if (!zz::pc::ImageFromBinary(image, 32, &hex, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 64;
    }
    // The whole command, from the write command to its verdict: once on the
    // TV's word alone, once proved by the read-back that follows the
    // hand-over; the transfer itself is reported for the second.
    double commandS[2] = {0, 0};
    zz::pc::KeyTransferStats stats;
    for (int verify = 0; verify < 2; ++verify) {
        usleep(1300000);
        line.Reset();
        session.SetVerify(verify == 1);
        uint64_t start = zz::pc::MonotonicUs();
        zz::pc::Result r = session.WriteKey(*zz::pc::FindKeyKind("hc2"), hex, &stats);
        commandS[verify] = static_cast<double>(zz::pc::MonotonicUs() - start) / 1e6;
        if (r.outcome != zz::pc::Outcome::kOk) {
            fprintf(stderr, "write-key failed: %s\n", r.error.c_str());
            return 1;
        }
    }
    double elapsed = static_cast<double>(stats.elapsedUs) / 1e6;
    double wire = stats.WireSeconds(baud);
    printf(
        "write-key hc2      %zu bytes in %zu lines of 32: %.3f s, wire time of the HEX text %.3f s (%zu "
        "characters)"
        " -> %.2fx; %.0f characters/s; the TV sent %zu bytes meanwhile (%.3f s of wire); %zu blocks\n",
        stats.dataBytes, stats.lines, elapsed, wire, stats.hexChars, elapsed / wire, stats.hexChars / elapsed,
        line.received.size(), WireMs(line.received.size(), baud) / 1000.0, stats.blocks);
    printf(
        "write-key command  %.3f s with the read-back, %.3f s without (--no-verify): the read-back costs "
        "%.0f ms\n",
        commandS[1], commandS[0], (commandS[1] - commandS[0]) * 1000.0);
    return 0;
}
