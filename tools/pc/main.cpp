// zuzuzizezaz-pc: the test PC's side of the TV's serial command port.
//
// Exit status: 0 success, 1 the TV answered failure, 2 an answer broke the
// protocol or its check, 3 an acknowledge or answer did not come in time,
// 64 the command line was not well formed.
#include <stdio.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fstream>
#include <sstream>

#include "pc_commands.h"
#include "pc_script.h"
#include "pc_session.h"
#include "pc_transport.h"

namespace {

using zz::pc::Outcome;

// The enum's values double as the process's exit statuses, so renumbering an Outcome changes what
// calling scripts see.
int ExitCode(Outcome outcome) { return static_cast<int>(outcome); }

// "seq/a.seq" gives "seq" and "a.seq" gives ".". For "/a.seq" the slash is at 0, and one character
// is kept so that the root stays "/" and does not become empty.
std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// Only the last extension goes: "seq/final.v2.seq" gives "final.v2". A name whose only dot comes
// first, such as ".seq", is kept whole, so it does not end up empty.
std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

int RunScriptFile(zz::pc::Session* pSession, const std::string& script, const std::string& junit,
                  bool keepGoing, bool quiet, const std::string& port) {
    std::ifstream in(script);
    if (!in) {
        fprintf(stderr, "zuzuzizezaz-pc: cannot read %s\n", script.c_str());
        return ExitCode(Outcome::kUsage);
    }
    std::ostringstream content;
    content << in.rdbuf();
    std::vector<zz::pc::Step> steps;
    std::string error;
    // The whole script is parsed before its first step runs, so a syntax error near the end cannot
    // leave a sequence half done.
    if (!zz::pc::ParseScript(content.str(), &steps, &error)) {
        fprintf(stderr, "zuzuzizezaz-pc: %s: %s\n", script.c_str(), error.c_str());
        return ExitCode(Outcome::kUsage);
    }
    auto onLine = [quiet](const std::string& line) {
        if (!quiet) printf("      %s\n", line.c_str());
    };
    // Stdout is fully buffered when piped, so the flush lets a reader follow the run step by step;
    // unflushed detail lines from onLine come out with it at the latest.
    auto onStep = [](const zz::pc::StepReport& report) {
        printf("%s\n", zz::pc::StepLine(report).c_str());
        fflush(stdout);
    };
    zz::pc::RunReport report =
        zz::pc::RunScript(pSession, steps, BaseName(script), DirectoryOf(script), keepGoing, onLine, onStep);
    printf("%s\n", zz::pc::SummaryLine(report).c_str());
    if (!junit.empty()) {
        // A report that cannot be written replaces the run's own outcome: the status is then
        // kUsage even if the steps passed.
        if (!zz::pc::WriteJUnit(report, port, junit, &error)) {
            fprintf(stderr, "zuzuzizezaz-pc: %s\n", error.c_str());
            return ExitCode(Outcome::kUsage);
        }
        printf("JUnit report: %s\n", junit.c_str());
    }
    return ExitCode(report.outcome);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Test PC client of the TV's serial command port"};
    app.footer(
        "Exit status: 0 success, 1 the TV answered failure, 2 protocol or checksum error, 3 timeout, 64 "
        "usage.");
    std::string port;
    unsigned baud = zz::pc::kDefaultBaud;
    double timeout = 10.0;
    double ackTimeout = 3.0;
    bool quiet = false;
    bool verbose = false;
    app.add_option("-p,--port", port, "Serial device, pseudo-terminal or tcp:HOST:PORT (ser2net, raw)")
        ->required();
    // CLI11 takes an empty string as valid and any other text as the error. std::stoul throws on
    // text without leading digits or out of range, and the catch turns both into a message.
    app.add_option("-b,--baud", baud, "Baud rate, 8N1")->check([](const std::string& text) {
        try {
            return zz::pc::IsSupportedBaud(static_cast<unsigned>(std::stoul(text))) ? std::string()
                                                                                   : "unsupported baud rate";
        } catch (const std::exception&) {
            return std::string("not a number");
        }
    });
    app.add_option("-t,--timeout", timeout, "Seconds to wait for an answer")->check(CLI::PositiveNumber);
    app.add_option("--ack-timeout", ackTimeout, "Seconds to wait for an acknowledge")
        ->check(CLI::PositiveNumber);
    app.add_flag("-q,--quiet", quiet, "Print only the answers' verdicts");
    app.add_flag("-v,--verbose", verbose, "Also show everything the TV's console sends, on standard error");
    // Exactly one subcommand must be given, so when `run` was not parsed, another one was.
    app.require_subcommand(1);

    zz::pc::Request request;
    zz::pc::AddStepCommands(&app, &request);
    std::string script, junit;
    bool keepGoing = false;
    CLI::App* run = app.add_subcommand("run", "Run a production sequence script");
    run->add_option("script", script, "Sequence file (.seq)")->required();
    run->add_option("--junit", junit, "Write a JUnit XML report to this file");
    run->add_flag("--keep-going", keepGoing, "Run the remaining steps after a failed one");

    try {
        // CLI11 fills the bound variables here; until then they hold only their defaults.
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Called to print the message; CLI11's own exit code is dropped in favour of 64.
        app.exit(e);
        return ExitCode(Outcome::kUsage);
    }

    std::string error;
    // Declared before the session, which gets the bare pointer, so it is destroyed after it. No
    // error number is requested: a busy or missing port ends as kUsage, like a malformed one.
    std::unique_ptr<zz::pc::Transport> transport = zz::pc::OpenTransport(port, baud, &error);
    if (!transport) {
        fprintf(stderr, "zuzuzizezaz-pc: %s\n", error.c_str());
        return ExitCode(Outcome::kUsage);
    }
    zz::pc::Timing timing;
    // Seconds become whole microseconds: 0.25 gives 250000. The PositiveNumber checks matter here,
    // since converting a negative double to unsigned is undefined.
    timing.answerUs = static_cast<uint64_t>(timeout * 1e6);
    timing.ackUs = static_cast<uint64_t>(ackTimeout * 1e6);
    // Over tcp: this is still the -b value, though OpenTransport does not apply it to the server's
    // port.
    timing.baud = baud;
    zz::pc::Session session(transport.get(), timing);
    if (verbose) {
        session.OnConsole([](const std::string& bytes) {
            fputs(zz::pc::Printable(bytes, true).c_str(), stderr);
            fflush(stderr);
        });
    }

    // Returns before the transcript and progress callbacks are set: a script run reports through
    // its own onLine and onStep.
    if (run->parsed()) return RunScriptFile(&session, script, junit, keepGoing, quiet, port);

    session.OnTranscript([quiet](const std::string& line) {
        if (!quiet) printf("%s\n", line.c_str());
        fflush(stdout);
    });
    zz::pc::ProgressBar bar(stderr);
    // The bar shares stderr with the -v console output, which would break it up, and it is of no
    // use in a redirected file.
    if (isatty(STDERR_FILENO) && !verbose) {
        session.OnProgress([&bar](size_t done, size_t total) { bar.Update(done, total); });
    }
    zz::pc::Result result = zz::pc::Execute(&session, request, ".");
    if (result.outcome == Outcome::kOk) {
        // With -q the transcript callback printed nothing, so the answer is shown here.
        if (quiet && !result.answer.empty()) printf("%s\n", zz::pc::Printable(result.answer, true).c_str());
        printf("OK\n");
    } else {
        if (quiet && !result.answer.empty()) printf("%s\n", zz::pc::Printable(result.answer, true).c_str());
        // FAILED is kept for kFailed; every other unsuccessful outcome, such as a timeout, prints
        // ERROR.
        printf("%s: %s\n", result.outcome == Outcome::kFailed ? "FAILED" : "ERROR", result.error.c_str());
    }
    return ExitCode(result.outcome);
}
