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
};

}  // namespace zz::pc

#endif
