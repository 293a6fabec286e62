// What the TV sent, as one stream, and the waits on it. Every byte read
// from the line passes the console decoder into the stream; a wait returns
// what happened as a typed status instead of a text, so every exchange
// tells a lost line from a timeout, a broken answer and a TV that restarted.
#ifndef ZUZUZIZEZAZ_PC_READER_H
#define ZUZUZIZEZAZ_PC_READER_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "pc_console.h"
#include "pc_protocol.h"
#include "pc_transport.h"

namespace zz::pc {

enum class WaitStatus {
    kAnswer,     // the scan found what it looked for
    kTimeout,    // the time ran out (the wait's own or the command's deadline)
    kLineLost,   // the line failed or closed
    kProtocol,   // the scan found it broken (a check byte, a checksum, a report that differs)
    kRestarted,  // a start block came: the TV's command port started again
};

// A start block the reader saw in the stream.
struct StartSeen {
    bool intact = false;    // its checksum line fits the block
    unsigned computed = 0;  // the block's checksum as computed
};

class Reader {
public:
    using ConsoleListener = std::function<void(const char*, size_t)>;

    explicit Reader(Transport* pTransport) : m_pTransport(pTransport) {}

    void SetDecoder(ConsoleDecoder decoder) { m_decoder = std::move(decoder); }
    void OnFound(ConsoleDecoder::FoundListener listener) { m_decoder.OnFound(std::move(listener)); }
    // Hears the ANSI control sequences the decoder took out of the text,
    // once for each piece of input that held any.
    void OnAnsiRemoved(std::function<void(const std::vector<std::string>&)> listener) {
        m_ansiRemoved = std::move(listener);
    }
    // Hears every byte as it arrived, before decoding.
    void OnConsole(ConsoleListener listener) { m_console = std::move(listener); }

    uint64_t NowUs() { return m_pTransport->NowUs(); }
    const Transport& transport() const { return *m_pTransport; }

    // Sends all bytes; false (and the line counts as lost) when that fails.
    bool Send(const std::string& bytes);
    // What the current command has sent so far: the TV echoes the last
    // byte of each of its reads, so pieces of it stand among its output.
    const std::string& sent() const { return m_sent; }
    // Whether the line failed since the last ClearLost: a stream given
    // from outside may work again, so every command starts afresh.
    bool lost() const { return m_lost; }
    void ClearLost() { m_lost = false; }

    // A command starts: it has `budgetUs` in all, whatever its waits ask.
    void StartCommand(uint64_t budgetUs);
    // No command runs (line checks, stale input): waits have only their own time.
    void EndCommand();

    // Every start block that comes is kept until taken, whatever runs at
    // that moment (a command, a line check, stale input being dropped).
    // Once reported, a wait ends with kRestarted as soon as one is kept.
    void ReportStarts() { m_reportStarts = true; }
    bool StartPending() const { return m_startPending; }
    // Takes the start block kept; false when none came.
    bool TakeStart(StartSeen* pSeen = nullptr);

    // Reads until `scan` reports something, the time is up or the line is
    // lost. With `frameEndMayBeCr`, a CR the decoder holds (it may be the
    // first half of an added CR LF) is tried as the TV's own: a frame that
    // is good with it cannot be good with an LF in its place.
    WaitStatus Await(const std::function<Scan()>& scan, uint64_t timeoutUs, bool frameEndMayBeCr = false);
    // Takes what already arrived, without waiting; false when the line is lost.
    bool Drain();
    // Drops the whole stream and what the decoder holds.
    void Clear();

    const std::string& in() const { return m_in; }
    size_t pos() const { return m_pos; }
    // The current command has used the stream up to `end`.
    void Consume(size_t end);
    // Finds `text` in what the command has not used and uses it up.
    Scan TakeText(const std::string& text);

private:
    void Receive(const uint8_t* pBytes, size_t n);
    // Looks for a complete start block in what came since the last look.
    void WatchStarts();
    // Whether the stream ends in the beginning of a start block: a scan
    // that found its begin marker broken may be looking at one.
    bool StartBlockArriving() const;
    Scan TryHeldCr(const std::function<Scan()>& scan);

    Transport* m_pTransport;
    ConsoleDecoder m_decoder;
    ConsoleListener m_console;
    std::string m_in;  // the TV's bytes, received and not yet dropped
    size_t m_pos = 0;  // start of what the current command has not used
    bool m_lost = false;
    bool m_inCommand = false;
    std::string m_sent;
    uint64_t m_deadlineUs = 0;
    size_t m_watchFrom = 0;  // start blocks are looked for from here on
    bool m_reportStarts = false;
    bool m_startPending = false;
    StartSeen m_start;
    std::function<void(const std::vector<std::string>&)> m_ansiRemoved;
};

}  // namespace zz::pc

#endif
