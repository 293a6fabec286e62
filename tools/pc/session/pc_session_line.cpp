// The line check and stale input: what the client does before a command so
// that the TV's receive buffer is empty and nothing an earlier command left
// is taken for this command's answer.
#include <algorithm>

#include "pc_session.h"
#include "pc_session_parts.h"

namespace zz::pc {

using parts::kAtPrefix;
using parts::Seconds;
using parts::WireUs;

namespace {

// The line check. The TV collects bytes until a read ends with CR or 0xFF
// and ends its loop on a read ending with 0x03; a buffer that fills up
// without a terminator (a command is at most kTvCommandBytes long) is
// dropped whole. So a run of kTvCommandBytes filler bytes overflows
// whatever the buffer held, and a CR hands on what is left: a line of
// filler no parser takes. An unfinished frame is completed by filler and
// refused by its check byte (the filler byte squared is not 0 modulo 256,
// so not even a lone start byte completes to a good frame). No filler byte
// is CR, 0xFF, 0x03 or the frame start 0xEE.
constexpr size_t kTvCommandBytes = 1022;
constexpr char kFiller = 'z';
// Then a probe: an AT line with a type and no subtype. The TV echoes it
// ("Input command : ...") and runs nothing; during a key transfer it is a
// HEX line that fails its check (its decoded byte count is not the one its
// first pair announces), which ends the transfer. Its echo proves that the
// loop runs and that its buffer was empty behind the probe. A probe the TV
// read glued to the filler's rest, or refused as a HEX line, is not echoed:
// the next one is.
// A frame start byte left in the TV's buffer makes the first filler byte a
// frame length: the TV then takes up to a frame's worth of filler and
// prints a progress line for every byte it reads (the byte's echo and
// "- 0xEE, len=N, u8CmdLen=N, AutoCmdLen=N", at most 47 bytes). On a slow
// line that output takes seconds of wire time of its own; the check allows
// for as much of it as the TV is seen to send, and while its output still
// arrives (a port server or a loaded machine can carry it slower than its
// baud rate) for the answer time from the latest byte, up to twice the wire
// time of that much output.
constexpr size_t kFrameProgressBytes = 256 * 47;
using parts::kProbeFirst;
using parts::kProbeSpan;
using parts::kSettleUs;
constexpr uint64_t kProbeRetryUs = 250000;

}  // namespace

Result Session::Begin(uint64_t budgetUs) {
    m_reader.EndCommand();
    m_reader.ClearLost();
    if (!m_lineClear) {
        Result checked = CheckLineExchange();
        if (checked.outcome != Outcome::kOk) return checked;
    }
    DiscardStale();
    if (m_reader.lost()) return WaitFailed(WaitStatus::kLineLost, Outcome::kLineLost, "", "");
    if (!m_started) {
        // Before the first command a start block is the TV's own start
        // (the port may keep what the TV sent before it was opened).
        if (m_reader.TakeStart())
            Emit(EventKind::kLineState, "the TV's start block came before the first command: the TV is up");
        TvStarted();
    } else if (m_reader.StartPending()) {
        return Restarted();
    }
    m_reader.StartCommand(budgetUs);
    return Result();
}

void Session::DiscardStale() {
    m_reader.Drain();
    NoteLate(m_reader.pos(), m_reader.in().size());
    m_reader.Clear();
}

void Session::NoteLate(size_t from, size_t to) {
    const std::string& in = m_reader.in();
    AnswerBlock block;
    for (size_t pos = from; FindAnswerBlock(in, pos, &block) != Scan::kNotYet && block.end <= to;
         pos = block.end) {
        if (!block.IsVerdict()) continue;
        // The command the block answers is the last one the TV echoed before it.
        std::string command = "an earlier command";
        size_t echo = in.rfind(text::kInputCommand, block.begin);
        std::string line;
        size_t end = 0;
        if (echo != std::string::npos && echo >= from &&
            LineAt(in, echo + sizeof text::kInputCommand - 1, &line, &end)) {
            command = Printable(line);
        }
        Emit(EventKind::kLate, "late answer of " + command + ": " + block.status + " (skipped)");
    }
    AnswerFrame frame;
    for (size_t pos = from; FindAnswerFrame(in, pos, &frame) != Scan::kNotYet && frame.end <= to;
         pos = frame.end) {
        Emit(EventKind::kLate, (frame.IsAck() ? "late acknowledge " : "late answer frame ") +
                                   HexBytes(frame.Bytes(in)) + " of an earlier command (skipped)");
    }
}

bool Session::FindEcho(size_t from, const std::string& tail, bool whole, size_t* pBegin, size_t* pEnd) const {
    const std::string& in = m_reader.in();
    const std::string lead = text::kInputCommand;
    for (size_t pos = from; (pos = in.find(lead, pos)) != std::string::npos; ++pos) {
        // Not necessarily at a line start: the TV may have echoed the last
        // byte it read right in front.
        std::string line;
        size_t end = 0;
        if (!LineAt(in, pos + lead.size(), &line, &end)) return false;
        bool match = whole ? line == tail
                           : line.size() >= tail.size() &&
                                 line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
        if (match) {
            *pBegin = pos;
            *pEnd = end;
            return true;
        }
    }
    return false;
}

WaitStatus Session::Probe(size_t from, uint64_t budgetUs, int* pProbes, size_t* pEchoBegin,
                          std::string* pBefore) {
    const uint64_t start = m_reader.NowUs();
    for (*pProbes = 1;; ++*pProbes) {
        m_probe = kProbeFirst + (m_probe - kProbeFirst + 1) % kProbeSpan;
        const std::string probe = kAtPrefix + std::to_string(m_probe);
        if (!m_reader.Send(probe + kLineEnd)) return WaitStatus::kLineLost;
        size_t echoEnd = 0;
        uint64_t now = m_reader.NowUs();
        uint64_t left = start + budgetUs > now ? start + budgetUs - now : 0;
        uint64_t roundTrip = WireUs(2 * probe.size() + sizeof text::kInputCommand + 2, m_timing.baud);
        WaitStatus wait = m_reader.Await(
            [&] { return FindEcho(from, probe, false, pEchoBegin, &echoEnd) ? Scan::kFound : Scan::kNotYet; },
            std::min(left, 2 * roundTrip + kProbeRetryUs));
        if (wait == WaitStatus::kAnswer) {
            // Using the echo up may move what stands in front of it.
            if (pBefore != nullptr) *pBefore = m_reader.in().substr(from, *pEchoBegin - from);
            m_reader.Consume(echoEnd);
            return wait;
        }
        if (wait != WaitStatus::kTimeout) return wait;
        if (m_reader.NowUs() - start >= budgetUs) return WaitStatus::kTimeout;
    }
}

Result Session::CheckLineExchange() {
    m_lineClear = false;
    m_reader.EndCommand();
    const size_t from = m_reader.pos();
    std::string filler(kTvCommandBytes, kFiller);
    filler += kLineEnd;
    const uint64_t start = m_reader.NowUs();
    const uint64_t baseUs = m_timing.answerUs + WireUs(filler.size(), m_timing.baud);
    const uint64_t capUs = baseUs + 2 * WireUs(kFrameProgressBytes, m_timing.baud);
    uint64_t budgetUs = baseUs;
    size_t heardBefore = 0;
    if (!m_reader.Send(filler)) return WaitFailed(WaitStatus::kLineLost, Outcome::kLineLost, "", "");
    // Gives the TV the time to take the filler on its own before the probe.
    WaitStatus wait =
        m_reader.Await([] { return Scan::kNotYet; }, WireUs(filler.size(), m_timing.baud) + kSettleUs);
    if (wait == WaitStatus::kLineLost || wait == WaitStatus::kRestarted)
        return WaitFailed(wait, Outcome::kLineLost, "", "");
    int probes = 0;
    size_t echoBegin = 0;
    for (;;) {
        uint64_t spent = m_reader.NowUs() - start;
        wait = Probe(from, budgetUs > spent ? budgetUs - spent : 0, &probes, &echoBegin);
        if (wait != WaitStatus::kTimeout) break;
        // A TV that kept talking is alive, and its output took its wire time;
        // one still talking gets the answer time from now.
        size_t heard = m_reader.in().size() > from ? m_reader.in().size() - from : 0;
        uint64_t extendedUs = baseUs + WireUs(heard, m_timing.baud);
        if (heard > heardBefore)
            extendedUs = std::max(extendedUs, m_reader.NowUs() - start + m_timing.answerUs);
        heardBefore = heard;
        extendedUs = std::min(capUs, extendedUs);
        if (extendedUs <= budgetUs) break;
        budgetUs = extendedUs;
    }
    if (wait == WaitStatus::kAnswer) {
        NoteLate(from, echoBegin);
        m_lineClear = true;
        Emit(EventKind::kLineState, "line checked: the TV's receive buffer is empty (" +
                                        std::to_string(probes) + (probes == 1 ? " probe)" : " probes)"));
        return Result();
    }
    if (wait == WaitStatus::kLineLost || wait == WaitStatus::kRestarted)
        return WaitFailed(wait, Outcome::kLineLost, "", "");
    NoteLate(from, m_reader.in().size());
    return Fail(Outcome::kTimeout, "the TV's command port did not answer the line check within " +
                                       Seconds(budgetUs) + ": it is busy, stopped or not connected");
}

void Session::LeaveTransfer() {
    // A TV that restarted holds no transfer open.
    if (m_reader.StartPending()) return;
    Emit(EventKind::kLineState, "ending the key transfer the TV may still hold open");
    Result checked = CheckLineExchange();
    if (checked.outcome != Outcome::kOk) Emit(EventKind::kLineState, checked.error, checked.outcome);
}

}  // namespace zz::pc
