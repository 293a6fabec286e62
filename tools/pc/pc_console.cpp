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

constexpr char kEsc = '\x1b';
constexpr char kCsi = '[';
// A control sequence longer than this is taken for text.
constexpr size_t kMaxSequence = 32;

bool IsParameterByte(char c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediateByte(char c) { return c >= 0x20 && c <= 0x2F; }
bool IsFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }

// Whether `sequence` (ESC, then what came) followed by `c` still can be, or
// with `c` is, a control sequence: 1 continues it, 2 ends it, 0 breaks it.
int ContinueSequence(const std::string& sequence, char c) {
    if (sequence.size() == 1) return c == kCsi ? 1 : 0;
    if (sequence.size() >= kMaxSequence) return 0;
    if (IsParameterByte(c)) return IsIntermediateByte(sequence.back()) ? 0 : 1;
    if (IsIntermediateByte(c)) return 1;
    return IsFinalByte(c) ? 2 : 0;
}

}  // namespace

namespace {

// Reads the control sequence whose ESC stands at `at`: its end, or 0 when
// the bytes there are none (*pArriving: the text ends inside one).
size_t SequenceEnd(const std::string& text, size_t at, bool* pArriving) {
    std::string sequence(1, kEsc);
    int state = 1;
    size_t j = at + 1;
    for (; j < text.size() && state == 1; ++j) {
        state = ContinueSequence(sequence, text[j]);
        sequence += text[j];
    }
    *pArriving = state == 1;
    return state == 2 ? j : 0;
}

}  // namespace

std::string WithoutAnsi(const std::string& text) {
    std::string out;
    bool arriving = false;
    for (size_t i = 0; i < text.size(); ++i) {
        size_t end = text[i] == kEsc ? SequenceEnd(text, i, &arriving) : 0;
        if (end != 0) {
            i = end - 1;
            continue;
        }
        out += text[i];
    }
    return out;
}

size_t LeadingAnsi(const std::string& text, bool* pArriving) {
    *pArriving = false;
    size_t i = 0;
    while (i < text.size() && text[i] == kEsc) {
        size_t end = SequenceEnd(text, i, pArriving);
        if (end == 0) break;
        i = end;
    }
    return i;
}

void AnsiFilter::Feed(const std::string& bytes, std::string* pOut) {
    for (char c : bytes) Take(c, pOut);
}

void AnsiFilter::Take(char c, std::string* pOut) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (m_frameLeft > 0) {
        --m_frameLeft;
        *pOut += c;
        return;
    }
    if (!m_header.empty()) {
        // FF, a status, a length and its complement: then the rest of the
        // frame (length plus one bytes in all) passes as it is.
        bool fits = m_header.size() == 1   ? byte <= kStatusAck
                    : m_header.size() == 2 ? byte >= kFrameHeaderBytes
                                           : byte == static_cast<uint8_t>(~static_cast<uint8_t>(m_header[2]));
        if (fits) {
            m_header += c;
            *pOut += c;
            if (m_header.size() == kFrameHeaderBytes) {
                m_frameLeft = static_cast<uint8_t>(m_header[2]) + 1u - kFrameHeaderBytes;
                m_header.clear();
            }
            return;
        }
        m_header.clear();
    }
    if (!m_sequence.empty()) {
        int state = ContinueSequence(m_sequence, c);
        if (state == 1) {
            m_sequence += c;
            return;
        }
        if (state == 2) {
            m_removed.push_back(m_sequence + c);
            m_sequence.clear();
            return;
        }
        *pOut += m_sequence;
        m_sequence.clear();
    }
    if (c == kEsc) {
        m_sequence = c;
        return;
    }
    if (byte == kAnswerStart) m_header = c;
    *pOut += c;
}

std::vector<std::string> AnsiFilter::TakeRemoved() {
    std::vector<std::string> removed;
    removed.swap(m_removed);
    return removed;
}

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
    line = WithoutAnsi(line);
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

void ConsoleDecoder::Feed(const char* pBytes, size_t n, std::string* pText) {
    std::string decoded;
    std::string* pOut = &decoded;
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
    m_ansi.Feed(decoded, pText);
}

void ConsoleDecoder::Flush(std::string* pText) {
    std::string decoded;
    if (m_pendingCr) {
        m_pendingCr = false;
        decoded += kCr;
    }
    if (m_mode == ConsoleMode::kAuto) ReleaseUnambiguous(&decoded, true);
    m_ansi.Feed(decoded, pText);
}

void ConsoleDecoder::Discard() {
    m_pendingCr = false;
    m_held.clear();
    m_ansi.Discard();
}

}  // namespace zz::pc
