/*
 * Turns events, runs and single commands into one-line JSON texts and writes them to the streams
 * chosen at start. EventJson, RecordJson and CommandJson only build text; JsonOutput holds the
 * streams and writes each text as a line under its mutex. Open comes first: until it has set a
 * stream, what is meant for that stream is dropped. JsonEventListener stands in front of another
 * listener, writes each event and then passes it on.
 */
#include "pc_json_report.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "pc_identity.h"
#include "pc_program.h"
#include "pc_runlog.h"

namespace zz::pc {

namespace {

using nlohmann::json;

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new kind; "?" is left for a value outside the list.
const char* EventKindName(EventKind kind) {
    switch (kind) {
        case EventKind::kRequest:
            return "request";
        case EventKind::kConsole:
            return "console";
        case EventKind::kAnswer:
            return "answer";
        case EventKind::kVerified:
            return "verified";
        case EventKind::kLate:
            return "late";
        case EventKind::kKeyProgress:
            return "key-progress";
        case EventKind::kReadBack:
            return "read-back";
        case EventKind::kLineState:
            return "line-state";
        case EventKind::kStep:
            return "step";
        case EventKind::kVerdict:
            return "verdict";
        case EventKind::kInventory:
            return "inventory";
        case EventKind::kMeasured:
            return "measured";
    }
    return "?";
}

// An outcome as its name and its exit status.
void PutOutcome(json* pObject, Outcome outcome) {
    (*pObject)["outcome"] = OutcomeName(outcome);
    (*pObject)["exit"] = ExitStatus(outcome);
}

// Text the TV sent need not be UTF-8: a byte that is not becomes U+FFFD
// rather than failing the output.
std::string Dumped(const json& object) { return object.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::string EventJson(const zz::pc::Event& event, const std::string& tv) {
    json object = {{"event", EventKindName(event.kind)}, {"time_us", event.timeUs}};
    // Without a TV name the key is left out, not written empty.
    if (!tv.empty()) object["tv"] = tv;
    // The session shows its console and answers as the transcript does.
    object["text"] = event.text;
    // Other kinds have no "outcome" or "exit" key, so a reader has to look at "event" before
    // asking for them.
    if (event.kind == EventKind::kVerdict || event.kind == EventKind::kReadBack ||
        event.kind == EventKind::kStep)
        PutOutcome(&object, event.outcome);
    if (event.reason == Reason::kTvRestarted) object["reason"] = "tv restarted";
    // A step event gets both groups of keys: its outcome above and its progress here.
    if (event.kind == EventKind::kKeyProgress || event.kind == EventKind::kStep) {
        object["done"] = event.done;
        object["total"] = event.total;
    }
    return Dumped(object);
}

std::string RecordJson(const RunReport& run, const StationTv& tv) {
    json steps = json::array();
    for (const StepReport& step : run.steps) {
        json object = {{"line", step.step.lineNumber},
                       {"step", step.step.command},
                       {"passed", step.passed},
                       {"skipped", step.skipped},
                       {"unverified", step.unverified},
                       {"seconds", step.seconds},
                       {"expected", step.step.expected},
                       {"expect_failure", step.step.expectFailure},
                       {"answer", ShownText(step.result.answer)},
                       {"reason", step.reason}};
        // This is the outcome of the step's command, written beside "passed" and not derived from
        // it, so a reader who wants the verdict takes "passed".
        PutOutcome(&object, step.result.outcome);
        json measured = json::array();
        for (const Measurement& m : step.measurements) {
            json value = {
                {"name", m.name}, {"kind", m.kind}, {"value", ShownText(m.value)}, {"in_limits", m.inLimits}};
            // A text value is held to a pattern and the other kinds to two limits, so "kind" tells
            // a reader which keys to expect.
            if (m.kind == "text") {
                value["pattern"] = m.pattern;
            } else {
                value["low"] = m.low;
                value["high"] = m.high;
            }
            if (!m.unit.empty()) value["unit"] = m.unit;
            measured.push_back(value);
        }
        // The key is missing when the step measured nothing, unlike "identities" and "reported",
        // which are written even as empty arrays.
        if (!measured.empty()) object["measurements"] = measured;
        steps.push_back(object);
    }
    json identities = json::array();
    for (const RunIdentity& identity : run.identities)
        identities.push_back({{"kind", identity.kind},
                              {"id", identity.id},
                              {"state", identity.state},
                              {"role", identity.role}});
    json reported = json::array();
    for (const std::string& line : run.reported) reported.push_back(ShownLine(line));
    const StepCounts counts = run.Counts();
    json record = {{"record", "tv-run"},
                   {"tv", tv.name},
                   {"port", tv.port},
                   {"sequence", run.name},
                   {"seconds", run.seconds},
                   {"passed", counts.passed},
                   {"failed", counts.failed},
                   {"skipped", counts.skipped},
                   {"unverified", counts.unverified},
                   {"run_id", run.runId},
                   {"started_at", run.startedAt},
                   {"ended_at", run.endedAt},
                   {"record_id", run.recordId},
                   {"steps", steps},
                   {"identities", identities},
                   {"reported", reported}};
    PutOutcome(&record, run.RunOutcome());
    return Dumped(record);
}

std::string CommandJson(const std::string& command, const std::string& port, const Result& result) {
    json object = {{"record", "command"},   {"command", command},
                   {"port", port},          {"answer", ShownText(result.answer)},
                   {"error", result.error}, {"unverified", result.unverified}};
    PutOutcome(&object, result.outcome);
    if (result.reason == Reason::kTvRestarted) object["reason"] = "tv restarted";
    return Dumped(object);
}

JsonOutput::~JsonOutput() {
    // Only an events file opened by name is closed here. An events stream on standard output may
    // be the same FILE as `m_pJson`, which is just flushed.
    if (m_ownsEvents && m_pEvents != nullptr) fclose(m_pEvents);
    if (m_pJson != nullptr) fflush(m_pJson);
}

bool JsonOutput::Open(bool json, const std::string& events, std::string* pError) {
    FILE* pMachine = nullptr;
    if (json || events == "-") {
        // The JSON keeps standard output's descriptor; people's lines go
        // where standard error goes.
        fflush(stdout);
        // The flush before this sends text already buffered to the old standard output; after the
        // switch it would come out on standard error.
        const int saved = dup(STDOUT_FILENO);
        // Once dup2 has run, descriptor 1 leads to standard error and `saved` is what still leads
        // to the real standard output. A later printf thus goes to standard error, and only
        // `pMachine` reaches the script.
        if (saved < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0 ||
            (pMachine = fdopen(saved, "w")) == nullptr) {
            *pError = "cannot set standard output apart for JSON";
            return false;
        }
    }
    // With --json and --events - together both members hold this one stream, and records and
    // events come out as lines of the same output.
    if (json) m_pJson = pMachine;
    if (events == "-") {
        m_pEvents = pMachine;
    } else if (!events.empty()) {
        // Checked before the open, because mode "w" empties a file that exists.
        if (!CheckOutputFile(events, "events file", pError)) return false;
        m_pEvents = fopen(events.c_str(), "w");
        if (m_pEvents == nullptr) {
            *pError = "cannot write the events file " + Printable(events) + ": " + strerror(errno);
            return false;
        }
        m_ownsEvents = true;
    }
    return true;
}

void JsonOutput::Write(FILE* pOut, const std::string& line) {
    if (pOut == nullptr) return;
    // Held over the text, its line break and the flush, so that lines from two threads cannot mix.
    // One mutex serves both streams, since they can be the same one.
    Lock lock(m_mutex);
    fputs(line.c_str(), pOut);
    fputc('\n', pOut);
    // Flushed at every line, so that a script reading a pipe sees an event when it happens and not
    // when a buffer fills.
    fflush(pOut);
}

void JsonOutput::Event(const zz::pc::Event& event, const std::string& tv) {
    // Tested before the call so that no JSON is built for events nobody asked for. Record and
    // Command build theirs first and leave the test to Write.
    if (m_pEvents != nullptr) Write(m_pEvents, EventJson(event, tv));
}

void JsonOutput::Record(const RunReport& run, const StationTv& tv) { Write(m_pJson, RecordJson(run, tv)); }

void JsonOutput::Command(const std::string& command, const std::string& port, const Result& result) {
    Write(m_pJson, CommandJson(command, port, result));
}

void JsonEventListener::OnEvent(size_t tv, const zz::pc::Event& event) {
    // An index past the list gives an empty name, and so an event without "tv". `m_tvs` refers to
    // the caller's vector, which has to outlive this listener.
    m_pOutput->Event(event, tv < m_tvs.size() ? m_tvs[tv].name : "");
    m_pInner->OnEvent(tv, event);
}

}  // namespace zz::pc
