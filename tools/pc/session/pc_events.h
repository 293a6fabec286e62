// What a conversation with a TV reports: the outcome of a command and the
// stream of events a session emits while it runs one. The transcript, the
// quiet output, the live view, logs and reports are renderings of these
// events; none of them is written by the session itself.
#ifndef ZUZUZIZEZAZ_PC_EVENTS_H
#define ZUZUZIZEZAZ_PC_EVENTS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace zz::pc {

// Exit status of a command (and of the client).
enum class Outcome : int {
    kOk = 0,                    // carried out
    kFailed = 1,                // the TV answered that it failed
    kProtocol = 2,              // an answer broke the protocol or its check
    kTimeout = 3,               // the line is there, an acknowledge or answer did not come in time
    kLineLost = 4,              // an open line went away: hang-up, end of file, a closed connection
    kOutOfLimits = 5,           // a value a step measured is outside its limits
    kUsage = 64,                // the command was not well formed
    kInputMissing = 66,         // a key image or sequence file does not exist or cannot be read
    kPortUnavailable = 69,      // the port cannot be opened or connected
    kDatabaseUnavailable = 75,  // the inventory's database cannot be reached or broke off
    kStopped = 128,             // a signal stopped the run (its exit status: 128 + the signal)
};

// Every outcome, one row each, with its name in lines and tables ("line
// lost"). What each means as an exit status is the command line's (its
// --help), its failure type in a test report the report's.
struct OutcomeRow {
    Outcome outcome;
    const char* name;
};
const std::vector<OutcomeRow>& Outcomes();
const char* OutcomeName(Outcome outcome);  // "?" for a number that is no outcome

// Why a command or a step ended as it did, where its outcome alone does not
// say: a restart is a protocol error whose verdict belongs to no TV, and it
// ends that TV's run.
enum class Reason {
    kNone,
    kTvRestarted,  // a start block came: the TV's command port started again (another TV, a power cycle)
};

enum class EventKind {
    kRequest,   // a request left for the TV; text: the request, printable ("at+wtest=37,5", "EE 05 03 00 00
                // F8")
    kConsole,   // bytes the TV's console sent, as they arrived; text: the raw bytes
    kAnswer,    // a piece of this command's answer, decoded; text: one printable line
    kVerified,  // a check of the answer passed; text: what was checked
    kLate,      // an answer of an earlier command that came late and was skipped; text: what it was
    kKeyProgress,  // key transfer lines acknowledged: done of total
    kReadBack,     // the read-back after a write or removal; outcome kOk when it showed what was expected
    kLineState,    // the line itself: checked, console mode found, lost, the TV restarted; text: what
    kStep,         // a sequence step has run (emitted by the runner); done: its number, total: the steps
    kVerdict,      // a command has ended; outcome and text: its answer or why it failed
    kInventory,    // an identity of the inventory changed state (emitted by the runner); text: the line
    kMeasured,     // a value a step measured (emitted by the runner); outcome kOk within its limits
};

struct Event {
    EventKind kind = EventKind::kAnswer;
    uint64_t timeUs = 0;  // the line's clock when it happened
    std::string text;
    Outcome outcome = Outcome::kOk;
    Reason reason = Reason::kNone;
    size_t done = 0;
    size_t total = 0;
};

}  // namespace zz::pc

#endif
