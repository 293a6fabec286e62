// The HEX lines of a key transfer sent in blocks, and what the TV said of
// them. The TV takes what one pass of its receive loop hands over, one or
// more lines ending with a CR, as a chunk: it acknowledges each chunk it
// accepted with one byte and reports it ("K 228 bytes, 3 lines "). A block
// may reach it as one chunk or as several, so the acknowledges alone do not
// say how many lines were taken: the reports do, paired with them in order.
#ifndef ZUZUZIZEZAZ_PC_KEY_CHUNKS_H
#define ZUZUZIZEZAZ_PC_KEY_CHUNKS_H

#include <stddef.h>

#include <deque>
#include <string>
#include <vector>

#include "zz_wire_constants.h"

namespace zz::pc {

using zz::wire::kMaxHexChunkBytes;

// Lines a block holds unless told otherwise; the 255 bytes of a chunk cap
// it too (three lines of 32 data bytes, five of 16).
constexpr size_t kDefaultHexBlock = 5;

// One past the last line of the block that starts at line `from`: at most
// `maxLines` lines and kMaxHexChunkBytes bytes with their CRs, and at least
// the line `from` itself.
size_t HexBlockEnd(const std::vector<std::string>& lines, size_t from, size_t maxLines);

// Follows the TV's output while lines are in flight and accounts for every
// line sent by the acknowledges and chunk reports.
class ChunkTracker {
public:
    enum class Progress {
        kWaiting,     // lines are in flight
        kAccounted,   // every line sent so far was taken
        kRefused,     // the TV refused a chunk and abandoned the transfer
        kMisbehaved,  // a report that does not fit the lines sent
    };

    // `pLines` (without CRs) outlives the tracker.
    explicit ChunkTracker(const std::vector<std::string>* pLines) : m_pLines(pLines) {}

    // Blocks: acknowledges pair with reports. Line by line (the default):
    // every block is one line, so each acknowledge accounts for one line
    // and reports are not needed.
    void SetBlocks(bool blocks) { m_blocks = blocks; }
    bool blocks() const { return m_blocks; }

    // Lines before `end` have been sent.
    void Sent(size_t end) { m_sent = end; }
    size_t sent() const { return m_sent; }
    size_t accounted() const { return m_accounted; }

    // Reads the TV's output from stream[*pPos] on and moves *pPos past what
    // it used; a report still arriving is left in place to be read again.
    Progress Scan(const std::string& stream, size_t* pPos);

    // Acknowledges that have no report to pair with yet.
    size_t unpairedAcks() const { return m_acks; }
    // A report in the older form, the chunk's text itself, was seen.
    bool echoReports() const { return m_echoSeen; }
    // The TV's reports cannot be read: its acknowledges alone account for
    // the lines in flight when there is one for each (every line was a
    // chunk of its own). False when they cannot.
    bool AccountByAcks();

    // After kRefused: the lines of the refused chunk, [first, last].
    size_t refusedFirst() const { return m_refusedFirst; }
    size_t refusedLast() const { return m_refusedLast; }
    // After kMisbehaved: what did not fit.
    const std::string& why() const { return m_why; }

private:
    struct Report {
        size_t bytes;
        size_t lines;   // 0 while only the byte count has arrived
        bool complete;  // the whole report has arrived
    };

    // Lines the `bytes` of a chunk starting at the first unaccounted line
    // cover; 0 when they do not end at a line sent.
    size_t LinesCovering(size_t bytes) const;
    // Pairs acknowledges with reports, in order; false (with m_why) when a
    // report does not fit the lines sent.
    bool Pair();
    enum class Read {
        kNotReport,  // another text that starts with K
        kArriving,   // not complete yet (a byte count behind an acknowledge already counts)
        kRead,       // read whole; *pNext is past it
        kBroken,     // its line count contradicts what its byte count was taken for
    };
    Read ReadReport(const std::string& stream, size_t at, size_t* pNext);
    Progress Misbehaved(const std::string& why);

    const std::vector<std::string>* m_pLines;
    bool m_blocks = false;
    size_t m_sent = 0;
    size_t m_accounted = 0;
    size_t m_acks = 0;
    std::deque<Report> m_reports;
    // The report at the front of the unread stream was counted from its
    // byte count alone, for this many lines; its line count is still due.
    bool m_partialCounted = false;
    size_t m_partialLines = 0;
    bool m_echoSeen = false;
    size_t m_refusedFirst = 0, m_refusedLast = 0;
    std::string m_why;
};

}  // namespace zz::pc

#endif
