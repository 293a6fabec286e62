// What the TV's console does to the bytes the TV writes. A console left at
// the kernel's output defaults (OPOST and ONLCR) sends every LF as CR LF and
// changes nothing else, so the TV's own bytes come back exactly by dropping
// the one CR directly before each LF. The decoder does that, or nothing, or
// (auto) first recognises from the TV's own text lines which it is.
#ifndef ZUZUZIZEZAZ_PC_CONSOLE_H
#define ZUZUZIZEZAZ_PC_CONSOLE_H

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

namespace zz::pc {

enum class ConsoleMode {
    kRaw,   // bytes arrive as the TV wrote them
    kCrLf,  // every LF the TV wrote arrives as CR LF
    kAuto,  // recognise which of the two from the TV's text lines
};

// "raw", "crlf", "auto".
const char* ConsoleModeName(ConsoleMode mode);
bool ParseConsoleMode(const std::string& text, ConsoleMode* pMode);

// What auto mode found, for people: "console crlf: ..., seen on the line ...".
std::string ConsoleFoundText(ConsoleMode mode, const std::string& line);

// `text` without its complete ANSI control sequences (ESC [ parameter bytes,
// intermediate bytes, a final byte): a terminal's colours and cursor moves,
// which the TV's console writes among its text (the factory-mode suite's
// trace lines end with a colour reset that stands before the TV's next line).
std::string WithoutAnsi(const std::string& text);
// The length of the complete ANSI control sequences `text` starts with;
// *pArriving tells whether the bytes behind them may still become another.
size_t LeadingAnsi(const std::string& text, bool* pArriving);

// Takes ANSI control sequences out of the TV's console text as it comes,
// wherever they stand, and leaves the bytes of an answer frame (FF, status,
// length, its complement, ...) untouched. A sequence still arriving is held
// until its final byte; a byte that cannot continue it lets the bytes pass
// as they came.
class AnsiFilter {
public:
    void Feed(const std::string& bytes, std::string* pOut);
    void Discard() { m_sequence.clear(); }
    // The sequences taken out since the last call.
    std::vector<std::string> TakeRemoved();

private:
    void Take(char c, std::string* pOut);

    std::string m_sequence;  // an escape sequence being received
    std::string m_header;    // the header of what may be an answer frame
    size_t m_frameLeft = 0;  // bytes of an answer frame still to pass
    std::vector<std::string> m_removed;
};

class ConsoleDecoder {
public:
    // Told when auto mode has recognised the console (and again if a later
    // line disproves CR LF): the mode found and the line (as received,
    // without its line end) that showed it.
    using FoundListener = std::function<void(ConsoleMode, const std::string&)>;

    explicit ConsoleDecoder(ConsoleMode mode = ConsoleMode::kAuto);
    void OnFound(FoundListener listener) { m_found = std::move(listener); }

    // Takes bytes as they arrived and appends the TV's bytes to *pOut. A CR
    // that may be the first half of an added CR LF, and (in auto mode, not
    // yet recognised) everything from a CR LF on, is held back.
    void Feed(const char* pBytes, size_t n, std::string* pOut);
    // The wait for an answer has ended: a CR still held back has no LF
    // behind it, so it is the TV's own. Nothing else releases a held CR,
    // however long the byte behind it takes (a network port may put tens
    // of milliseconds between a CR and its LF).
    void Flush(std::string* pOut);
    bool Holding() const { return m_pendingCr || !m_held.empty(); }
    // Forgets bytes held back (stale input is being dropped); what was
    // recognised stays.
    void Discard();

    // kRaw or kCrLf once known; kAuto while auto mode has not decided.
    ConsoleMode Mode() const { return m_mode; }
    // The ANSI control sequences taken out of the output since the last call.
    std::vector<std::string> TakeRemoved() { return m_ansi.TakeRemoved(); }

private:
    void Decode(char c, std::string* pOut);
    void Observe(char c);
    void WatchCrLf(char c);
    void Decide(ConsoleMode mode, std::string line);
    void ReleaseUnambiguous(std::string* pOut, bool quiet);

    ConsoleMode m_mode;
    bool m_pendingCr = false;  // crlf: a CR waits for the next byte
    std::string m_held;        // auto, undecided: bytes as received
    std::string m_line;        // auto, undecided: the line being received
    bool m_lineStartKnown = false;
    bool m_watching;  // auto: a recognised CR LF may still be disproved
    char m_lastReceived = 0;
    FoundListener m_found;
    AnsiFilter m_ansi;  // the last stage: what the console's bytes decoded to
};

}  // namespace zz::pc

#endif
