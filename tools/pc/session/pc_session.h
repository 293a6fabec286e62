// One conversation with the TV over a line: every command of the console,
// sent and answered, with the answer found among the other console output
// and checked before it is believed.
#ifndef ZUZUZIZEZAZ_PC_SESSION_H
#define ZUZUZIZEZAZ_PC_SESSION_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "pc_console.h"
#include "pc_events.h"
#include "pc_hex.h"
#include "pc_identity.h"
#include "pc_key_chunks.h"
#include "pc_protocol.h"
#include "pc_reader.h"
#include "pc_transport.h"

namespace zz::pc {

// How far a command that carries something to the TV got: each stage
// takes in the ones before it. What of a key image, a MAC address or a
// serial number may have reached the TV follows from this, never from
// which events the exchange happened to emit.
enum class Reached {
    kNothing,       // nothing of the request left the PC
    kSent,          // the request left the PC, all of it or a part
    kAcknowledged,  // the TV acknowledged the request (a key's HEX lines go out only after this)
    kHandedOver,  // the TV reported that it took what was sent (a key: to its key store; set_mac: its answer)
    kReadBack,    // a read-back of what was written was made (its outcome says whether it showed it)
};

// What a command achieved. `answer` is a defined value, the same on every
// path: for an AT command (and set_mac) the block's lines between its
// markers and its status line, one per line joined by LF, without empty
// lines before or after them and without the markers ("KOK", "volume
// 30\nKOK"); for a factory command the decoded text of each answer frame,
// joined by LF; for read the identity (or error) lines as the TV printed
// them without line ends and trailing blanks; for the other commands the
// TV's line that confirmed them.
struct Result {
    Outcome outcome = Outcome::kOk;
    Reason reason = Reason::kNone;        // kTvRestarted: a start block came during the command
    std::string answer;                   // see above
    std::string error;                    // why the command did not succeed
    bool unverified = false;              // a write or removal whose read-back was skipped (verify off)
    Reached reached = Reached::kNothing;  // how far the command got, whatever its outcome
    // read: the lines as the TV printed them, to compare identities by;
    // `answer` shows them with ShownLine (no byte of a key image).
    std::vector<std::string> lines;
};

struct Timing {
    uint64_t ackUs = 3000000;      // acknowledge of a frame, a key line or a write command
    uint64_t answerUs = 10000000;  // answer after the acknowledge (or to a text command)
    uint64_t quietUs = 2500000;    // end of a series of answers sent one second apart
    uint64_t splitUs = 300000;     // the next piece of an answer split over frames
    unsigned baud = kDefaultBaud;  // for the wire time a key transfer is compared with
    // HEX lines a key transfer sends at once, within the 255 bytes the TV
    // takes in one chunk; 1: each line waits for the acknowledge of the one before.
    size_t hexBlock = kDefaultHexBlock;
};

// Seconds as the microseconds a Timing keeps.
inline uint64_t MicrosecondsOf(double seconds) { return static_cast<uint64_t>(seconds * 1e6); }
// The timing of a line: the seconds to wait for an answer and for an
// acknowledge, its baud rate and the HEX lines a key transfer sends at once.
inline Timing TimingOf(double answerSeconds, double ackSeconds, unsigned baud, size_t hexBlock) {
    Timing timing;
    timing.answerUs = MicrosecondsOf(answerSeconds);
    timing.ackUs = MicrosecondsOf(ackSeconds);
    timing.baud = baud;
    timing.hexBlock = hexBlock;
    return timing;
}

// What write-key achieved.
struct KeyTransferStats {
    size_t lines = 0;
    size_t hexChars = 0;  // every character sent, the CRs included
    size_t blocks = 0;    // writes of HEX lines
    size_t dataBytes = 0;
    uint64_t elapsedUs = 0;  // first line sent to last line acknowledged
    double WireSeconds(unsigned baud) const { return static_cast<double>(hexChars) * 10.0 / baud; }
};

class Session {
public:
    explicit Session(Transport* pTransport, Timing timing = Timing());
    // The reader's callbacks lead back to the session: a moved session
    // binds them to itself again.
    Session(Session&& other) noexcept;
    Session& operator=(Session&& other) noexcept;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Every event of the conversation, as it happens: the one way the
    // session tells anyone what it does (its transcript, the console's
    // bytes, a key transfer's progress, the notes on the line are all
    // renderings of these events, made above the session).
    void OnEvent(std::function<void(const Event&)> listener) { m_event = std::move(listener); }

    // Brings the TV's receive loop to an empty buffer, whatever an earlier
    // client left in it: an unfinished line, an unfinished frame or a key
    // transfer. The first command of a session and the first after a
    // timeout or an unknown answer does this on its own.
    Result CheckLine();
    // What the console does to the TV's line ends (default: recognised from
    // the TV's text lines); the listener hears what auto mode recognised.
    void SetConsoleMode(ConsoleMode mode, ConsoleDecoder::FoundListener onFound = nullptr);

    // "TYPE,SUBTYPE[,P...]": the text after "at+wtest=".
    Result At(const std::string& fields);
    Result Factory(uint8_t cmd, uint8_t idx, const std::vector<uint8_t>& values);
    Result WriteKey(const KeyKind& kind, const HexImage& image, KeyTransferStats* pStats = nullptr);
    Result SetMac(const std::string& mac);
    Result Read(const KeyKind& kind);
    Result Delete(const KeyKind& kind);
    Result LogLevel(int level);
    Result LogTarget(const std::string& target);
    // Waits for the start marker block the TV sends when its command port starts.
    Result WaitStart();
    // The TV's start was seen already (a station found its start block): a
    // start block from now on is a restart, in the first line check too.
    // Until then, one that came before the first command is the TV's start.
    void TvStarted();
    // Sends the stop byte, which ends the TV's command port.
    Result Stop();

    // Whether write-key and delete prove their effect by reading back (on
    // by default); off, they succeed on the TV's word and say "unverified".
    void SetVerify(bool verify) { m_verify = verify; }
    bool verify() const { return m_verify; }
    // Asked between the lines of a key transfer: true leaves the transfer
    // there, as the TV allows, and the write fails as stopped. Empty: every
    // transfer runs to its end.
    void SetStopRequested(std::function<bool()> stopRequested) { m_stopRequested = std::move(stopRequested); }

    const Timing& timing() const { return m_timing; }

private:
    // The identity lines a read-back found, and whether the reader showed
    // the key file missing or empty instead.
    struct ReadBack {
        std::vector<std::string> lines;
        bool absent = false;
    };

    // Points the reader's console and console-mode callbacks at this session.
    void Bind();
    void Emit(EventKind kind, const std::string& text = std::string(), Outcome outcome = Outcome::kOk,
              size_t done = 0, size_t total = 0, Reason reason = Reason::kNone);
    // The command ends because the TV restarted: reports the start block
    // the reader saw (once a command; Finish takes it).
    Result Restarted();
    // Ends a public command: reports its verdict and keeps the line state.
    Result Finish(Result result);
    // The command under way got as far as `stage` (never back).
    void Reach(Reached stage) {
        if (stage > m_reached) m_reached = stage;
    }

    // The line check and stale input (pc_session_line.cpp).
    // Before a command is sent: checks the line unless it is known to be
    // clear, drops what the TV sent before this command (a late answer of
    // an earlier one must not be taken for this one's) and starts the
    // command's overall deadline.
    Result Begin(uint64_t budgetUs);
    Result CheckLineExchange();
    void DiscardStale();
    // Reports the answers found in [from, to) as late ones of earlier commands.
    void NoteLate(size_t from, size_t to);
    // Finds, at or after `from`, the TV's echo "Input command : LINE" of a
    // line that ends with `tail`; sets the offsets of the echo and past it.
    bool FindEcho(size_t from, const std::string& tail, bool whole, size_t* pBegin, size_t* pEnd) const;
    // Sends probes until the TV echoes one, within `budgetUs`: everything
    // the TV printed for earlier lines stands in front of that echo, and
    // goes to `pBefore` (if given) before the echo is used up.
    WaitStatus Probe(size_t from, uint64_t budgetUs, int* pProbes, size_t* pEchoBegin,
                     std::string* pBefore = nullptr);
    // Ends a key transfer the TV may still hold open after a failure.
    void LeaveTransfer();

    Result Fail(Outcome outcome, const std::string& error);
    // The result of a wait that did not find its answer (not for kAnswer).
    Result WaitFailed(WaitStatus status, Outcome onTimeout, const std::string& timeoutError,
                      const std::string& protocolError);
    Result SendTextCommand(const std::string& line, uint64_t budgetUs);

    // The exchanges, one per command family, each in its own file.
    Result AtExchange(const std::string& fields);
    // Awaits the answer block of the text command whose announcement is
    // `announcement` (and, for an AT line, whose echo is `echo`): blocks
    // ahead of it belong to earlier commands.
    Result AwaitBlock(const std::string& echo, const std::string& announcement, AnswerBlock* pBlock);
    Result FactoryExchange(uint8_t cmd, uint8_t idx, const std::vector<uint8_t>& values);
    Result AwaitFactoryAnswers(const std::vector<uint8_t>& frame, uint8_t cmd, uint8_t idx,
                               const std::vector<uint8_t>& values);
    // Awaits a sent frame's acknowledge, with the TV's report of the frame
    // it received; answer frames ahead of it are late ones, reported.
    WaitStatus AwaitFrameAck(const std::vector<uint8_t>& frame, std::string* pError);
    // Awaits the answer frames an acknowledged frame's command sends.
    Result AwaitAnswerFrames(const FactoryAnswers& expect, std::string* pError);
    // Awaits one answer frame (with the pieces of a split answer).
    WaitStatus AwaitAnswer(uint64_t timeoutUs, AnswerFrame* pAnswer, std::string* pError);
    Result WriteKeyExchange(const KeyKind& kind, const HexImage& image, KeyTransferStats* pStats);
    // Sends the write command and awaits its acknowledge.
    Result StartKeyTransfer(const KeyKind& kind, const HexImage& image);
    // Sends the lines of a started key transfer and awaits its end.
    Result TransferKeyLines(const KeyKind& kind, const HexImage& image, KeyTransferStats* pStats);
    // What the TV reported at a key transfer's end: the size it converted
    // (`sized`), its key store's refusal, a HEX line it refused, the end
    // of the transfer seen.
    struct TransferEnd {
        std::string sizeLine, refusal;
        unsigned long size = 0;
        bool ending = false, sized = false, refused = false;
    };
    WaitStatus AwaitTransferEnd(size_t dataBytes, TransferEnd* pEnd);
    // The transfer's result from what the TV reported at its end.
    Result TransferEndResult(WaitStatus wait, const TransferEnd& end, size_t dataBytes);
    // The lines of a started transfer in blocks of `timing.hexBlock`, each
    // sent once every line before it is accounted for; a TV that misbehaves
    // with blocks gets the transfer again, line by line (pc_exchange_key_lines.cpp).
    Result SendKeyLines(const KeyKind& kind, const HexImage& image, KeyTransferStats* pStats);
    // One pass over the lines in blocks of at most `blockLines`; sets
    // *pByLine when the TV misbehaved with blocks and the transfer is to
    // be sent again line by line.
    Result SendKeyBlocks(const HexImage& image, size_t blockLines, KeyTransferStats* pStats, bool* pByLine);
    // Reads the kind's identity back after a write or removal: the reader's
    // lines up to the echo of a probe sent behind the read.
    Result ReadBackIdentity(const KeyKind& kind, size_t wanted, ReadBack* pReadBack);
    Result VerifyWritten(const KeyKind& kind, const HexImage& image, Result stored);
    Result ReadExchange(const KeyKind& kind);
    Result DeleteExchange(const KeyKind& kind);
    Result LogLevelExchange(int level);
    Result LogTargetExchange(const std::string& target);
    Result SetMacExchange(const std::string& mac);
    Result WaitStartExchange();
    Result StopExchange();

    Reader m_reader;
    Timing m_timing;
    bool m_verify = true;
    std::function<bool()> m_stopRequested;
    bool m_lineClear = false;               // the TV's receive buffer is known to be empty
    bool m_started = false;                 // the TV's start is behind: a start block now is a restart
    bool m_restartNoted = false;            // this command has reported the restart
    Reached m_reached = Reached::kNothing;  // of the command under way
    unsigned m_probe;                       // number of the last line check probe
    ConsoleDecoder::FoundListener m_onFound;
    ConsoleShield m_shield;  // the console's bytes as the events show them
    std::function<void(const Event&)> m_event;
};

// Checks "TYPE,SUBTYPE[,P...]": decimal type and subtype (may be negative),
// up to sixteen unsigned decimal parameters, each within the range the TV
// converts it into (type and subtype 32-bit signed, parameters 64-bit
// signed); a value the TV's conversion would wrap is refused. What is
// wrong is in `*pError`; a missing subtype is told apart, for callers that
// name the form in which they take the fields.
enum class AtFields { kValid, kNoSubtype, kMalformed };
AtFields CheckAtFields(const std::string& fields, std::string* pError);

// Checks a MAC address text: six pairs of hexadecimal digits separated by
// ':' (00:1A:2B:00:00:00), the one form set_mac sends; anything else is a
// usage error, found before anything is sent.
bool ValidMacText(const std::string& mac, std::string* pError);

}  // namespace zz::pc

#endif
