/*
 * Writes finished runs as a JUnit XML file. The WriteJUnit for a single run wraps it in a list of
 * one suite and calls the other, which adds up the totals and has AppendSuite write each suite
 * with its test cases. Answered draws the line between a failure and an error for the counts as
 * well as for the elements. A suite only points at its run, so the run must be there, and stay
 * unchanged, until WriteJUnit returns.
 */
#include "pc_junit.h"

#include <stdio.h>

#include <algorithm>
#include <map>
#include <pugixml.hpp>

namespace zz::pc {

namespace {

// An outcome's failure type in a report.
const char* OutcomeType(Outcome outcome) {
    switch (outcome) {
        case Outcome::kOk:
            // A step that passed on the TV but not its expected text or verdict.
            return "mismatch";
        case Outcome::kFailed:
            return "tv-failure";
        case Outcome::kProtocol:
            return "protocol";
        case Outcome::kTimeout:
            return "timeout";
        case Outcome::kLineLost:
            return "line-lost";
        case Outcome::kOutOfLimits:
            return "out-of-limits";
        case Outcome::kUsage:
            return "usage";
        case Outcome::kInputMissing:
            return "input-missing";
        case Outcome::kPortUnavailable:
            return "port-unavailable";
        case Outcome::kDatabaseUnavailable:
            return "database-unavailable";
        case Outcome::kStopped:
            return "stopped";
    }
    // Reached only by a value outside the enumerators above.
    return "error";
}

std::string SecondsText(double seconds) {
    char text[32];
    snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

}  // namespace

// Meant for a step that did not pass: one whose outcomes are all kOk still gets "mismatch". The
// order matters, as a measurement's outcome goes before the command's own. With kOk measured, a
// kFailed command gives "mismatch" if failure was expected and "tv-failure" if not.
const char* FailureType(const StepReport& step) {
    // The TV answered failure as expected, but not with the expected text.
    if (step.measureOutcome != Outcome::kOk) return OutcomeType(step.measureOutcome);
    if (step.result.outcome == Outcome::kFailed && step.step.expectFailure) return "mismatch";
    return OutcomeType(step.result.outcome);
}

namespace {

// A value out of its limits still counts as answered when the command ended in kOk or kFailed, so
// such a step is a failure. A timeout or a lost line is an error.
bool Answered(const StepReport& step) {
    // A value the answer does not hold is an error of the step, as a broken answer is.
    if (step.measureOutcome == Outcome::kProtocol) return false;
    return step.result.outcome == Outcome::kOk || step.result.outcome == Outcome::kFailed;
}

// Adds the failed steps of a run to `*pFailures` (the TV answered, not as
// expected) and `*pErrors` (no good answer at all); a run without steps is
// one error.
void CountProblems(const RunReport& report, size_t* pFailures, size_t* pErrors) {
    // Adds to the counters without clearing them, which lets WriteJUnit sum over its suites; a
    // caller has to start them at 0.
    if (report.steps.empty()) ++*pErrors;
    for (const StepReport& step : report.steps) {
        if (step.Failed()) ++*(Answered(step) ? pFailures : pErrors);
    }
}

void AppendProperty(pugi::xml_node properties, const char* name, const std::string& value) {
    pugi::xml_node property = properties.append_child("property");
    property.append_attribute("name") = name;
    // pugixml copies the text, so the temporary string may go when the statement ends.
    property.append_attribute("value") = Printable(value).c_str();
}

}  // namespace

std::vector<std::string> TestCaseNames(const std::vector<StepReport>& steps) {
    std::map<std::string, size_t> seen;
    std::vector<std::string> names;
    names.reserve(steps.size());
    for (const StepReport& step : steps) {
        std::string name = Printable(step.step.command);
        // Counts the printable form, the one that is shown, so commands that look alike are
        // numbered together. The first keeps its plain name: "a", "b", "a" become "a", "b", "a
        // (2)".
        size_t count = ++seen[name];
        names.push_back(count == 1 ? name : name + " (" + std::to_string(count) + ")");
    }
    return names;
}

JUnitSuite TvSuite(const std::string& sequence, const std::string& tv, const std::string& port,
                   const RunReport* pRun) {
    // The TV names the suite, and the class name puts the sequence before it: sequence "final" and
    // TV "tv1" give "final.tv1".
    return {tv, sequence + "." + tv, port, pRun};
}

namespace {

void AppendSuite(pugi::xml_node suites, const JUnitSuite& entry, const ReportContext& context) {
    const RunReport& report = *entry.pRun;
    size_t errors = 0;
    size_t failures = 0;
    CountProblems(report, &failures, &errors);
    pugi::xml_node suite = suites.append_child("testsuite");
    suite.append_attribute("name") = Printable(entry.name).c_str();
    // A run without steps counts as one test, to match the single test case written for it below.
    suite.append_attribute("tests") = static_cast<unsigned>(std::max<size_t>(report.steps.size(), 1));
    suite.append_attribute("failures") = static_cast<unsigned>(failures);
    suite.append_attribute("errors") = static_cast<unsigned>(errors);
    suite.append_attribute("skipped") = static_cast<unsigned>(report.Counts().skipped);
    suite.append_attribute("time") = SecondsText(report.seconds).c_str();
    suite.append_attribute("timestamp") = (report.startedAt.empty() ? UtcNow() : report.startedAt).c_str();
    suite.append_attribute("hostname") = Printable(context.station).c_str();
    pugi::xml_node properties = suite.append_child("properties");
    AppendProperty(properties, "port", entry.port);
    AppendProperty(properties, "tool-version", context.toolVersion);
    AppendProperty(properties, "sequence", context.sequencePath);
    AppendProperty(properties, "sequence-sha256", context.sequenceSha256);
    if (!report.recordId.empty()) AppendProperty(properties, "record", report.recordId);

    // This case carries the one error that CountProblems adds for an empty run, so the suite shows
    // 1 test and 1 error and holds just that.
    if (report.steps.empty()) {
        pugi::xml_node testcase = suite.append_child("testcase");
        testcase.append_attribute("name") = "sequence";
        testcase.append_attribute("classname") = Printable(entry.classname).c_str();
        testcase.append_attribute("time") = "0.000";
        pugi::xml_node error = testcase.append_child("error");
        error.append_attribute("message") = "the sequence has no steps";
        error.append_attribute("type") = "usage";
        return;
    }
    // One name for each step, in the same order, so index `i` serves both lists.
    const std::vector<std::string> names = TestCaseNames(report.steps);
    for (size_t i = 0; i < report.steps.size(); ++i) {
        const StepReport& step = report.steps[i];
        pugi::xml_node testcase = suite.append_child("testcase");
        testcase.append_attribute("name") = names[i].c_str();
        testcase.append_attribute("classname") = Printable(entry.classname).c_str();
        testcase.append_attribute("file") = Printable(context.sequencePath).c_str();
        testcase.append_attribute("line") = static_cast<unsigned>(step.step.lineNumber);
        testcase.append_attribute("time") = SecondsText(step.seconds).c_str();
        // Where the step is written, for a reader that does not take the
        // attributes; the name stays the same when lines are added.
        pugi::xml_node properties = testcase.append_child("properties");
        AppendProperty(properties, "file", context.sequencePath);
        AppendProperty(properties, "line", std::to_string(step.step.lineNumber));
        // Passed on the TV's word alone: its read-back was switched off.
        if (step.unverified) AppendProperty(properties, "verified", "unverified");
        // Each value measured, its limits and whether it held to them.
        for (const Measurement& value : step.measurements) {
            const std::string name = "measurement." + value.name;
            // The property's name already has the measurement's, so it is cut from the text along
            // with one separator: for "y_gain" the first 7 characters go. This relies on
            // MeasuredText starting with the name and a single character after it.
            AppendProperty(properties, name.c_str(), MeasuredText(value).substr(value.name.size() + 1));
        }
        // Comes before the test of `passed`, so that a skipped step is not given a failure or an
        // error too; it also gets no transcript.
        if (step.skipped) {
            testcase.append_child("skipped").append_attribute("message") = Printable(step.reason).c_str();
            continue;
        }
        if (!step.passed) {
            pugi::xml_node failure = testcase.append_child(Answered(step) ? "failure" : "error");
            failure.append_attribute("message") = Printable(step.reason).c_str();
            failure.append_attribute("type") = FailureType(step);
        }
        // Written for passed and failed steps alike, so a good run can be read back from the
        // report as well.
        testcase.append_child("system-out").text() = Printable(step.transcript, true).c_str();
    }
}

}  // namespace

bool WriteJUnit(const std::string& name, double seconds, const std::vector<JUnitSuite>& suites,
                const ReportContext& context, const std::string& path, std::string* pError) {
    pugi::xml_document doc;
    // Added before the root element, since nodes are saved in the order they were appended and the
    // declaration has to come first.
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";

    size_t tests = 0;
    size_t failures = 0;
    size_t errors = 0;
    for (const JUnitSuite& suite : suites) {
        // The same rule as in AppendSuite, so the totals equal the sum of the suites: runs of 3
        // steps and of none give 4 tests, with 1 error from the empty one.
        tests += std::max<size_t>(suite.pRun->steps.size(), 1);
        CountProblems(*suite.pRun, &failures, &errors);
    }
    pugi::xml_node root = doc.append_child("testsuites");
    root.append_attribute("name") = Printable(name).c_str();
    root.append_attribute("tests") = static_cast<unsigned>(tests);
    root.append_attribute("failures") = static_cast<unsigned>(failures);
    root.append_attribute("errors") = static_cast<unsigned>(errors);
    root.append_attribute("time") = SecondsText(seconds).c_str();
    for (const JUnitSuite& suite : suites) AppendSuite(root, suite, context);
    // The document is built whole in memory first, so the file is not touched until everything is
    // in place. The result is false when it cannot be opened or written.
    if (!doc.save_file(path.c_str(), "  ", pugi::format_default, pugi::encoding_utf8)) {
        *pError = "cannot write " + path;
        return false;
    }
    return true;
}

bool WriteJUnit(const RunReport& report, const std::string& port, const ReportContext& context,
                const std::string& path, std::string* pError) {
    // The sequence's name serves as both suite and class name here, as there is no TV name to tell
    // suites apart.
    return WriteJUnit(report.name, report.seconds, {{report.name, report.name, port, &report}}, context, path,
                      pError);
}

}  // namespace zz::pc
