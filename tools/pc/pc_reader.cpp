#include "pc_reader.h"

#include <string.h>

namespace zz::pc {

namespace {

constexpr size_t kCompactAt = 1 << 16;
// The status line and end marker of a start block, as the stream holds them.
const char kStartBlockTail[] = "\nKSTART\n%KS%\n";
// A start block from its begin marker line to its end marker line.
const char kStartBlockLines[] = "*KS*\nKSTART\n%KS%\n";
// A checksum line is "0x" and at most two hexadecimal digits.
constexpr size_t kChecksumLine = 5;

}  // namespace

bool Reader::Send(const std::string& bytes) {
    // Recorded before the write, so m_sent also holds bytes whose write failed.
    if (m_inCommand) m_sent += bytes;
    if (m_pTransport->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) return true;
    m_lost = true;
    return false;
}

void Reader::StartCommand(uint64_t budgetUs) {
    m_inCommand = true;
    m_sent.clear();
    m_deadlineUs = NowUs() + budgetUs;
}

void Reader::EndCommand() { m_inCommand = false; }

void Reader::Receive(const uint8_t* pBytes, size_t n) {
    const char* pText = reinterpret_cast<const char*>(pBytes);
    if (m_console) m_console(pText, n);
    m_decoder.Feed(pText, n, &m_in);
    std::vector<std::string> removed = m_decoder.TakeRemoved();
    if (!removed.empty() && m_ansiRemoved) m_ansiRemoved(removed);
    WatchStarts();
}

bool Reader::Drain() {
    uint8_t buffer[4096];
    for (;;) {
        // A zero timeout takes only what has already arrived.
        long n = m_pTransport->Read(buffer, sizeof buffer, 0);
        if (n < 0) {
            m_lost = true;
            return false;
        }
        if (n == 0) return true;
        Receive(buffer, static_cast<size_t>(n));
    }
}

void Reader::Clear() {
    m_decoder.Discard();
    m_in.clear();
    m_pos = 0;
    m_watchFrom = 0;
}

// A start block with its checksum line, anywhere in what came: the TV's
// command port started. Kept until taken, through Clear too.
void Reader::WatchStarts() {
    for (;;) {
        size_t at = m_in.find(kStartBlockTail, m_watchFrom);
        if (at == std::string::npos) {
            // Only the last bytes can still become the start of one.
            size_t keep = sizeof kStartBlockTail + kChecksumLine;
            if (m_in.size() > keep && m_in.size() - keep > m_watchFrom) m_watchFrom = m_in.size() - keep;
            return;
        }
        size_t checksumEnd = m_in.find('\n', at + sizeof kStartBlockTail - 1);
        if (checksumEnd == std::string::npos) {
            m_watchFrom = at;
            return;
        }
        m_watchFrom = checksumEnd + 1;
        if (m_startPending) continue;
        AnswerBlock block;
        size_t begin = m_in.rfind(text::kBlockBegin, at);
        m_start = StartSeen();
        if (begin != std::string::npos && FindAnswerBlock(m_in, begin, &block) == Scan::kFound &&
            block.status == text::kStatusStart) {
            m_start.intact = true;
            m_start.computed = block.computed;
        }
        m_startPending = true;
    }
}

bool Reader::StartBlockArriving() const {
    const std::string lines = kStartBlockLines;
    size_t from = m_in.size() > lines.size() + kChecksumLine ? m_in.size() - lines.size() - kChecksumLine : 0;
    size_t at = m_in.rfind(text::kBlockBegin);
    if (at == std::string::npos || at < from) return false;
    std::string rest = m_in.substr(at);
    if (rest.size() <= lines.size()) return lines.compare(0, rest.size(), rest) == 0;
    return rest.compare(0, lines.size(), lines) == 0 && rest.find('\n', lines.size()) == std::string::npos;
}

bool Reader::TakeStart(StartSeen* pSeen) {
    if (!m_startPending) return false;
    if (pSeen != nullptr) *pSeen = m_start;
    m_startPending = false;
    return true;
}

// Tries the scan as if a held CR were final. Unless that finds an answer, decoder, text and
// position are put back, since the next byte may still belong to the CR.
Scan Reader::TryHeldCr(const std::function<Scan()>& scan) {
    ConsoleDecoder before = m_decoder;
    size_t size = m_in.size(), pos = m_pos;
    m_decoder.Flush(&m_in);
    if (m_in.size() != size) {
        Scan found = scan();
        if (found == Scan::kFound) return found;
    }
    m_decoder = before;
    m_in.resize(size);
    m_pos = pos;
    return Scan::kNotYet;
}

WaitStatus Reader::Await(const std::function<Scan()>& scan, uint64_t timeoutUs, bool frameEndMayBeCr) {
    uint64_t deadline = NowUs() + timeoutUs;
    if (m_inCommand && m_deadlineUs < deadline) deadline = m_deadlineUs;
    uint8_t buffer[4096];
    bool broken = false;  // the scan found it broken; a start block may be what broke it
    for (;;) {
        if (m_reportStarts && m_startPending) return WaitStatus::kRestarted;
        if (broken && !StartBlockArriving()) return WaitStatus::kProtocol;
        if (!broken) {
            Scan found = scan();
            if (found == Scan::kNotYet && frameEndMayBeCr && m_decoder.Holding()) found = TryHeldCr(scan);
            if (found == Scan::kFound) return WaitStatus::kAnswer;
            if (found == Scan::kCorrupt) {
                // The begin marker of a start block still arriving reads as
                // a broken line: its end decides.
                // A command's wait gives the rest of the block up to the
                // command's own deadline.
                if (!m_reportStarts || !StartBlockArriving()) return WaitStatus::kProtocol;
                broken = true;
                if (m_inCommand && m_deadlineUs > deadline) deadline = m_deadlineUs;
            }
        }
        uint64_t now = NowUs();
        if (now >= deadline) {
            if (broken) return WaitStatus::kProtocol;
            // The end of the wait decides a CR still held: nothing followed it.
            size_t before = m_in.size();
            m_decoder.Flush(&m_in);
            if (m_in.size() == before) return WaitStatus::kTimeout;
            WatchStarts();
            continue;
        }
        long n = m_pTransport->Read(buffer, sizeof buffer, deadline - now);
        if (n < 0) {
            m_lost = true;
            return WaitStatus::kLineLost;
        }
        if (n > 0) Receive(buffer, static_cast<size_t>(n));
    }
}

void Reader::Consume(size_t end) {
    m_pos = end;
    // Drops used text once 65536 characters have piled up. With m_pos at 70000, a watch position
    // of 70010 becomes 10 and one of 60000 becomes 0.
    if (m_pos >= kCompactAt) {
        m_in.erase(0, m_pos);
        m_watchFrom = m_watchFrom > m_pos ? m_watchFrom - m_pos : 0;
        m_pos = 0;
    }
}

Scan Reader::TakeText(const std::string& text) {
    size_t at = m_in.find(text, m_pos);
    if (at == std::string::npos) return Scan::kNotYet;
    // Text ahead of the match is skipped along with it.
    Consume(at + text.size());
    return Scan::kFound;
}

}  // namespace zz::pc
