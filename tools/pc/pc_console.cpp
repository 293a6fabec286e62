#include "pc_console.h"

#include <string.h>

#include "pc_protocol.h"

namespace zz::pc {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
bool StartsWith(const std::string& line, const char* pLead) {
    return line.compare(0, strlen(pLead), pLead) == 0;
}

// A TV text line is short; a longer run without LF is not one of them.
constexpr size_t kMaxObservedLine = 256;
// Auto mode holds back at most this much while it has not decided; a line
// that never shows one of the TV's text lines gets the rest as it comes.
constexpr size_t kMaxHeld = 1 << 20;

}  // namespace

const char* ConsoleModeName(ConsoleMode mode) {
    switch (mode) {
        case ConsoleMode::kRaw:
            return "raw";
        case ConsoleMode::kCrLf:
            return "crlf";
        case ConsoleMode::kAuto:
            return "auto";
    }
    return "?";
}

bool ParseConsoleMode(const std::string& text, ConsoleMode* pMode) {
    for (ConsoleMode mode : {ConsoleMode::kRaw, ConsoleMode::kCrLf, ConsoleMode::kAuto}) {
        if (text == ConsoleModeName(mode)) {
            *pMode = mode;
            return true;
        }
    }
    return false;
}

std::string ConsoleFoundText(ConsoleMode mode, const std::string& line) {
    return std::string("console ") + ConsoleModeName(mode) + ": " +
           (mode == ConsoleMode::kCrLf ? "every LF arrives as CR LF, the added CR is dropped"
                                       : "LF arrives without an added CR") +
           ", seen on the line \"" + Printable(line) + "\"";
}

ConsoleDecoder::ConsoleDecoder(ConsoleMode mode) : m_mode(mode), m_watching(mode == ConsoleMode::kAuto) {}

void ConsoleDecoder::Decode(char c, std::string* pOut) {
    if (m_mode == ConsoleMode::kRaw) {
        *pOut += c;
        return;
    }
    if (m_pendingCr) {
        m_pendingCr = false;
        if (c == kLf) {
            *pOut += kLf;  // the CR was the console's
            return;
        }
        *pOut += kCr;
    }
    if (c == kCr) {
        m_pendingCr = true;
        return;
    }
    *pOut += c;
}

void ConsoleDecoder::Decide(ConsoleMode mode, std::string line) {
    m_mode = mode;
    m_line.clear();
    if (m_found) m_found(mode, line);
}

// Only LF decides anything. An LF with no CR before it cannot come from a
// console that adds CR. A CR LF ending one of the TV's own text lines (a
// marker, a status, a checksum or a "~~ " diagnostic line, which the TV
// writes with LF alone) can only come from one. Other CR LF lines prove
// nothing: the kernel's own messages end in CR LF on every console, and the
// TV's echo of a received CR may stand right before an LF. A line whose
// start came before the first LF seen may be the tail of a longer one; of
// those only a "~~ " line and the TV's "Input command : " echo of a line
// count, as no other text starts that way.
void ConsoleDecoder::Observe(char c) {
    if (c != kLf) {
        if (m_line.size() < kMaxObservedLine) m_line += c;
        return;
    }
    std::string line;
    line.swap(m_line);
    bool startKnown = m_lineStartKnown;
    m_lineStartKnown = true;
    if (line.empty() || line.back() != kCr) {
        Decide(ConsoleMode::kRaw, line);
        return;
    }
    line.pop_back();
    // The TV's echo of the last byte of a read, a CR, may stand in front.
    size_t text = line.find_first_not_of(kCr);
    line.erase(0, text == std::string::npos ? line.size() : text);
    bool anywhere = StartsWith(line, text::kDiagnosticLead) || StartsWith(line, text::kInputCommand);
    if ((startKnown || anywhere) && IsTvTextLine(line)) Decide(ConsoleMode::kCrLf, line);
}

// Once CR LF was recognised, an LF without CR before it still proves the
// console raw (a kernel message that broke into a TV line can look like
// CR LF at its end): bytes from there on are taken as they come.
void ConsoleDecoder::WatchCrLf(char c) {
    if (c == kLf && m_lastReceived != kCr) {
        m_pendingCr = false;
        Decide(ConsoleMode::kRaw, m_line);
    }
    if (c == kLf) {
        m_line.clear();
    } else if (m_line.size() < kMaxObservedLine) {
        m_line += c;
    }
}

void ConsoleDecoder::ReleaseUnambiguous(std::string* pOut, bool quiet) {
    // Bytes before the first CR LF decode the same in both modes; so does a
    // last CR with nothing behind it once the line has been quiet.
    size_t pair = m_held.find("\r\n");
    size_t keep = pair;
    if (keep == std::string::npos)
        keep = !quiet && !m_held.empty() && m_held.back() == kCr ? m_held.size() - 1 : m_held.size();
    pOut->append(m_held, 0, keep);
    m_held.erase(0, keep);
}

void ConsoleDecoder::Feed(const char* pBytes, size_t n, std::string* pOut) {
    for (size_t i = 0; i < n; ++i) {
        char c = pBytes[i];
        if (m_watching && m_mode == ConsoleMode::kCrLf) WatchCrLf(c);
        m_lastReceived = c;
        if (m_mode != ConsoleMode::kAuto) {
            Decode(c, pOut);
            continue;
        }
        m_held += c;
        Observe(c);
        if (m_mode != ConsoleMode::kAuto) {
            std::string held;
            held.swap(m_held);
            for (char h : held) Decode(h, pOut);
        }
    }
    if (m_mode == ConsoleMode::kAuto) ReleaseUnambiguous(pOut, false);
    if (m_held.size() > kMaxHeld) {
        pOut->append(m_held);
        m_held.clear();
    }
}

void ConsoleDecoder::Flush(std::string* pOut) {
    if (m_pendingCr) {
        m_pendingCr = false;
        *pOut += kCr;
    }
    if (m_mode == ConsoleMode::kAuto) ReleaseUnambiguous(pOut, true);
}

void ConsoleDecoder::Discard() {
    m_pendingCr = false;
    m_held.clear();
}

}  // namespace zz::pc
