#include "pc_key_chunks.h"

#include <ctype.h>
#include <string.h>

#include "zz_console_texts.h"

namespace zz::pc {

namespace {

// The older form of the report: "K" and the chunk's own text.
constexpr char kEchoLead = ':';
constexpr char kBytesWord[] = " bytes, ";
constexpr char kLinesWord[] = " lines";

size_t WireBytes(const std::string& line) { return line.size() + 1; }

// Reads decimal digits at stream[*pAt]; false when there are none.
bool Digits(const std::string& stream, size_t* pAt, size_t* pValue) {
    size_t at = *pAt, value = 0;
    while (at < stream.size() && isdigit(static_cast<unsigned char>(stream[at])) && at - *pAt < 6)
        value = value * 10 + static_cast<size_t>(stream[at++] - '0');
    if (at == *pAt) return false;
    *pAt = at;
    *pValue = value;
    return true;
}

// Whether `word` stands at stream[at]; *pShort when the stream ends inside it.
bool WordAt(const std::string& stream, size_t at, const char* word, bool* pShort) {
    size_t n = strlen(word);
    size_t have = stream.size() > at ? stream.size() - at : 0;
    *pShort = have < n && stream.compare(at, have, word, have) == 0;
    return have >= n && stream.compare(at, n, word) == 0;
}

}  // namespace

size_t HexBlockEnd(const std::vector<std::string>& lines, size_t from, size_t maxLines) {
    size_t end = from, bytes = 0;
    while (end < lines.size() && end - from < maxLines && bytes + WireBytes(lines[end]) <= kMaxHexChunkBytes)
        bytes += WireBytes(lines[end++]);
    return end > from || from >= lines.size() ? end : from + 1;
}

size_t ChunkTracker::LinesCovering(size_t bytes) const {
    size_t covered = 0, line = m_accounted;
    while (covered < bytes && line < m_sent) covered += WireBytes((*m_pLines)[line++]);
    return covered == bytes && bytes > 0 ? line - m_accounted : 0;
}

ChunkTracker::Progress ChunkTracker::Misbehaved(const std::string& why) {
    m_why = why;
    return Progress::kMisbehaved;
}

bool ChunkTracker::Pair() {
    while (m_acks > 0 && !m_reports.empty()) {
        const Report report = m_reports.front();
        size_t lines = LinesCovering(report.bytes);
        if (lines == 0) {
            m_why = "the TV reported a chunk of " + std::to_string(report.bytes) +
                    " bytes, which does not end with a line sent";
            return false;
        }
        if (report.complete && report.lines != lines) {
            m_why = "the TV reported " + std::to_string(report.lines) + " lines in a chunk of " +
                    std::to_string(report.bytes) + " bytes, which holds " + std::to_string(lines);
            return false;
        }
        if (!report.complete) {
            m_partialCounted = true;
            m_partialLines = lines;
        }
        m_reports.pop_front();
        --m_acks;
        m_accounted += lines;
    }
    return true;
}

ChunkTracker::Read ChunkTracker::ReadReport(const std::string& stream, size_t at, size_t* pNext) {
    *pNext = at;
    if (at + 1 >= stream.size()) return Read::kArriving;
    if (stream[at + 1] == kEchoLead) {
        size_t end = stream.find('\n', at);
        if (end == std::string::npos) return Read::kArriving;
        // "K" CHUNK " " LF: the chunk's lines, each ended by its CR.
        std::string text = stream.substr(at + 1, end - at - 1);
        if (!text.empty() && text.back() == ' ') text.pop_back();
        size_t lines = 0;
        for (size_t p = 0; p < text.size();) {
            size_t cr = text.find('\r', p);
            if (cr == std::string::npos) cr = text.size();
            if (cr > p) ++lines;
            p = cr + 1;
        }
        m_reports.push_back({text.size(), lines, true});
        m_echoSeen = true;
        *pNext = end + 1;
        return Read::kRead;
    }
    // "K " BYTES " bytes, " LINES " lines " LF, read as far as it arrived.
    size_t p = at + 1;
    if (stream[p] != ' ') return Read::kNotReport;
    ++p;
    size_t bytes = 0, lines = 0;
    bool isShort = false;
    if (!Digits(stream, &p, &bytes)) return p >= stream.size() ? Read::kArriving : Read::kNotReport;
    bool whole = false;
    if (WordAt(stream, p, kBytesWord, &isShort)) {
        p += sizeof kBytesWord - 1;
        if (Digits(stream, &p, &lines)) {
            if (WordAt(stream, p, kLinesWord, &isShort)) {
                size_t end = stream.find('\n', p);
                if (end != std::string::npos) {
                    *pNext = end + 1;
                    whole = true;
                }
            } else if (!isShort && p < stream.size()) {
                return Read::kNotReport;
            }
        } else if (p < stream.size()) {
            return Read::kNotReport;
        }
    } else if (!isShort && p < stream.size()) {
        return Read::kNotReport;
    }
    if (whole) {
        if (!m_partialCounted) {
            m_reports.push_back({bytes, lines, true});
            return Read::kRead;
        }
        // Counted from its byte count already: its lines must agree.
        m_partialCounted = false;
        if (lines == m_partialLines) return Read::kRead;
        m_why = "the TV reported " + std::to_string(lines) + " lines in a chunk of " + std::to_string(bytes) +
                " bytes, which holds " + std::to_string(m_partialLines);
        return Read::kBroken;
    }
    // Its byte count is known and the rest is on its way. Behind the
    // acknowledge it belongs to, it already says which lines were taken.
    if (p > at + 2 && stream[p - 1] != ' ' && p >= stream.size()) return Read::kArriving;  // digits may go on
    if (!m_partialCounted && m_acks > m_reports.size()) m_reports.push_back({bytes, 0, false});
    return Read::kArriving;
}

ChunkTracker::Progress ChunkTracker::Scan(const std::string& stream, size_t* pPos) {
    // A refusal ends what is read: the chunk it refused is the first one
    // reported and not acknowledged.
    size_t refusal = stream.find(zz::text::kHexLineError, *pPos);
    size_t fileFail = stream.find(zz::text::kCreateFileFail, *pPos);
    if (fileFail < refusal) refusal = fileFail;
    const size_t stop = refusal == std::string::npos ? stream.size() : refusal;
    // Only what was read as an acknowledge or a report is used up: the
    // text behind the last line's, the end of the transfer, is not this
    // scan's.
    size_t at = *pPos;
    while (at < stop && (m_accounted < m_sent || m_partialCounted)) {
        size_t next = stream.find_first_of(m_blocks ? "\x06K" : "\x06", at);
        if (next == std::string::npos || next >= stop) break;
        if (stream[next] == static_cast<char>(zz::wire::kKeyAck)) {
            if (m_blocks) {
                ++m_acks;
            } else if (m_accounted < m_sent) {
                ++m_accounted;
            }
            at = next + 1;
            if (!Pair()) return Misbehaved(m_why);
            continue;
        }
        size_t after = next;
        Read read = ReadReport(stream, next, &after);
        if (read == Read::kBroken) return Misbehaved(m_why);
        if (!Pair()) return Misbehaved(m_why);
        if (read == Read::kNotReport) {
            at = next + 1;  // another text that starts with K
        } else if (read == Read::kArriving) {
            at = next;  // read again with what follows
            break;
        } else {
            at = after;
        }
    }
    *pPos = at;
    if (refusal != std::string::npos && m_accounted < m_sent) {
        m_refusedFirst = m_accounted;
        size_t lines = m_reports.empty() ? 0 : LinesCovering(m_reports.front().bytes);
        m_refusedLast = lines > 0 ? m_accounted + lines - 1 : (m_sent > 0 ? m_sent - 1 : 0);
        return Progress::kRefused;
    }
    return m_accounted == m_sent ? Progress::kAccounted : Progress::kWaiting;
}

bool ChunkTracker::AccountByAcks() {
    if (!m_reports.empty() || m_acks != m_sent - m_accounted) return false;
    m_accounted = m_sent;
    m_acks = 0;
    return true;
}

}  // namespace zz::pc
