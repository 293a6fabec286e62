// Production sequences: a script of steps, one a line, each a client
// command with the answer it must give; run in order with a pass or fail
// per step and a JUnit XML report for a test lab's CI.
//
// Script lines:
//   # a comment (so are empty lines)
//   COMMAND [ARGS...]                  passes when the command succeeds
//   COMMAND [ARGS...] => TEXT          ... and its answer contains TEXT
//   COMMAND [ARGS...] =>! [TEXT]       passes when the TV answers failure (its answer or
//                                      the refusal's text containing TEXT)
//   COMMAND [ARGS...] => TEXT {NAME:dec in LO..HI} ...
//                                      ... and the values it names within their limits (pc_measure.h)
// COMMAND is any client command but run ("factory 03 00 00", "at 37,5",
// "write-key hc2 key.hex"); arguments may be put in double quotes.
#ifndef ZUZUZIZEZAZ_PC_SCRIPT_H
#define ZUZUZIZEZAZ_PC_SCRIPT_H

#include <stddef.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc_measure.h"
#include "pc_session.h"

namespace zz::pc {

struct Step {
    size_t lineNumber = 0;
    std::string command;  // the command part of the line, as written
    std::vector<std::string> args;
    bool hasExpectation = false;
    bool expectFailure = false;
    std::string expected;
    std::shared_ptr<const Expectation> measures;  // the values `expected` names, if any
};

// Splits a script into steps; false with the line and reason of the first error.
bool ParseScript(const std::string& content, std::vector<Step>* pSteps, std::string* pError);

// What a sequence's check knows of the run it is for.
struct ScriptCheck {
    std::string baseDir;         // relative key image names are taken from here
    bool haveInventory = false;  // the run has an inventory
    bool haveVault = false;      // and the vault key its key images are sealed under
};

// What a run can lack that an inventory step takes.
enum class RunNeed { kNone, kInventory, kVaultKey };
// The lack in the sequence's own words: "no inventory was given", ...; how
// a run is given it is for whoever starts the run to say.
const char* RunNeedText(RunNeed need);

// A problem of a sequence, found before anything is sent.
struct ScriptProblem {
    size_t lineNumber = 0;          // 0: the sequence as a whole
    std::string text;               // "at: a subtype is needed: ...", "unknown command 'bogus'"
    bool missingFile = false;       // a file the step reads cannot be read
    std::string command;            // the line's command part as written
    RunNeed need = RunNeed::kNone;  // what the run lacks that the step takes (`text` names the step's want)
};
// A problem's whole text: `text`, then what the run lacks, if anything.
std::string ProblemText(const ScriptProblem& problem);

// Checks a whole sequence before anything is sent: every line's syntax,
// every step's command and arguments (parsed as the step will be), every
// key image (readable, well-formed, of a size the TV holds) and every
// inventory reference against `check`. The good steps go to `*pSteps`;
// the problems come in line order, all of them; a sequence without steps
// is one ("no steps"). Empty when it can run.
std::vector<ScriptProblem> CheckScript(const std::string& content, const ScriptCheck& check,
                                       std::vector<Step>* pSteps);

// "production.seq:12: TEXT" (without the number for the whole sequence).
std::string ProblemLine(const std::string& name, const ScriptProblem& problem);

// kOk without problems, kInputMissing when each is a file that cannot be
// read, kUsage otherwise.
Outcome ProblemsOutcome(const std::vector<ScriptProblem>& problems);

struct StepReport {
    Step step;
    Result result;
    bool passed = false;
    bool unverified = false;  // passed on the TV's word: its read-back was switched off
    bool skipped = false;
    double seconds = 0;
    std::string reason;                     // why it failed
    std::string transcript;                 // requests and answers of the step
    std::vector<Measurement> measurements;  // the values it measured, in the order written
    // kOutOfLimits: a value outside its limits; kProtocol: a value not in the answer.
    Outcome measureOutcome = Outcome::kOk;

    bool Failed() const { return !passed && !skipped; }
    // What the step's failure makes of the run: its measurement's outcome
    // when a value failed it, kFailed when the TV answered (not as
    // expected), else the outcome of the exchange (timeout, line lost, ...);
    // kOk for a step that passed or was skipped.
    Outcome FailureOutcome() const;
};

// How a run's steps ended.
struct StepCounts {
    size_t passed = 0, failed = 0, skipped = 0;
    size_t unverified = 0;  // of the passed steps
};

// An identity of the inventory the run dealt with.
struct RunIdentity {
    std::string kind;   // cip, hc2, dip, wdv, nfx, pvr, mac, serial
    std::string id;     // the inventory's id
    std::string state;  // its state when the run ended: free, reserved, written, consumed, in_doubt
    std::string role;   // "given" (this run), "already" (the TV held it before), "replaced"
};

// The record of one TV's run: its steps, and what they make of it. The
// counts, the outcome, the first failure and whether the run passed are
// derived from the steps here and nowhere else; the table, JUnit, the TV
// record, the board and the page render them.
struct RunReport {
    std::string name;
    std::vector<StepReport> steps;
    double seconds = 0;
    std::vector<RunIdentity> identities;
    std::vector<std::string> reported;  // identity lines the TV reported (read-backs), in order
    std::string runId;                  // the reservation's run id
    std::string startedAt, endedAt;     // UTC, ISO 8601 with Z
    std::string recordId;               // set by the TV records code once the record is stored

    StepCounts Counts() const;
    // The first step that failed; null when none did.
    const StepReport* FirstFailed() const;
    // The first failed step's FailureOutcome; kOk when none failed.
    Outcome RunOutcome() const;
    // No step failed.
    bool Passed() const { return RunOutcome() == Outcome::kOk; }
};

// A run in which the step at `failed` fails with `outcome` and `error` and
// every other step is skipped for `skipReason`, nothing sent (a sequence
// that cannot run as given, a line that did not open). `onEvent` sees the
// failed step's kStep event, `onStep` every step (either may be empty).
RunReport FailedAtStep(const std::vector<Step>& steps, const std::string& name, size_t failed,
                       Outcome outcome, const std::string& error, const std::string& skipReason,
                       const std::function<void(const Event&)>& onEvent,
                       const std::function<void(const StepReport&)>& onStep);

// A step whose identity the inventory hands out: "write-key KIND
// @inventory", "set-mac @inventory" or "factory 55 01 @serial".
struct InventoryStep {
    enum Kind { kNone, kKey, kMac, kSerial };
    Kind kind = kNone;
    std::string keyKind;  // of a key step
};
InventoryStep InventoryStepOf(const Step& step);
// Whether any of a step's arguments refers to the inventory (@inventory,
// @serial), in its place or not.
bool NamesInventory(const Step& step);

// Why a sequence cannot run as given: a step takes an identity from the
// inventory but there is none (`haveInventory`), or a key step and no vault
// key; empty when it can. Checked before anything is sent.
std::string InventoryUsage(const std::vector<Step>& steps, bool haveInventory, bool haveVault);
// The same for one step, without its line: what the step takes that the
// run lacks (that lack in `*pNeed`), or that it names the inventory out of
// place; empty when it can run.
std::string StepInventoryUsage(const Step& step, bool haveInventory, bool haveVault, RunNeed* pNeed);

// Runs the steps that take their identity from an inventory, for one TV's
// run: what it does with an identity follows from the results of the
// session's commands (how far each got). `note` puts a line into the TV's
// transcript and log.
class Provisioner {
public:
    virtual ~Provisioner() = default;
    virtual Result Run(Session* pSession, const InventoryStep& step,
                       const std::function<void(const std::string&)>& note) = 0;
    // Once the run has ended: what it did with the inventory's identities.
    virtual void End(RunReport* /*pRun*/) {}
};

// How the transcript shows an event: a request ("> at+wtest=37,5"), an
// answer ("< KOK"), a check or a read-back are lines of the transcript;
// late answers, the line's state and each key line the TV took ("<HEX
// line 17 of 257>", never its bytes) are notes (for -v and logs); an
// inventory identity's change of state is a transcript line; the rest
// (console bytes, steps, verdicts) have renderings of their own.
enum class EventLine { kNone, kTranscript, kNote };
EventLine RenderEvent(const Event& event, std::string* pLine);

// Checks, before anything is sent, that every file the steps read (key
// images, relative to `baseDir`) can be read; false with the step's index
// and the reason of the first that cannot.
bool CheckStepInputs(const std::vector<Step>& steps, const std::string& baseDir, size_t* pStep,
                     std::string* pError);

// Ends a run early. `requested` (may be empty) is asked before each step:
// when it says so, that step fails as not run with `outcome` ("not run: "
// and `reason`) and the rest are skipped with the same words, so the run
// does not pass. With `endsKeyTransfers`, it is also asked between the lines
// of a key transfer, which is then left as the TV allows and fails as
// stopped; otherwise the step under way runs to its end.
struct RunHalt {
    std::function<bool()> requested;
    std::string reason = "the station stopped before this step";
    Outcome outcome = Outcome::kFailed;
    bool endsKeyTransfers = false;
};
// A run stopped by a signal: the key transfer under way ends there.
RunHalt SignalHalt(std::function<bool()> requested);

// Runs the steps in order. After a failed step the rest are skipped unless
// `keepGoing`. A sequence whose key files cannot all be read sends nothing:
// the step naming the first such file fails with kInputMissing, the others
// are skipped. `onEvent` sees every event of the session as it happens and
// a kStep event for each step that ran (done: how many have run, total: the
// steps); `onStep` each step when it has run or was skipped (either may be
// empty).
// Inventory steps go to `pProvisioner`; without one they fail as usage
// errors. `halt` may end the run early.
RunReport RunScript(Session* pSession, const std::vector<Step>& steps, const std::string& name,
                    const std::string& baseDir, bool keepGoing,
                    const std::function<void(const Event&)>& onEvent,
                    const std::function<void(const StepReport&)>& onStep, Provisioner* pProvisioner = nullptr,
                    const RunHalt& halt = RunHalt());

// The report of a sequence its check refused (for its JUnit report): every
// line with a problem fails with it, every good step is skipped; nothing
// was sent. Its outcome is its first problem's.
RunReport RefusedReport(const std::vector<Step>& steps, const std::vector<ScriptProblem>& problems,
                        const std::string& name);

// The time now in UTC, ISO 8601 with Z ("2026-12-25T10:00:00Z").
std::string UtcNow();

// The kStep event of a step that ran with `outcome`: the `done`th of `total`.
Event StepEvent(const StepReport& report, Outcome outcome, size_t done, size_t total);

// One line for a step: "PASS  3  factory 03 00 00  (0.51 s)  M mode enable";
// without the time when not `timed` (the same bytes for the same answers).
std::string StepLine(const StepReport& report, bool timed = true);
std::string SummaryLine(const RunReport& report, bool timed = true);

}  // namespace zz::pc

#endif
