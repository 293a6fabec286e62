#include "pc_reader.h"

#include <string.h>

namespace zz::pc {

namespace {

constexpr size_t kCompactAt = 1 << 16;
// The status line and end marker of a start block, as the stream holds them.
const char kStartBlockTail[] = "\nKSTART\n%KS%\n";

}  // namespace

bool Reader::Send(const std::string& bytes) {
    if (m_inCommand) m_sent += bytes;
    if (m_pTransport->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) return true;
    m_lost = true;
    return false;
}

void Reader::StartCommand(uint64_t budgetUs) {
    m_inCommand = true;
    m_sent.clear();
    m_deadlineUs = NowUs() + budgetUs;
    m_watchFrom = m_pos;
}

void Reader::EndCommand() { m_inCommand = false; }

void Reader::Receive(const uint8_t* pBytes, size_t n) {
    const char* pText = reinterpret_cast<const char*>(pBytes);
    if (m_console) m_console(pText, n);
    m_decoder.Feed(pText, n, &m_in);
    std::vector<std::string> removed = m_decoder.TakeRemoved();
    if (!removed.empty() && m_ansiRemoved) m_ansiRemoved(removed);
}

bool Reader::Drain() {
    uint8_t buffer[4096];
    for (;;) {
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

// A start block with its checksum line, anywhere from the watch position
// on: the TV's command port started again while a command ran.
bool Reader::StartBlockSeen() {
    if (!m_inCommand) return false;
    size_t at = m_in.find(kStartBlockTail, m_watchFrom);
    if (at == std::string::npos) return false;
    size_t checksumEnd = m_in.find('\n', at + sizeof kStartBlockTail - 1);
    if (checksumEnd == std::string::npos) return false;
    m_watchFrom = checksumEnd + 1;
    Consume(m_watchFrom > m_pos ? m_watchFrom : m_pos);
    return true;
}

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
    for (;;) {
        Scan found = scan();
        if (found == Scan::kNotYet && frameEndMayBeCr && m_decoder.Holding()) found = TryHeldCr(scan);
        if (found == Scan::kFound) return WaitStatus::kAnswer;
        if (found == Scan::kCorrupt) return WaitStatus::kProtocol;
        if (StartBlockSeen()) return WaitStatus::kRestarted;
        uint64_t now = NowUs();
        if (now >= deadline) {
            // The end of the wait decides a CR still held: nothing followed it.
            size_t before = m_in.size();
            m_decoder.Flush(&m_in);
            if (m_in.size() == before) return WaitStatus::kTimeout;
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
    if (m_pos >= kCompactAt) {
        m_in.erase(0, m_pos);
        m_watchFrom = m_watchFrom > m_pos ? m_watchFrom - m_pos : 0;
        m_pos = 0;
    }
}

Scan Reader::TakeText(const std::string& text) {
    size_t at = m_in.find(text, m_pos);
    if (at == std::string::npos) return Scan::kNotYet;
    Consume(at + text.size());
    return Scan::kFound;
}

}  // namespace zz::pc
