// The key write: the transfer line by acknowledge, the hand-over to the
// TV's key store, and the read-back that proves what the store holds.
#include <stdio.h>
#include <stdlib.h>

#include "pc_identity.h"
#include "pc_session.h"
#include "pc_session_parts.h"

namespace zz::pc {

using parts::Seconds;

Result Session::WriteKeyExchange(const KeyKind& kind, const HexImage& image, KeyTransferStats* pStats) {
    if (kind.writeCommand == nullptr)
        return Fail(Outcome::kUsage, std::string("no write command for ") + kind.name);
    Result started = StartKeyTransfer(kind, image);
    if (started.outcome != Outcome::kOk) return started;
    Result result = TransferKeyLines(kind, image, pStats);
    // A transfer that did not end as the TV's report says leaves it taking
    // every line as key data until a line fails its check.
    if (result.outcome != Outcome::kOk) {
        if (!m_reader.lost()) LeaveTransfer();
        return result;
    }
    return VerifyWritten(kind, image, result);
}

Result Session::StartKeyTransfer(const KeyKind& kind, const HexImage& image) {
    uint64_t budgetUs = m_timing.ackUs * (image.lines.size() + 1) + m_timing.answerUs;
    Result sent = SendTextCommand(kind.writeCommand, budgetUs);
    if (sent.outcome != Outcome::kOk) return sent;
    const std::string ackByte(1, static_cast<char>(kKeyAck));
    WaitStatus wait = m_reader.Await([&] { return m_reader.TakeText(ackByte); }, m_timing.ackUs);
    if (wait != WaitStatus::kAnswer) {
        Result failed =
            WaitFailed(wait, Outcome::kTimeout, "the TV did not acknowledge the write command", "");
        if (!m_reader.lost()) LeaveTransfer();
        return failed;
    }
    Emit(EventKind::kVerified, "acknowledged (06)");
    // From here on the image's lines go out.
    Reach(Reached::kAcknowledged);
    return Result();
}

namespace {

// How fast the lines went: "N data bytes in L lines, B blocks (C
// characters) acknowledged in T s: ..." against the wire time at `baud`.
std::string TransferSpeed(const KeyTransferStats& stats, unsigned baud) {
    char text[200];
    double elapsed = static_cast<double>(stats.elapsedUs) / 1e6;
    double wire = stats.WireSeconds(baud);
    snprintf(text, sizeof text,
             "%zu data bytes in %zu lines, %zu blocks (%zu characters) acknowledged in %.3f s: %.0f "
             "characters/s; wire time at %u baud %.3f s, %.2f times",
             stats.dataBytes, stats.lines, stats.blocks, stats.hexChars, elapsed,
             elapsed > 0 ? stats.hexChars / elapsed : 0.0, baud, wire, wire > 0 ? elapsed / wire : 0.0);
    return text;
}

}  // namespace

Result Session::TransferKeyLines(const KeyKind& kind, const HexImage& image, KeyTransferStats* pStats) {
    KeyTransferStats stats;
    stats.dataBytes = image.data.size();
    Result sent = SendKeyLines(kind, image, &stats);
    if (sent.outcome != Outcome::kOk) return sent;
    if (pStats != nullptr) *pStats = stats;
    Emit(EventKind::kAnswer, TransferSpeed(stats, m_timing.baud));
    TransferEnd end;
    WaitStatus wait = AwaitTransferEnd(stats.dataBytes, &end);
    return TransferEndResult(wait, end, stats.dataBytes);
}

// At the end record the TV converts the lines, reports the size of the
// image, hands the image to its key store and reports that last; only
// that last line means the key was handed over. Any other "~~ " line in
// its place is the TV's word that the key store refused the image.
WaitStatus Session::AwaitTransferEnd(size_t dataBytes, TransferEnd* pEnd) {
    const std::string& in = m_reader.in();
    std::string line;
    size_t sizeEnd = 0, end = 0;
    return m_reader.Await(
        [&] {
            pEnd->ending =
                pEnd->ending || FindLine(in, m_reader.pos(), text::kKeyTransferEnding, &line, &end);
            if (!pEnd->sized && FindLine(in, m_reader.pos(), text::kKeyBinSize, &pEnd->sizeLine, &sizeEnd)) {
                pEnd->sized = true;
                pEnd->size = strtoul(pEnd->sizeLine.c_str() + sizeof text::kKeyBinSize - 1, nullptr, 10);
                m_reader.Consume(sizeEnd);
            }
            if (pEnd->sized && pEnd->size != dataBytes) return Scan::kCorrupt;
            while (pEnd->sized && LineAt(in, m_reader.pos(), &line, &end)) {
                m_reader.Consume(end);
                if (line.compare(0, sizeof text::kKeyHandedOver - 1, text::kKeyHandedOver) == 0)
                    return Scan::kFound;
                if (line.compare(0, sizeof text::kDiagnosticLead - 1, text::kDiagnosticLead) == 0) {
                    pEnd->refusal = line;
                    return Scan::kCorrupt;
                }
            }
            pEnd->refused = in.find(text::kHexLineError, m_reader.pos()) != std::string::npos;
            return pEnd->refused ? Scan::kCorrupt : Scan::kNotYet;
        },
        m_timing.answerUs);
}

Result Session::TransferEndResult(WaitStatus wait, const TransferEnd& end, size_t dataBytes) {
    if (wait == WaitStatus::kLineLost || wait == WaitStatus::kRestarted)
        return WaitFailed(wait, Outcome::kTimeout, "", "");
    if (end.sized) Emit(EventKind::kAnswer, Printable(end.sizeLine));
    if (end.sized && end.size != dataBytes) {
        return Fail(Outcome::kProtocol, "the TV converted " + std::to_string(end.size) + " bytes of the " +
                                            std::to_string(dataBytes) + " sent");
    }
    if (!end.refusal.empty()) {
        Emit(EventKind::kAnswer, Printable(end.refusal));
        return Fail(Outcome::kFailed, "the TV's key store refused the image: " + Printable(end.refusal));
    }
    if (end.refused)
        return Fail(Outcome::kFailed, "the TV abandoned the transfer at its end: nothing was stored");
    if (!end.sized) {
        if (end.ending) {
            return Fail(Outcome::kFailed,
                        "the TV ended the transfer without converting the key image (no KEY BIN File Size "
                        "line): nothing was stored");
        }
        return Fail(Outcome::kTimeout,
                    "the TV did not report the end of the transfer within " + Seconds(m_timing.answerUs));
    }
    if (wait != WaitStatus::kAnswer) {
        return Fail(Outcome::kTimeout,
                    "the TV converted the image but did not report its hand-over to the key store within " +
                        Seconds(m_timing.answerUs));
    }
    Emit(EventKind::kAnswer, text::kKeyHandedOver);
    Reach(Reached::kHandedOver);
    Result result;
    result.answer = "stored " + std::to_string(dataBytes) + " bytes";
    return result;
}

// The hand-over line says only that the image went to the key store. What
// the store holds is read back: the identity the reader prints must be the
// one the image itself carries.
Result Session::VerifyWritten(const KeyKind& kind, const HexImage& image, Result stored) {
    if (!m_verify || kind.readLines == 0) {
        // Off, or a kind (the MAC) whose reader shows nothing on the console.
        stored.unverified = true;
        Emit(EventKind::kReadBack,
             m_verify ? std::string("none: the TV prints nothing for read ") + kind.name
                      : std::string("skipped"),
             Outcome::kOk);
        return stored;
    }
    std::vector<std::string> expected;
    std::string why;
    bool known = ExpectedIdentity(kind, image.data, &expected, &why);
    ReadBack readBack;
    Result read =
        ReadBackIdentity(kind, known ? expected.size() : static_cast<size_t>(kind.readLines), &readBack);
    if (read.outcome != Outcome::kOk) return read;
    Reach(Reached::kReadBack);
    const std::string found = ShownList(readBack.lines);
    if (known) {
        if (readBack.lines != expected) {
            Emit(EventKind::kReadBack,
                 "read " + std::string(kind.name) + " shows " + (found.empty() ? "no key" : found),
                 Outcome::kFailed);
            const std::string want = ShownList(expected);
            return Fail(Outcome::kFailed,
                        "the TV's key store does not hold the image: read " + std::string(kind.name) +
                            " shows " + (found.empty() ? "no key" : found) + ", the image gives " + want);
        }
        Emit(EventKind::kReadBack, "read " + std::string(kind.name) + " shows the image's identity " + found);
        return stored;
    }
    // The reader does not report from the image: a key must at least be there.
    if (readBack.absent || readBack.lines.size() < static_cast<size_t>(kind.readLines)) {
        Emit(EventKind::kReadBack, "read " + std::string(kind.name) + " shows no key", Outcome::kFailed);
        return Fail(Outcome::kFailed, "the TV's key store does not hold the image: read " +
                                          std::string(kind.name) + " shows no key");
    }
    Emit(EventKind::kReadBack, "read " + std::string(kind.name) + " shows a key (" + found + "); " + why);
    return stored;
}

}  // namespace zz::pc
