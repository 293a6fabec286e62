// The HEX lines of a key write: sent in blocks of whole lines within the
// 255 bytes the TV takes as one chunk, every line accounted for by the TV's
// acknowledges and chunk reports before the next block goes out. A TV whose
// reports cannot be read, or that misbehaves with blocks, is served line by
// line, as each of its acknowledges then stands for one line.
#include <algorithm>

#include "pc_key_chunks.h"
#include "pc_session.h"
#include "pc_session_parts.h"

namespace zz::pc {

namespace {

using parts::Seconds;
using parts::WireUs;

// How long the report of a chunk may follow its acknowledge: they leave
// the TV together, but an adapter or port server may hold them apart.
constexpr uint64_t kReportGraceUs = 300000;

// "line 5 of 257 (:20008000...)", or for several "lines 4 to 6 of 257
// (:20006000... to :2000A000...)", with "one of " in front when `oneOf`.
std::string LinesNamed(const std::vector<std::string>& lines, size_t first, size_t last, bool oneOf) {
    auto shown = [&](size_t i) { return lines[i].substr(0, 9) + "..."; };
    const std::string of = " of " + std::to_string(lines.size());
    if (first >= last) return "line " + std::to_string(first + 1) + of + " (" + shown(first) + ")";
    return std::string(oneOf ? "one of " : "") + "lines " + std::to_string(first + 1) + " to " +
           std::to_string(last + 1) + of + " (" + shown(first) + " to " + shown(last) + ")";
}

}  // namespace

Result Session::SendKeyLines(const KeyKind& kind, const HexImage& image, KeyTransferStats* pStats) {
    const size_t blockLines = std::max<size_t>(1, m_timing.hexBlock);
    bool byLine = false;
    Result result = SendKeyBlocks(image, blockLines, pStats, &byLine);
    if (!byLine) return result;
    // The TV's state in this transfer is not known: it ends, and a new one
    // goes line by line.
    Emit(EventKind::kLineState, result.error + "; the key goes again, line by line");
    LeaveTransfer();
    Result started = StartKeyTransfer(kind, image);
    if (started.outcome != Outcome::kOk) return started;
    return SendKeyBlocks(image, 1, pStats, &byLine);
}

Result Session::SendKeyBlocks(const HexImage& image, size_t blockLines, KeyTransferStats* pStats,
                              bool* pByLine) {
    const std::vector<std::string>& lines = image.lines;
    ChunkTracker tracker(&lines);
    tracker.SetBlocks(blockLines > 1);
    pStats->lines = pStats->hexChars = pStats->blocks = 0;
    const uint64_t start = m_reader.NowUs();
    bool blockTaken = false;  // a block of several lines was accounted for
    for (size_t next = 0; next < lines.size();) {
        // A stop between two blocks leaves the TV with whole lines only.
        if (m_stopRequested && m_stopRequested()) {
            return Fail(Outcome::kStopped, "the run was stopped during the key transfer, after " +
                                               std::to_string(tracker.accounted()) + " of " +
                                               std::to_string(lines.size()) + " lines acknowledged");
        }
        const size_t end = tracker.blocks() ? HexBlockEnd(lines, next, blockLines) : next + 1;
        std::string block;
        for (size_t i = next; i < end; ++i) block += lines[i] + kLineEnd;
        if (!m_reader.Send(block)) return WaitFailed(WaitStatus::kLineLost, Outcome::kLineLost, "", "");
        pStats->hexChars += block.size();
        ++pStats->blocks;
        tracker.Sent(end);

        // The block's own wire time, then the acknowledge time.
        const uint64_t deadline = m_reader.NowUs() + WireUs(block.size(), m_timing.baud) + m_timing.ackUs;
        ChunkTracker::Progress progress = ChunkTracker::Progress::kWaiting;
        bool awaitingReport = false;
        for (;;) {
            const uint64_t now = m_reader.NowUs();
            const uint64_t left = deadline > now ? deadline - now : 0;
            bool ackAlone = false;
            WaitStatus wait = m_reader.Await(
                [&] {
                    size_t pos = m_reader.pos();
                    progress = tracker.Scan(m_reader.in(), &pos);
                    m_reader.Consume(pos);
                    for (; pStats->lines < tracker.accounted(); ++pStats->lines)
                        Emit(EventKind::kKeyProgress, "", Outcome::kOk, pStats->lines + 1, lines.size());
                    if (progress == ChunkTracker::Progress::kAccounted) return Scan::kFound;
                    if (progress != ChunkTracker::Progress::kWaiting) return Scan::kCorrupt;
                    // An acknowledge whose report has not come: its report
                    // gets a time of its own.
                    ackAlone = !awaitingReport && tracker.unpairedAcks() > 0;
                    return ackAlone ? Scan::kFound : Scan::kNotYet;
                },
                awaitingReport ? std::min(left, kReportGraceUs) : left);
            if (wait == WaitStatus::kAnswer && ackAlone) {
                awaitingReport = true;
                continue;
            }
            if (wait == WaitStatus::kAnswer) break;
            if (wait == WaitStatus::kProtocol && progress == ChunkTracker::Progress::kMisbehaved) {
                *pByLine = tracker.blocks();
                return Fail(Outcome::kProtocol, tracker.why());
            }
            if (wait == WaitStatus::kProtocol) {
                const std::string where =
                    LinesNamed(lines, tracker.refusedFirst(), tracker.refusedLast(), true);
                // A first block the TV refuses whole may be its way with
                // blocks; line by line, a line it refuses is named exactly.
                if (!blockTaken && tracker.refusedLast() > tracker.refusedFirst()) {
                    *pByLine = true;
                    return Fail(Outcome::kFailed, "the TV refused the first block, " + where);
                }
                return Fail(Outcome::kFailed, "the TV refused " + where + "; it abandoned the transfer");
            }
            if (wait != WaitStatus::kTimeout) return WaitFailed(wait, Outcome::kTimeout, "", "");
            if (awaitingReport && tracker.unpairedAcks() > 0 && m_reader.NowUs() < deadline) {
                // Acknowledges without a report that can be read.
                if (!tracker.AccountByAcks()) {
                    *pByLine = true;
                    return Fail(Outcome::kProtocol,
                                "the TV's chunk reports cannot be read: its acknowledges do not say which "
                                "lines it took");
                }
                for (; pStats->lines < tracker.accounted(); ++pStats->lines)
                    Emit(EventKind::kKeyProgress, "", Outcome::kOk, pStats->lines + 1, lines.size());
                tracker.SetBlocks(false);
                Emit(EventKind::kLineState,
                     "the TV's chunk reports cannot be read: the key's lines go one at a time");
                break;
            }
            awaitingReport = false;
            if (m_reader.NowUs() >= deadline) {
                return WaitFailed(WaitStatus::kTimeout, Outcome::kTimeout,
                                  "no acknowledge for " +
                                      LinesNamed(lines, tracker.accounted(), tracker.sent() - 1, false) +
                                      " within " + Seconds(m_timing.ackUs),
                                  "");
            }
        }
        blockTaken = blockTaken || end - next > 1;
        if (tracker.blocks() && tracker.echoReports()) {
            // An older firmware shows the chunk's text: it is served as it
            // always was.
            tracker.SetBlocks(false);
            Emit(EventKind::kLineState,
                 "the TV reports a chunk by its text (an older firmware): the key's lines go one at a time");
        }
        next = end;
    }
    pStats->elapsedUs = m_reader.NowUs() - start;
    return Result();
}

}  // namespace zz::pc
