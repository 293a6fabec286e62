// JUnit reports of finished runs: one <testsuite> a TV's run, a test case a
// step, each failure typed by its outcome.
#ifndef ZUZUZIZEZAZ_PC_JUNIT_H
#define ZUZUZIZEZAZ_PC_JUNIT_H

#include <string>
#include <vector>

#include "pc_report_context.h"
#include "pc_script.h"

namespace zz::pc {

// The JUnit failure type of a step that failed: "mismatch" (the TV
// answered, not with the expected text or verdict), "tv-failure" (the TV
// answered failure), or the outcome's own ("timeout", "line-lost", ...).
const char* FailureType(const StepReport& step);

// A JUnit report of one run: one <testsuite> named by the run.
bool WriteJUnit(const RunReport& report, const std::string& port, const ReportContext& context,
                const std::string& path, std::string* pError);

// One <testsuite> of a report with several: a run on one line.
struct JUnitSuite {
    std::string name;       // of the <testsuite>
    std::string classname;  // of its test cases
    std::string port;
    const RunReport* pRun;
};
// A run on the TV named `tv`: a suite named by the TV, its test cases of
// class SEQUENCE.TV, for one TV as for many.
JUnitSuite TvSuite(const std::string& sequence, const std::string& tv, const std::string& port,
                   const RunReport* pRun);

// The test case names of a run's steps: each the step's command as written,
// with " (2)", " (3)", ... where the sequence repeats a command. A name
// stays the same when lines are added elsewhere in the sequence; the file
// and line are each case's properties (and its file and line attributes).
std::vector<std::string> TestCaseNames(const std::vector<StepReport>& steps);

// A JUnit report of runs side by side, in one <testsuites> that took
// `seconds`. Each suite's timestamp is its run's start and its hostname the
// station; a failed step's transcript is in its <system-out>, the failure
// says why. A run without steps is an error of its suite, never a pass.
bool WriteJUnit(const std::string& name, double seconds, const std::vector<JUnitSuite>& suites,
                const ReportContext& context, const std::string& path, std::string* pError);

}  // namespace zz::pc

#endif
