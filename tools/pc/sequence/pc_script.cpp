/*
 * Turns the text of a sequence into steps, checks them without sending anything, runs them on a
 * session and renders the reports. ParseScript and CheckScript share one line parser; the first
 * stops at the first malformed line, the second goes on and collects problems. RunScript refuses
 * the whole sequence when an input file cannot be read or an identity has no source, then hands
 * each step in order to a StepRunner, which executes, measures and judges it and decides whether
 * the rest runs. Session events pass through the runner into the current step's transcript.
 */
#include "pc_script.h"

#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "pc_commands.h"

namespace zz::pc {

namespace {

// The "\r" in the set lets files with CRLF line ends parse like those with LF, since ParseLines
// cuts at "\n" alone. Text of blanks only gives an empty string.
std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Splits the command part into words; double quotes group words.
bool SplitWords(const std::string& text, std::vector<std::string>* pWords, std::string* pError) {
    pWords->clear();
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            // Set on a quote too, so that "" makes an empty word instead of vanishing. Quotes
            // group without ending a word: ab"c d"e is the one word "abc de".
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) pWords->push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) {
        *pError = "unbalanced double quote";
        return false;
    }
    // The last word has no blank behind it, so it is stored here.
    if (inWord) pWords->push_back(word);
    return true;
}

// The position of the expectation arrow "=>" outside quotes, as a word of its own.
size_t FindArrow(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        // The quote state changes before the arrow test, so an arrow inside a quoted word is
        // command text. The arrow needs a space in front of it or the start of the line, but
        // nothing behind it: "a=>b" holds no arrow, "a =>b" does.
        if (line[i] == '"') quoted = !quoted;
        if (!quoted && line[i] == '=' && line[i + 1] == '>' &&
            (i == 0 || isspace(static_cast<unsigned char>(line[i - 1])))) {
            return i;
        }
    }
    return std::string::npos;
}

// Takes off one outer pair of quotes and leaves those inside. The size test keeps a lone quote,
// which is both front and back, from being cut as a pair.
std::string Unquote(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

// An empty `part` is found in any text. JudgeStep relies on this: a step without an expectation
// passes on success alone, and a bare "=> !" accepts whatever the refusal says.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string Quoted(const std::string& text) { return "\"" + Printable(text) + "\""; }

}  // namespace

namespace {

// Parses one line of a sequence into `*pStep`: false when it holds no step
// (a comment or an empty line), or with `*pError` set when it is malformed.
bool ParseLine(const std::string& text, size_t lineNumber, Step* pStep, std::string* pError) {
    // A return of true says only that the line was meant as a step; the caller must look at
    // `*pError` to know whether it is a good one. The line number and the command are filled in
    // before the first error can arise, so a problem can name both.
    std::string line = Trim(text);
    if (line.empty() || line[0] == '#') return false;
    Step& step = *pStep;
    step = Step();
    step.lineNumber = lineNumber;
    size_t arrow = FindArrow(line);
    // Without an arrow the position is npos, and substr then takes the whole line as the command.
    step.command = Trim(line.substr(0, arrow));
    if (arrow != std::string::npos) {
        step.hasExpectation = true;
        size_t textStart = arrow + 2;
        if (textStart < line.size() && line[textStart] == '!') {
            step.expectFailure = true;
            ++textStart;
        }
        // Quotes keep blanks at the ends of the expected text, because the trim comes before they
        // are taken off.
        step.expected = Unquote(Trim(line.substr(textStart)));
        // Only "=> !" may stand without a text: it means that a failure with any text will do.
        if (step.expected.empty() && !step.expectFailure) {
            *pError = "nothing after =>";
            return true;
        }
        if (NamesMeasurement(step.expected)) {
            // Values are measured in a successful answer only, so "=> !" together with a value is
            // refused. JudgeStep can therefore treat measuring and expecting failure as separate
            // cases.
            if (step.expectFailure) {
                *pError = "a step that expects failure measures nothing";
                return true;
            }
            // Built apart and attached to the step only once it has parsed, so a step never
            // carries a half-parsed expectation.
            auto measures = std::make_shared<Expectation>();
            if (!ParseExpectation(step.expected, measures.get(), pError)) return true;
            step.measures = measures;
        }
    }
    std::string reason;
    // An empty command, as in a line that starts with "=>", is an error here. Good steps therefore
    // have at least one word, which CheckScript needs when it reads `args[0]`.
    if (!SplitWords(step.command, &step.args, &reason) || step.args.empty()) {
        *pError = reason.empty() ? "no command" : reason;
        return true;
    }
    // A reference to the inventory stands for the value the inventory fills
    // in: a serial number follows the frame's bytes, a key image or address
    // takes the place of the file or the text. One out of place is left to
    // the inventory's check (StepInventoryUsage).
    InventoryStep inventory = InventoryStepOf(step);
    if (inventory.kind == InventoryStep::kNone && NamesInventory(step)) return true;
    // The inventory's address is checked as the step takes it.
    if (inventory.kind == InventoryStep::kMac) return true;
    std::vector<std::string> args = step.args;
    // The serial number is not known yet, so its placeholder is dropped and only the words before
    // it are checked: "factory 55 01 @serial" is parsed as "factory 55 01". The step itself keeps
    // all its words, by which InventoryStepOf recognizes it at run time.
    if (inventory.kind == InventoryStep::kSerial) args.pop_back();
    Request request;
    // The request is thrown away; the call is made for the error it may leave in `*pError`. The
    // run parses the words again.
    ParseStep(args, &request, pError);
    return true;
}

// Parses every line of a sequence: the good steps into `*pSteps`, each
// malformed line to `onProblem` (its number, the reason); stops when that
// answers false.
void ParseLines(const std::string& content, std::vector<Step>* pSteps,
                const std::function<bool(const Step&, const std::string&)>& onProblem) {
    pSteps->clear();
    size_t lineNumber = 0;
    size_t start = 0;
    // The test is <= so that empty content, or content ending in "\n", gives one last empty line,
    // which ParseLine passes over. For "a\n" the starts are 0 and 2; for "a" the next start is 2,
    // beyond the size of 1, and the loop ends.
    while (start <= content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string text = content.substr(start, end - start);
        start = end + 1;
        // Counted for comments and empty lines as well, so the number is the one an editor shows.
        ++lineNumber;
        Step step;
        std::string error;
        if (!ParseLine(text, lineNumber, &step, &error)) continue;
        if (error.empty()) {
            pSteps->push_back(step);
        } else if (!onProblem(step, error)) {
            return;
        }
    }
}

}  // namespace

// On failure `*pSteps` still holds the good steps in front of the malformed line, so the return
// value must be checked before they are used. A misplaced inventory reference is no error here;
// InventoryUsage finds it.
bool ParseScript(const std::string& content, std::vector<Step>* pSteps, std::string* pError) {
    bool ok = true;
    ParseLines(content, pSteps, [&](const Step& step, const std::string& error) {
        *pError = "line " + std::to_string(step.lineNumber) + ": " + error;
        ok = false;
        return false;
    });
    return ok;
}

std::vector<ScriptProblem> CheckScript(const std::string& content, const ScriptCheck& check,
                                       std::vector<Step>* pSteps) {
    std::vector<ScriptProblem> problems;
    // Answering true keeps the parser going, so one check reports all malformed lines and still
    // fills `*pSteps` with the good ones.
    ParseLines(content, pSteps, [&problems](const Step& step, const std::string& error) {
        problems.push_back({step.lineNumber, error, false, step.command});
        return true;
    });
    std::map<std::string, size_t> measuredOn;  // a measurement's name: the line that measures it
    for (const Step& step : *pSteps) {
        for (const MeasureSpec& spec : step.measures ? step.measures->specs : std::vector<MeasureSpec>()) {
            // emplace leaves an existing entry alone, so later uses of a name are reported against
            // the line that measured it first. A name used twice within one step is caught too,
            // and then both numbers are the same.
            auto seen = measuredOn.emplace(spec.name, step.lineNumber);
            if (!seen.second)
                problems.push_back({step.lineNumber,
                                    spec.name + " is measured on line " + std::to_string(seen.first->second) +
                                        " already: a record holds one value a name",
                                    false, step.command});
        }
        RunNeed need = RunNeed::kNone;
        std::string usage = StepInventoryUsage(step, check.haveInventory, check.haveVault, &need);
        // A step whose identity cannot be filled in is not looked at further. `need` stays kNone
        // for a misplaced reference; otherwise it names what the run lacks, and ProblemText adds
        // that to the text.
        if (!usage.empty()) {
            problems.push_back({step.lineNumber, step.args[0] + ": " + usage, false, step.command, need});
            continue;
        }
        Request request;
        std::string error;
        // Only key files named in the sequence are loaded here. A key from the inventory has
        // "@inventory" in place of a path, and there is no file to open.
        if (InventoryStepOf(step).kind != InventoryStep::kNone || !ParseStep(step.args, &request, &error) ||
            request.kind != Request::kWriteKey) {
            continue;
        }
        // The key image is read and checked as the step will send it.
        HexImage image;
        Outcome outcome = Outcome::kUsage;
        for (const std::string& path : RequestInputs(request, check.baseDir)) {
            if (!LoadKeyImage(path, request.format, request.lineBytes, &image, &error, &outcome)) {
                problems.push_back({step.lineNumber, step.args[0] + ": " + error,
                                    outcome == Outcome::kInputMissing, step.command});
            }
        }
    }
    // Problem number 0 stands for the sequence as a whole, and ProblemLine leaves the number out.
    // If all lines were malformed, their own problems say enough and this one is not added.
    if (pSteps->empty() && problems.empty()) problems.push_back({0, "no steps", false, ""});
    // Parse errors were collected before the checks on good steps, so the list is not in line
    // order yet. The stable sort keeps several problems of one line in the order they were found.
    // RefusedReport depends on the line order.
    std::stable_sort(problems.begin(), problems.end(), [](const ScriptProblem& a, const ScriptProblem& b) {
        return a.lineNumber < b.lineNumber;
    });
    return problems;
}

const char* RunNeedText(RunNeed need) {
    switch (need) {
        case RunNeed::kNone:
            break;
        case RunNeed::kInventory:
            return "no inventory was given";
        case RunNeed::kVaultKey:
            return "no vault key was given";
    }
    return "";
}

// The text of a problem with a need is only half the message: "takes an identity from the
// inventory" becomes "takes an identity from the inventory: no inventory was given".
std::string ProblemText(const ScriptProblem& problem) {
    if (problem.need == RunNeed::kNone) return problem.text;
    return problem.text + ": " + RunNeedText(problem.need);
}

std::string ProblemLine(const std::string& name, const ScriptProblem& problem) {
    // The name as the operator typed it, never raw control bytes on a terminal.
    const std::string shown = Printable(name);
    if (problem.lineNumber == 0) return shown + ": " + ProblemText(problem);
    return shown + ":" + std::to_string(problem.lineNumber) + ": " + ProblemText(problem);
}

// A single problem other than a missing file makes the outcome kUsage. kInputMissing is given only
// when missing files are all that is wrong.
Outcome ProblemsOutcome(const std::vector<ScriptProblem>& problems) {
    if (problems.empty()) return Outcome::kOk;
    for (const ScriptProblem& problem : problems) {
        if (!problem.missingFile) return Outcome::kUsage;
    }
    return Outcome::kInputMissing;
}

RunReport RefusedReport(const std::vector<Step>& steps, const std::vector<ScriptProblem>& problems,
                        const std::string& name) {
    RunReport run;
    run.name = name;
    run.startedAt = run.endedAt = UtcNow();
    // The problems and the good steps, both in line order, merged.
    size_t next = 0;
    auto skipTo = [&](size_t lineNumber) {
        for (; next < steps.size() && steps[next].lineNumber < lineNumber; ++next) {
            StepReport report;
            report.step = steps[next];
            report.skipped = true;
            report.reason = "the sequence did not pass its check: nothing was sent";
            run.steps.push_back(report);
        }
    };
    for (const ScriptProblem& problem : problems) {
        skipTo(problem.lineNumber);
        // A good step can have a problem too, such as an unreadable key file. It is passed over
        // here so that its line does not show up again as skipped. A second problem on the same
        // line gets its own report.
        if (next < steps.size() && steps[next].lineNumber == problem.lineNumber) ++next;
        StepReport report;
        report.step.lineNumber = problem.lineNumber;
        report.step.command = problem.command;
        report.result.outcome = problem.missingFile ? Outcome::kInputMissing : Outcome::kUsage;
        report.result.error = ProblemText(problem);
        report.reason = std::string(OutcomeName(report.result.outcome)) + ": " + report.result.error;
        run.steps.push_back(report);
    }
    // No line number reaches SIZE_MAX, so this takes all the steps behind the last problem.
    skipTo(SIZE_MAX);
    return run;
}

// The class returned decides where the line goes: StepRunner::Handle stores only kTranscript lines
// with the step, not notes. For kNone `*pLine` is left as it was, so callers must test the result
// before using it.
EventLine RenderEvent(const Event& event, std::string* pLine) {
    switch (event.kind) {
        case EventKind::kRequest:
            *pLine = "> " + event.text;
            return EventLine::kTranscript;
        case EventKind::kAnswer:
            *pLine = "< " + event.text;
            return EventLine::kTranscript;
        case EventKind::kVerified:
            *pLine = "= verified: " + event.text;
            return EventLine::kTranscript;
        case EventKind::kReadBack:
            *pLine =
                std::string(event.outcome == Outcome::kOk ? "= read back: " : "! read back: ") + event.text;
            return EventLine::kTranscript;
        case EventKind::kMeasured:
            *pLine =
                std::string(event.outcome == Outcome::kOk ? "= measured: " : "! measured: ") + event.text;
            return EventLine::kTranscript;
        case EventKind::kInventory:
            *pLine = event.text;
            return EventLine::kTranscript;
        case EventKind::kLate:
        case EventKind::kLineState:
            *pLine = event.text;
            return EventLine::kNote;
        case EventKind::kKeyProgress:
            // A key's HEX lines are secrets: only their count shows.
            *pLine = "<HEX line " + std::to_string(event.done) + " of " + std::to_string(event.total) + ">";
            return EventLine::kNote;
        case EventKind::kConsole:
        case EventKind::kStep:
        case EventKind::kVerdict:
            break;
    }
    return EventLine::kNone;
}

// The one place that decides whether a step takes an identity. The word count must match exactly,
// so an extra word makes it kNone, and NamesInventory then exposes the leftover reference. The
// factory bytes are compared as parsed numbers, not as text.
InventoryStep InventoryStepOf(const Step& step) {
    InventoryStep inventory;
    const std::vector<std::string>& a = step.args;
    uint8_t cmd = 0, idx = 0;
    if (a.size() == 3 && a[0] == "write-key" && a[2] == "@inventory") {
        inventory.kind = InventoryStep::kKey;
        inventory.keyKind = a[1];
    } else if (a.size() == 2 && a[0] == "set-mac" && a[1] == "@inventory") {
        inventory.kind = InventoryStep::kMac;
    } else if (a.size() == 4 && a[0] == "factory" && ParseHexByte(a[1], &cmd) && cmd == kSerialCommand &&
               ParseHexByte(a[2], &idx) && idx == kSerialWriteIndex && a[3] == "@serial") {
        inventory.kind = InventoryStep::kSerial;
    }
    return inventory;
}

bool NamesInventory(const Step& step) {
    for (const std::string& arg : step.args) {
        if (arg == "@inventory" || arg == "@serial") return true;
    }
    return false;
}

// An empty result means that nothing is in the way. The order matters: a misplaced reference is a
// fault of the sequence whatever the run has, a missing inventory comes next, and the vault is
// asked for only by key steps, so a MAC or serial step runs without it.
std::string StepInventoryUsage(const Step& step, bool haveInventory, bool haveVault, RunNeed* pNeed) {
    *pNeed = RunNeed::kNone;
    InventoryStep inventory = InventoryStepOf(step);
    if (inventory.kind == InventoryStep::kNone) {
        if (!NamesInventory(step)) return std::string();
        return "only write-key KIND @inventory, set-mac @inventory and factory 55 01 @serial take "
               "an identity from the inventory";
    }
    if (!haveInventory) {
        *pNeed = RunNeed::kInventory;
        return "takes an identity from the inventory";
    }
    if (inventory.kind == InventoryStep::kKey && !haveVault) {
        *pNeed = RunNeed::kVaultKey;
        return "takes a key image from the inventory";
    }
    return std::string();
}

// Reports the first step that cannot get its identity and looks no further, whereas CheckScript
// lists them all.
std::string InventoryUsage(const std::vector<Step>& steps, bool haveInventory, bool haveVault) {
    for (const Step& step : steps) {
        ScriptProblem problem;
        problem.text = StepInventoryUsage(step, haveInventory, haveVault, &problem.need);
        if (!problem.text.empty())
            return "line " + std::to_string(step.lineNumber) + ": " + step.command + ": " +
                   ProblemText(problem);
    }
    return std::string();
}

// `*pStep` is an index into `steps`, not a line number, and is set only on failure. Inventory
// steps name no file of their own and are passed over. So are steps that do not parse, which
// RunCommand reports as kUsage when their turn comes.
bool CheckStepInputs(const std::vector<Step>& steps, const std::string& baseDir, size_t* pStep,
                     std::string* pError) {
    for (size_t i = 0; i < steps.size(); ++i) {
        if (InventoryStepOf(steps[i]).kind != InventoryStep::kNone) continue;
        Request request;
        std::string ignored;
        if (!ParseStep(steps[i].args, &request, &ignored)) continue;
        for (const std::string& path : RequestInputs(request, baseDir)) {
            if (!InputReadable(path, pError)) {
                *pStep = i;
                return false;
            }
        }
    }
    return true;
}

// Maps a failed step to one outcome. A measuring problem comes first. If the TV answered, with
// success or with refusal, but not as the step expected, the outcome is kFailed: a result of kOk
// with the wrong text must not come out as kOk. Other outcomes are kept, because they say why
// there was no answer to judge.
Outcome StepReport::FailureOutcome() const {
    if (!Failed()) return Outcome::kOk;
    if (measureOutcome != Outcome::kOk) return measureOutcome;
    const bool answered = result.outcome == Outcome::kOk || result.outcome == Outcome::kFailed;
    return answered ? Outcome::kFailed : result.outcome;
}

StepCounts RunReport::Counts() const {
    StepCounts counts;
    for (const StepReport& step : steps) {
        if (step.skipped) {
            ++counts.skipped;
        } else if (step.passed) {
            ++counts.passed;
            // Unverified steps are counted among the passed ones as well, so passed, failed and
            // skipped alone add up to the number of steps.
            if (step.unverified) ++counts.unverified;
        } else {
            ++counts.failed;
        }
    }
    return counts;
}

// The pointer leads into this report's `steps` and is valid only as long as that vector is not
// changed. The outcome of the whole run is that of this step, even if later steps failed in
// another way.
const StepReport* RunReport::FirstFailed() const {
    for (const StepReport& step : steps) {
        if (step.Failed()) return &step;
    }
    return nullptr;
}

Outcome RunReport::RunOutcome() const {
    const StepReport* pFailed = FirstFailed();
    return pFailed == nullptr ? Outcome::kOk : pFailed->FailureOutcome();
}

// Builds the report of a run that sent nothing: the step at index `failed` carries the error and
// all others are skipped with `skipReason`. Listeners are called as in a real run, so they need no
// special case.
RunReport FailedAtStep(const std::vector<Step>& steps, const std::string& name, size_t failed,
                       Outcome outcome, const std::string& error, const std::string& skipReason,
                       const std::function<void(const Event&)>& onEvent,
                       const std::function<void(const StepReport&)>& onStep) {
    RunReport run;
    run.name = name;
    run.startedAt = run.endedAt = UtcNow();
    for (size_t i = 0; i < steps.size(); ++i) {
        StepReport report;
        report.step = steps[i];
        if (i == failed) {
            report.result.outcome = outcome;
            report.result.error = error;
            report.reason = std::string(OutcomeName(outcome)) + ": " + error;
        } else {
            report.skipped = true;
            report.reason = skipReason;
        }
        run.steps.push_back(report);
        // The failed step counts as the first and only one run, hence 1 of the total. Skipped
        // steps raise no event but do reach `onStep`, in the same order as in StepRunner::RunStep.
        if (i == failed && onEvent) onEvent(StepEvent(report, outcome, 1, steps.size()));
        if (onStep) onStep(report);
    }
    return run;
}

namespace {

// A sequence that cannot start: a file a step reads cannot be read, or a
// step takes an identity and there is no inventory. True, with that run's
// report in `*pRun`, when nothing may be sent.
bool RefusedBeforeSending(const std::vector<Step>& steps, const std::string& name, const std::string& baseDir,
                          const Provisioner* pProvisioner, const std::function<void(const Event&)>& onEvent,
                          const std::function<void(const StepReport&)>& onStep, RunReport* pRun) {
    size_t unreadable = 0;
    std::string inputError;
    // All files are tried before the first command goes out, so a missing file for the last step
    // cannot leave a TV with half a sequence done.
    if (!CheckStepInputs(steps, baseDir, &unreadable, &inputError)) {
        *pRun = FailedAtStep(steps, name, unreadable, Outcome::kInputMissing, inputError,
                             "line " + std::to_string(steps[unreadable].lineNumber) +
                                 " reads a file that cannot be read: nothing was sent",
                             onEvent, onStep);
        return true;
    }
    // RunCommand uses the provisioner without testing it for null. This check and the loop below
    // make that valid: without a provisioner, no sequence with an inventory step gets past this
    // function.
    if (pProvisioner != nullptr) return false;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (InventoryStepOf(steps[i]).kind == InventoryStep::kNone) continue;
        *pRun = FailedAtStep(steps, name, i, Outcome::kUsage, "no inventory to take the identity from",
                             "line " + std::to_string(steps[i].lineNumber) +
                                 " takes an identity without an inventory: nothing was sent",
                             onEvent, onStep);
        return true;
    }
    return false;
}

// Whether a step that ran passed, and why not: against the values it
// measures (`measured`, `measureReason`), the failure it expects or the
// answer it expects.
void JudgeStep(MeasureVerdict measured, const std::string& measureReason, StepReport* pReport) {
    const Step& step = pReport->step;
    const Result& r = pReport->result;
    // A measuring step whose command did not succeed has no values to judge and falls through to
    // the last branch, which reports the command's own error.
    if (step.measures && r.outcome == Outcome::kOk) {
        pReport->passed = measured == MeasureVerdict::kPass;
        if (measured == MeasureVerdict::kOutOfLimits) {
            // Kept apart from the command's result, which is still kOk. FailureOutcome looks at
            // this field first, so values out of limits do not come out as a plain failure.
            pReport->measureOutcome = Outcome::kOutOfLimits;
            pReport->reason = Printable(measureReason);
        } else if (measured == MeasureVerdict::kNotFound) {
            pReport->measureOutcome = Outcome::kProtocol;
            pReport->reason =
                std::string(OutcomeName(Outcome::kProtocol)) + ": " + measureReason + ": " + Quoted(r.answer);
        } else if (measured == MeasureVerdict::kMismatch) {
            // `measureOutcome` is left alone here: plain text that does not match counts as
            // kFailed, as it does for a step without values.
            pReport->reason = "expected " + Quoted(step.expected) + ", got " + Quoted(r.answer);
        }
    } else if (step.expectFailure) {
        // The text may stand in the answer or in what the TV's refusal said.
        pReport->passed = r.outcome == Outcome::kFailed &&
                          (Contains(r.answer, step.expected) || Contains(r.error, step.expected));
        if (!pReport->passed) {
            pReport->reason = r.outcome == Outcome::kOk
                                  ? "expected the TV to answer failure, it answered success"
                                  : "expected failure " + Quoted(step.expected) + ", got " +
                                        OutcomeName(r.outcome) + " " +
                                        Quoted(r.answer.empty() ? r.error : r.answer);
        }
    } else {
        pReport->passed = r.outcome == Outcome::kOk && Contains(r.answer, step.expected);
        if (r.outcome != Outcome::kOk) {
            pReport->reason = std::string(OutcomeName(r.outcome)) + ": " + r.error;
        } else if (!pReport->passed) {
            pReport->reason = "expected " + Quoted(step.expected) + ", got " + Quoted(r.answer);
        }
    }
}

// The steps of one run on a session, one after the other: the transcript
// of the step under way, the events passed on, and whether the rest still
// runs (a failed step, a restart, a halt end it).
class StepRunner {
public:
    // `baseDir`, `halt` and both callbacks are kept as references, so they must outlive the
    // runner. In RunScript they are the caller's arguments and do.
    StepRunner(Session* pSession, const std::string& baseDir, bool keepGoing, const RunHalt& halt,
               const std::function<void(const Event&)>& onEvent,
               const std::function<void(const StepReport&)>& onStep, Provisioner* pProvisioner)
        : m_pSession(pSession),
          m_baseDir(baseDir),
          m_keepGoing(keepGoing),
          m_halt(halt),
          m_onEvent(onEvent),
          m_onStep(onStep),
          m_pProvisioner(pProvisioner),
          m_notRun("not run: " + halt.reason) {}

    // Every event of the session: into the transcript of the step under
    // way, and on to the run's listener.
    void Handle(const Event& event) {
        // Events the runner makes itself carry no time of their own. They take the time of the
        // last session event, so that they line up with the lines around them.
        m_lineUs = event.timeUs;
        std::string line;
        // Events that arrive between steps belong to no transcript, but the listener still gets
        // them.
        if (m_pCurrent != nullptr && RenderEvent(event, &line) == EventLine::kTranscript) {
            m_pCurrent->transcript += line + "\n";
        }
        if (m_onEvent) m_onEvent(event);
    }

    // Runs `report->step`, the next of `total`, or says why it does not
    // run; `*pReport` stays where it is until the run ends.
    void RunStep(size_t total, StepReport* pReport) {
        // A halt is noticed before a step starts. The first step it hits gets the halt's outcome
        // and is not marked skipped, so the run does not end as passed; the rest is skipped.
        // Halted before step 3 of 5: steps 1 and 2 ran, 3 has the halt as its error, 4 and 5 are
        // skipped. After an earlier stop, the first reason stands.
        if (!m_stopped && Halted()) {
            pReport->result.outcome = m_halt.outcome;
            pReport->result.error = m_halt.reason;
            pReport->reason = m_notRun;
            m_stopped = true;
            m_skipReason = m_notRun;
        } else if (m_stopped) {
            pReport->skipped = true;
            pReport->reason = m_skipReason;
        } else {
            Run(pReport);
            if (m_onEvent) {
                // Sent straight to the listener and not through Handle, because a step's verdict
                // is not part of its transcript. `m_ran` counts only steps that really ran, so it
                // may end below `total`.
                Event event = StepEvent(*pReport, pReport->FailureOutcome(), ++m_ran, total);
                event.timeUs = m_lineUs;
                m_onEvent(event);
            }
        }
        if (m_onStep) m_onStep(*pReport);
    }

private:
    // A halt without a `requested` function never triggers; calling an empty std::function would
    // throw.
    bool Halted() const { return m_halt.requested && m_halt.requested(); }

    // An inventory's identity changing hands: a line of the transcript.
    void Note(const std::string& text) {
        Event event;
        event.kind = EventKind::kInventory;
        event.timeUs = m_lineUs;
        event.text = text;
        Handle(event);
    }

    void Run(StepReport* pReport) {
        const Step& step = pReport->step;
        // From here until it is cleared below, events go into this step's transcript. Measuring
        // happens within that span so that the measured lines land there too, behind the answer
        // they come from.
        m_pCurrent = pReport;
        uint64_t start = MonotonicUs();
        pReport->result = RunCommand(step);
        // Taken before measuring and judging, so the time is that of the command alone.
        pReport->seconds = static_cast<double>(MonotonicUs() - start) / 1e6;
        MeasureVerdict measured = MeasureVerdict::kPass;
        std::string measureReason;
        if (step.measures && pReport->result.outcome == Outcome::kOk)
            measured = MeasureAnswer(pReport, &measureReason);
        m_pCurrent = nullptr;
        JudgeStep(measured, measureReason, pReport);
        if (pReport->passed) {
            pReport->unverified = pReport->result.unverified;
        } else {
            AfterFailure(pReport->result);
        }
    }

    // Inventory steps go to the provisioner, which reports through Note and so writes into the
    // same transcript. Other steps are parsed again; words that do not parse give kUsage with the
    // parser's reason, and nothing is sent.
    Result RunCommand(const Step& step) {
        InventoryStep inventory = InventoryStepOf(step);
        if (inventory.kind != InventoryStep::kNone)
            return m_pProvisioner->Run(m_pSession, inventory,
                                       [this](const std::string& text) { Note(text); });
        Request request;
        Result result;
        if (ParseStep(step.args, &request, &result.error)) return Execute(m_pSession, request, m_baseDir);
        result.outcome = Outcome::kUsage;
        return result;
    }

    // The values the step measures in its answer, each an event.
    MeasureVerdict MeasureAnswer(StepReport* pReport, std::string* pReason) {
        // The values found are stored and reported even if the verdict is not a pass, so the
        // record shows which value was out of its limits.
        MeasureVerdict measured =
            Measure(*pReport->step.measures, pReport->result.answer, &pReport->measurements, pReason);
        for (const Measurement& value : pReport->measurements) {
            Event event;
            event.kind = EventKind::kMeasured;
            event.timeUs = m_lineUs;
            event.text = Printable(MeasuredText(value));  // a text value is the TV's bytes
            event.outcome = value.inLimits ? Outcome::kOk : Outcome::kOutOfLimits;
            Handle(event);
        }
        return measured;
    }

    // Whether the steps after a failed one run.
    void AfterFailure(const Result& r) {
        // With `keepGoing` an ordinary failure lets the next step run. A TV restart and a halt
        // override that and stop the run in either case, each with its own reason for the steps
        // left out. For an ordinary stop, the preset "an earlier step failed" stands.
        m_stopped = !m_keepGoing;
        // The steps behind a restart would run on another TV.
        if (r.reason == Reason::kTvRestarted) {
            m_stopped = true;
            m_skipReason = "the TV restarted";
        } else if (r.outcome == Outcome::kStopped || Halted()) {
            // A step the halt cut short: the rest is not run for that.
            m_stopped = true;
            m_skipReason = m_notRun;
        }
    }

    Session* m_pSession;
    const std::string& m_baseDir;
    const bool m_keepGoing;
    const RunHalt& m_halt;
    const std::function<void(const Event&)>& m_onEvent;
    const std::function<void(const StepReport&)>& m_onStep;
    Provisioner* m_pProvisioner;
    const std::string m_notRun;
    StepReport* m_pCurrent = nullptr;
    uint64_t m_lineUs = 0;  // the line's clock at the session's last event
    bool m_stopped = false;
    std::string m_skipReason = "an earlier step failed";
    size_t m_ran = 0;
};

}  // namespace

RunReport RunScript(Session* pSession, const std::vector<Step>& steps, const std::string& name,
                    const std::string& baseDir, bool keepGoing,
                    const std::function<void(const Event&)>& onEvent,
                    const std::function<void(const StepReport&)>& onStep, Provisioner* pProvisioner,
                    const RunHalt& halt) {
    RunReport run;
    if (RefusedBeforeSending(steps, name, baseDir, pProvisioner, onEvent, onStep, &run)) return run;
    run.name = name;
    run.startedAt = UtcNow();
    // The runner writes through a pointer to the newest report while events come in. Without this
    // reservation, emplace_back could move the reports; with it, the vector never grows beyond its
    // capacity in this loop.
    run.steps.reserve(steps.size());
    uint64_t runStart = MonotonicUs();
    StepRunner runner(pSession, baseDir, keepGoing, halt, onEvent, onStep, pProvisioner);
    pSession->OnEvent([&runner](const Event& event) { runner.Handle(event); });
    // Passed to the session only if the halt may end a key transfer. Otherwise the halt takes
    // effect between steps, and a transfer under way runs to its end.
    pSession->SetStopRequested(halt.endsKeyTransfers ? halt.requested : nullptr);
    for (const Step& step : steps) {
        run.steps.emplace_back();  // reserved: the report stays where it is
        run.steps.back().step = step;
        runner.RunStep(steps.size(), &run.steps.back());
    }
    // The callback refers to the local `runner`, so it must be removed before this function
    // returns; a later event would otherwise reach a destroyed object. The stop request is cleared
    // so that it does not affect later use of the session.
    pSession->OnEvent(nullptr);
    pSession->SetStopRequested(nullptr);
    run.seconds = static_cast<double>(MonotonicUs() - runStart) / 1e6;
    run.endedAt = UtcNow();
    // Called last, so that the provisioner gets the report with all its steps and times filled in.
    if (pProvisioner != nullptr) pProvisioner->End(&run);
    return run;
}

// This kind of halt also cuts into a key transfer. Its kStopped outcome is the one AfterFailure
// looks for to give the remaining steps the halt's reason.
RunHalt SignalHalt(std::function<bool()> requested) {
    RunHalt halt;
    halt.requested = std::move(requested);
    halt.reason = "the run was stopped";
    halt.outcome = Outcome::kStopped;
    halt.endsKeyTransfers = true;
    return halt;
}

// gmtime_r fills the local struct and not a shared static one. The text has 20 characters for a
// four-digit year, which fits the buffer with its terminator.
std::string UtcNow() {
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

Event StepEvent(const StepReport& report, Outcome outcome, size_t done, size_t total) {
    Event event;
    event.kind = EventKind::kStep;
    event.outcome = outcome;
    event.text = StepLine(report);
    event.done = done;
    event.total = total;
    return event;
}

std::string StepLine(const StepReport& report, bool timed) {
    char head[64];
    const char* verdict = report.skipped ? "SKIP" : (report.passed ? "PASS" : "FAIL");
    snprintf(head, sizeof head, "%s  %3zu  ", verdict, report.step.lineNumber);
    std::string line = head + report.step.command;
    if (report.skipped) return line;
    if (timed) {
        char time[32];
        snprintf(time, sizeof time, "  (%.2f s)", report.seconds);
        line += time;
    }
    std::string answer = report.result.answer;
    for (char& c : answer) {
        // Answer frames are joined with "|" to keep the report on one line. This comes before
        // Printable, which then sees no line breaks.
        if (c == '\n') c = '|';
    }
    if (report.unverified) line += "  unverified";
    // A passed step shows the answer, if there is one; a failed step shows its reason instead,
    // which quotes the answer where that matters.
    if (report.passed) return answer.empty() ? line : line + "  " + Printable(answer);
    return line + "  " + report.reason;
}

std::string SummaryLine(const RunReport& report, bool timed) {
    char text[200];
    const StepCounts counts = report.Counts();
    snprintf(text, sizeof text, "%s: %s, %zu passed, %zu failed, %zu skipped", report.name.c_str(),
             Counted(report.steps.size(), "step", "steps").c_str(), counts.passed, counts.failed,
             counts.skipped);
    std::string line = text;
    // These steps are already in the passed count: "5 passed, 0 failed, 0 skipped, 2 unverified"
    // is a run of five steps, not seven.
    if (counts.unverified > 0) line += ", " + std::to_string(counts.unverified) + " unverified";
    if (timed) {
        snprintf(text, sizeof text, " in %.2f s", report.seconds);
        line += text;
    }
    return line;
}

}  // namespace zz::pc
