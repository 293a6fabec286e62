// zuzuzizezaz-pc: the test PC's side of the TV's serial command port.
//
// The exit status names what happened (the outcome table of pc_events.h, shown by --help);
// a station run exits with the worst of its TVs' outcomes.
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <functional>

#include "inv_cli.h"
#include "inv_records.h"
#include "pc_commands.h"
#include "pc_provision.h"
#include "pc_runlog.h"
#include "pc_script.h"
#include "pc_serve_cli.h"
#include "pc_session.h"
#include "pc_station.h"
#include "pc_stop.h"
#include "pc_transport.h"
#include "records_cli.h"
#include "station_web.h"

namespace {

using zz::pc::Outcome;

int ExitCode(Outcome outcome) { return static_cast<int>(outcome); }

std::string ExitStatusHelp() {
    std::string help =
        "A sequence is checked whole before any port is opened (check does only that): every problem is "
        "printed as SEQ:LINE: reason.\nThe options above may also follow the subcommand (run SEQ -q).\n\n"
        "Exit status (of a station run: the worst of its TVs):\n";
    for (const zz::pc::OutcomeRow& row : zz::pc::Outcomes()) {
        char line[200];
        snprintf(line, sizeof line, "  %-3d %-21s %s\n", ExitCode(row.outcome), row.name, row.meaning);
        help += line;
    }
    return help;
}

// The outcome of a port that did not open: a malformed one is a usage error.
Outcome UnopenedOutcome(int error) { return error == EINVAL ? Outcome::kUsage : Outcome::kPortUnavailable; }

// Shows a session's events on the terminal: the transcript on standard
// output (but with -q), the console's bytes and the notes on the line on
// standard error with -v, a key transfer's progress on a terminal.
class TerminalView {
public:
    TerminalView(bool quiet, bool verbose, const char* indent)
        : m_quiet(quiet), m_verbose(verbose), m_indent(indent) {}
    void ShowProgress(bool show) { m_showProgress = show; }
    void Show(const zz::pc::Event& event) {
        if (event.kind == zz::pc::EventKind::kKeyProgress && m_showProgress)
            m_bar.Update(event.done, event.total);
        std::string line;
        switch (zz::pc::RenderEvent(event, &line)) {
            case zz::pc::EventLine::kTranscript:
                // What identity went where is a verdict too: shown with -q.
                if (!m_quiet || event.kind == zz::pc::EventKind::kInventory)
                    printf("%s%s\n", m_indent, line.c_str());
                fflush(stdout);
                return;
            case zz::pc::EventLine::kNote:
                if (m_verbose) fprintf(stderr, "\nzuzuzizezaz-pc: %s\n", line.c_str());
                fflush(stderr);
                return;
            case zz::pc::EventLine::kNone:
                break;
        }
        if (event.kind == zz::pc::EventKind::kConsole && m_verbose) {
            fputs(zz::pc::Printable(event.text, true).c_str(), stderr);
            fflush(stderr);
        }
    }

private:
    bool m_quiet, m_verbose;
    const char* m_indent;
    bool m_showProgress = false;
    zz::pc::ProgressBar m_bar{stderr};
};

// Reads a file named on the command line; false (input missing) when it
// cannot be read.
bool ReadFile(const std::string& path, std::string* pContent) {
    std::string error;
    if (zz::pc::ReadInputFile(path, pContent, &error)) return true;
    fprintf(stderr, "zuzuzizezaz-pc: %s\n", error.c_str());
    return false;
}

// Reads a sequence and checks it whole against the run's options (`setup`:
// the inventory and vault key given), before any port is opened: every
// problem is printed, "SEQ:LINE: reason", the sequence named as given, and
// a refused sequence still gets its JUnit report (`junit`, if not empty).
// kOk, or why not: input missing when every problem is a file that cannot
// be read, usage otherwise.
Outcome LoadScript(const std::string& script, const zz::pc::ProvisionSetup& setup, const std::string& junit,
                   const std::string& port, std::vector<zz::pc::Step>* pSteps) {
    std::string content;
    if (!ReadFile(script, &content)) return Outcome::kInputMissing;
    zz::pc::ScriptCheck check;
    check.baseDir = zz::pc::DirectoryOf(script);
    check.haveInventory = !setup.db.empty();
    check.haveVault = !setup.vaultKey.empty();
    std::vector<zz::pc::ScriptProblem> problems = zz::pc::CheckScript(content, check, pSteps);
    for (const zz::pc::ScriptProblem& problem : problems)
        fprintf(stderr, "%s\n", zz::pc::ProblemLine(script, problem).c_str());
    if (!problems.empty() && !junit.empty()) {
        std::string error;
        zz::pc::RunReport refused = zz::pc::RefusedReport(*pSteps, problems, zz::pc::BaseName(script));
        if (!zz::pc::WriteJUnit(refused, port, zz::pc::inventory::ReportContextOf(script, setup.station),
                                junit, &error))
            fprintf(stderr, "zuzuzizezaz-pc: %s\n", error.c_str());
    }
    return zz::pc::ProblemsOutcome(problems);
}

// SIGINT and SIGTERM during run: the first ends the step under way where
// that is safe (a key transfer between its lines), the rest is not run and
// every report is written; a second ends the process at once. Watched from
// before the sequence is read, so that no thread of the run takes them.
zz::pc::StopSignal* WatchRunSignals() {
    // The signal thread may outlive main's return: the stop is never destroyed.
    static zz::pc::StopSignal* const pStop = new zz::pc::StopSignal;
    zz::pc::WatchStopSignals(
        pStop, "stopping: the step under way ends where safe, the rest is not run (again: stop at once)");
    return pStop;
}

// A run's exit status: 128 + the signal once one stopped it.
int RunExit(const zz::pc::StopSignal& stop, int status) {
    return stop.Requested() ? zz::pc::StoppedExit(stop.Signal()) : status;
}

int RunScriptFile(zz::pc::Session* pSession, const std::vector<zz::pc::Step>& steps,
                  const std::string& script, const std::string& junit, bool keepGoing, TerminalView* pView,
                  bool quiet, const zz::pc::StationTv& tv, zz::pc::Provisioner* pProvisioner,
                  const std::function<void(zz::pc::RunReport*)>& onRunEnd,
                  const zz::pc::ReportContext& context, const zz::pc::RunHalt& halt) {
    std::string error;
    // Quiet output has no times: the same answers give the same bytes.
    auto onStep = [quiet](const zz::pc::StepReport& report) {
        printf("%s\n", zz::pc::StepLine(report, !quiet).c_str());
        fflush(stdout);
    };
    zz::pc::RunReport report = zz::pc::RunScript(
        pSession, steps, zz::pc::BaseName(script), zz::pc::DirectoryOf(script), keepGoing,
        [pView](const zz::pc::Event& event) { pView->Show(event); }, onStep, pProvisioner, halt);
    printf("%s\n", zz::pc::SummaryLine(report, !quiet).c_str());
    if (onRunEnd) onRunEnd(&report);
    if (!junit.empty()) {
        const std::string name = zz::pc::BaseName(script);
        if (!zz::pc::WriteJUnit(name, report.seconds, {zz::pc::TvSuite(name, tv.name, tv.port, &report)},
                                context, junit, &error)) {
            fprintf(stderr, "zuzuzizezaz-pc: %s\n", error.c_str());
            return ExitCode(Outcome::kUsage);
        }
        printf("JUnit report: %s\n", junit.c_str());
    }
    return ExitCode(report.RunOutcome());
}

struct StationArgs {
    std::string script, junit, stationFile, logDir;
    bool keepGoing = false, quiet = false, verbose = false, verify = true;
    unsigned baud = zz::pc::kDefaultBaud;
    zz::pc::Timing timing;
    zz::pc::ConsoleMode console = zz::pc::ConsoleMode::kAuto;
    zz::pc::ProvisionSetup provision;
    const zz::pc::StopSignal* pStop = nullptr;  // ends every TV's run early once raised
};

// Opens the inventory (with --db) before anything is sent; kOk or why not.
// The sequence's inventory steps were checked against the options as it
// was loaded.
Outcome PrepareProvisioning(const StationArgs& args, zz::pc::Provisioning* pProvisioning) {
    if (args.provision.db.empty()) return Outcome::kOk;
    std::string error;
    Outcome outcome = Outcome::kOk;
    if (!zz::pc::OpenProvisioning(args.provision, pProvisioning, &error, &outcome)) {
        fprintf(stderr, "zuzuzizezaz-pc: %s\n", error.c_str());
        return outcome;
    }
    const zz::pc::ProvisionOptions& options = pProvisioning->context->Options();
    printf("inventory: station %s, run %s: %zu reservations of an earlier run marked in doubt\n",
           zz::pc::Printable(options.station).c_str(), options.runId.c_str(), pProvisioning->stale.size());
    for (const std::string& id : pProvisioning->stale)
        printf("inventory: in doubt %s: its run ended without a verdict\n", id.c_str());
    fflush(stdout);
    return Outcome::kOk;
}

// Rows and columns of standard output when it is a terminal.
bool TerminalSize(size_t* pRows, size_t* pColumns) {
    struct winsize size;
    if (!isatty(STDOUT_FILENO) || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0)
        return false;
    *pRows = size.ws_row;
    *pColumns = size.ws_col;
    return true;
}

// Stores the TV record of every TV's run in the --db inventory, on the
// station's connection; nothing without --db.
std::function<void(size_t, zz::pc::RunReport*)> RecordRuns(const StationArgs& args,
                                                           zz::pc::ProvisionContext* pProvision,
                                                           std::function<zz::pc::StationTv(size_t)> tvOf) {
    if (args.provision.db.empty() || pProvision == nullptr) return nullptr;
    namespace inv = zz::pc::inventory;
    zz::pc::ReportContext report = zz::pc::inventory::ReportContextOf(args.script, args.provision.station);
    inv::RecordContext context{report.station, args.provision.operatorName, args.script,
                               report.sequenceSha256};
    if (context.operatorName.empty()) context.operatorName = zz::pc::inventory::OsUser();
    return [pProvision, context, tvOf](size_t tv, zz::pc::RunReport* pRun) {
        zz::pc::StationTv station = tvOf(tv);
        std::lock_guard<std::mutex> lock(pProvision->Mutex());
        inv::StoreRunRecord(&pProvision->Inventory(), context, station.name, station.port, pRun);
    };
}

// The sequence on every TV of the station at once.
int RunStationScript(const StationArgs& args, const std::vector<std::string>& ports) {
    // A refused sequence's report names the station's lines as given.
    std::string lines = args.stationFile;
    for (const std::string& port : ports) lines += (lines.empty() ? "" : " ") + port;
    std::vector<zz::pc::Step> steps;
    Outcome loaded = LoadScript(args.script, args.provision, args.junit, lines, &steps);
    if (loaded != Outcome::kOk) return ExitCode(loaded);
    // The station's TVs are checked before the inventory is opened: a
    // refused station file changes nothing there.
    std::vector<zz::pc::StationTv> tvs;
    std::string error;
    if (!args.stationFile.empty()) {
        std::string content;
        if (!ReadFile(args.stationFile, &content)) return ExitCode(Outcome::kInputMissing);
        if (!zz::pc::ParseStation(content, &tvs, &error)) {
            fprintf(stderr, "zuzuzizezaz-pc: %s: %s\n", args.stationFile.c_str(), error.c_str());
            return ExitCode(Outcome::kUsage);
        }
    } else if (!zz::pc::StationFromPorts(ports, &tvs, &error)) {
        fprintf(stderr, "zuzuzizezaz-pc: %s\n", error.c_str());
        return ExitCode(Outcome::kUsage);
    }
    // Two sessions on one TV would talk over each other: refused before
    // anything is sent.
    if (!zz::pc::DistinctLines(tvs, &error)) {
        fprintf(stderr, "zuzuzizezaz-pc: %s\n", error.c_str());
        return ExitCode(Outcome::kUsage);
    }
    zz::pc::Provisioning provisioning;
    Outcome prepared = PrepareProvisioning(args, &provisioning);
    if (prepared != Outcome::kOk) return ExitCode(prepared);
    const zz::pc::ReportContext context =
        zz::pc::inventory::ReportContextOf(args.script, args.provision.station);
    const time_t started = time(nullptr);
    std::vector<FILE*> logs;
    std::vector<std::string> logPaths;
    auto closeLogs = [&logs] {
        for (FILE* pLog : logs) fclose(pLog);
    };
    if (!args.logDir.empty() &&
        !zz::pc::OpenRunLogs(args.logDir, tvs, context, started, &logs, &logPaths, &error)) {
        fprintf(stderr, "zuzuzizezaz-pc: %s\n", error.c_str());
        closeLogs();
        return ExitCode(Outcome::kUsage);
    }

    zz::pc::StationOptions options;
    options.timing = args.timing;
    options.keepGoing = args.keepGoing;
    options.verify = args.verify;
    options.logConsole = args.verbose;
    options.console = args.console;
    if (args.pStop != nullptr) {
        const zz::pc::StopSignal* pStop = args.pStop;
        options.halt = zz::pc::SignalHalt([pStop] { return pStop->Requested(); });
    }
    options.onRunEnd = RecordRuns(args, provisioning.context.get(), [&tvs](size_t tv) { return tvs[tv]; });
    if (provisioning.context) {
        options.provisioner = [&provisioning](const zz::pc::StationTv& tv) {
            return provisioning.context->ForTv(tv);
        };
    }
    zz::pc::PlainStationView plain(stdout, tvs);
    std::unique_ptr<zz::pc::LiveStationView> live;
    size_t rows = 0, columns = 0;
    if (TerminalSize(&rows, &columns) && rows > tvs.size()) {
        live.reset(new zz::pc::LiveStationView(stdout, tvs, steps, columns));
    }
    zz::pc::StationListener silent;
    zz::pc::StationListener* pView = &plain;
    if (args.quiet)
        pView = &silent;
    else if (live)
        pView = live.get();
    std::string name = zz::pc::BaseName(args.script);
    uint64_t start = zz::pc::MonotonicUs();
    std::vector<zz::pc::TvRun> runs = zz::pc::RunStation(
        tvs, steps, name, zz::pc::DirectoryOf(args.script), options,
        [&args](const zz::pc::StationTv& tv, std::string* pError, Outcome* pOutcome) {
            int error = 0;
            std::unique_ptr<zz::pc::Transport> line =
                zz::pc::OpenTransport(tv.port, args.baud, pError, &error);
            if (!line) *pOutcome = UnopenedOutcome(error);
            return line;
        },
        logs, pView);
    double seconds = static_cast<double>(zz::pc::MonotonicUs() - start) / 1e6;
    closeLogs();
    printf("%s", zz::pc::StationTable(runs, seconds, !args.quiet).c_str());
    if (!args.junit.empty()) {
        std::vector<zz::pc::JUnitSuite> suites;
        for (const zz::pc::TvRun& run : runs) {
            suites.push_back(zz::pc::TvSuite(name, run.tv.name, run.tv.port, &run.report));
        }
        if (!zz::pc::WriteJUnit(name, seconds, suites, context, args.junit, &error)) {
            fprintf(stderr, "zuzuzizezaz-pc: %s\n", error.c_str());
            return ExitCode(Outcome::kUsage);
        }
        printf("JUnit report: %s\n", args.junit.c_str());
    }
    if (!args.logDir.empty())
        printf("Logs: %s/NAME-%s.log\n", args.logDir.c_str(), zz::pc::LogStamp(started).c_str());
    return ExitCode(zz::pc::WorstOutcome(runs));
}

// The options a sequence's inventory steps depend on, for run and check.
void AddInventoryReferences(CLI::App* pCommand, zz::pc::ProvisionSetup* pSetup) {
    pCommand->add_option(
        "--db", pSetup->db,
        "The inventory that write-key KIND @inventory, set-mac @inventory and factory 55 01 @serial "
        "take identities from, and where each TV's run is recorded: a file, sqlite:PATH or postgresql://...");
    pCommand->add_option("--vault-key", pSetup->vaultKey,
                         "The vault key the inventory's key images open with");
}

}  // namespace

int main(int argc, char** argv) {
    // A line that closes fails its own writes, never the whole process.
    signal(SIGPIPE, SIG_IGN);
    CLI::App app{"Test PC client of the TV's serial command port"};
    app.footer(ExitStatusHelp());
    // The client's own options (port, baud, timeouts, -q, -v...) may come
    // before or after the subcommand: every subcommand hands the options it
    // does not know to the client.
    app.fallthrough();
    // --help shows every option's default.
    app.option_defaults()->always_capture_default();
    app.set_version_flag("--version", std::string("zuzuzizezaz-pc ") + zz::pc::inventory::ToolVersion(),
                         "Print the version and the commit it was built from");
    std::vector<std::string> ports;
    unsigned baud = zz::pc::kDefaultBaud;
    double timeout = 10.0;
    double ackTimeout = 3.0;
    bool quiet = false;
    bool verbose = false;
    bool noVerify = false;
    size_t hexBlock = zz::pc::kDefaultHexBlock;
    app.add_option("-p,--port", ports,
                   "Serial device, pseudo-terminal, tcp:HOST:PORT (ser2net, raw) or rfc2217://HOST:PORT; run "
                   "takes it again for every further TV")
        ->allow_extra_args(false);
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
    app.add_option(
           "--hex-block", hexBlock,
           "HEX lines a key write sends at once, within the 255 bytes the TV takes as one chunk (3 "
           "lines of 32 data bytes, 5 of 16); 1: each line waits for the acknowledge of the one before")
        ->check(CLI::Range(1, 255));
    app.add_flag("-q,--quiet", quiet, "Print only the answers and verdicts, without times");
    app.add_flag("--no-verify", noVerify,
                 "Take write-key and delete on the TV's word, without reading back (reported unverified)");
    app.add_flag("-v,--verbose", verbose,
                 "Also show everything the TV's console sends, and what opening a serial device found "
                 "and set (its low-latency setting and latency timer), on standard error");
    std::string console = zz::pc::ConsoleModeName(zz::pc::ConsoleMode::kAuto);
    app.add_option("--console", console,
                   "raw: the console sends the TV's bytes as written; crlf: it sends every LF as CR LF "
                   "(the kernel's default output modes); auto: recognise which from the TV's text lines")
        ->check(CLI::IsMember({zz::pc::ConsoleModeName(zz::pc::ConsoleMode::kRaw),
                               zz::pc::ConsoleModeName(zz::pc::ConsoleMode::kCrLf),
                               zz::pc::ConsoleModeName(zz::pc::ConsoleMode::kAuto)}));
    app.require_subcommand(1);

    zz::pc::Request request;
    zz::pc::AddStepCommands(&app, &request);
    StationArgs station;
    std::string& script = station.script;
    std::string& junit = station.junit;
    bool& keepGoing = station.keepGoing;
    CLI::App* run =
        app.add_subcommand("run", "Run a production sequence script, on one TV or on many at once");
    run->add_option("script", script, "Sequence file (.seq)")->required();
    run->add_option("--junit", junit, "Write a JUnit XML report to this file (a testsuite per TV)");
    run->add_flag("--keep-going", keepGoing, "Run the remaining steps after a failed one");
    run->add_option("--station", station.stationFile,
                    "Run on every TV of this station file, one 'NAME PORT' a line, instead of --port");
    run->add_option(
        "--log-dir", station.logDir,
        "Write each TV's log to DIR/NAME-YYYYmmddTHHMMSSZ.log, never overwriting one (with --verbose, its "
        "console output too)");
    AddInventoryReferences(run, &station.provision);
    run->add_flag(
        "--reprovision", station.provision.reprovision,
        "Give a TV that holds a consumed key image of the inventory a fresh one (the old one is recorded "
        "as replaced)");
    run->add_option("--station-name", station.provision.station,
                    "The station the inventory's reservations name (default: the host name)");
    run->add_option("--operator", station.provision.operatorName,
                    "Who the inventory's audit log and the TV records name (default: the OS user)");
    CLI::App* check = app.add_subcommand(
        "check", "Check a sequence script whole, as run would before sending anything; no TV is needed");
    check->add_option("script", script, "Sequence file (.seq)")->required();
    AddInventoryReferences(check, &station.provision);
    zz::pc::inventory::InventoryArgs inventoryArgs;
    CLI::App* inventory = zz::pc::inventory::AddInventoryCommand(&app, &inventoryArgs);
    zz::pc::inventory::RecordsArgs recordsArgs;
    CLI::App* records = zz::pc::inventory::AddRecordsCommand(&app, &recordsArgs);
    zz::pc::ServeArgs serveArgs;
    CLI::App* serve = zz::pc::AddServeCommand(&app, &serveArgs);
    zz::pc::web::ServeWebArgs serveWebArgs;
    CLI::App* serveWeb = zz::pc::web::AddServeWebCommand(&app, &serveWebArgs);

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // A word where the subcommand belongs that names none is said so,
        // rather than that a subcommand is missing.
        std::vector<std::string> left = app.remaining();
        if (app.get_subcommands().empty() && !left.empty() && left[0][0] != '-') {
            fprintf(stderr, "zuzuzizezaz-pc: unknown command '%s'\nRun with --help for more information.\n",
                    zz::pc::Printable(left[0]).c_str());
        } else {
            app.exit(e);
        }
        return ExitCode(Outcome::kUsage);
    }
    if (serve->parsed())
        return zz::pc::RunServeCommand(serveArgs, zz::pc::LineArgsOf(timeout, ackTimeout, baud, console,
                                                                     quiet, verbose, noVerify, hexBlock));
    // The inventory works on its database alone, without a TV.
    if (inventory->parsed()) return zz::pc::inventory::RunInventoryCommand(inventoryArgs);
    if (records->parsed()) return zz::pc::inventory::RunRecordsCommand(recordsArgs);
    if (serveWeb->parsed()) return zz::pc::web::RunServeWeb(serveWebArgs);
    if (check->parsed()) {
        std::vector<zz::pc::Step> steps;
        Outcome checked = LoadScript(script, station.provision, "", "", &steps);
        if (checked == Outcome::kOk)
            printf("%s: %s, OK\n", zz::pc::Printable(script).c_str(),
                   zz::pc::Counted(steps.size(), "step", "steps").c_str());
        return ExitCode(checked);
    }
    // A command's arguments are checked before its port is opened.
    std::string invalid;
    if (!zz::pc::ValidateRequest(request, &invalid)) {
        fprintf(stderr, "zuzuzizezaz-pc: %s\nRun with --help for more information.\n", invalid.c_str());
        return ExitCode(Outcome::kUsage);
    }

    const bool stationRun =
        run->parsed() && (!station.stationFile.empty() || ports.size() > 1 || !station.logDir.empty());
    const char* usage = nullptr;
    if (!station.stationFile.empty() && !ports.empty()) {
        usage = "give the TVs by --port or by --station, not both";
    } else if (ports.empty() && station.stationFile.empty()) {
        usage = run->parsed() ? "--port or --station is required" : "--port is required";
    } else if (ports.size() > 1 && !run->parsed()) {
        usage = "several ports are for run only";
    }
    if (usage != nullptr) {
        fprintf(stderr, "zuzuzizezaz-pc: %s\nRun with --help for more information.\n", usage);
        return ExitCode(Outcome::kUsage);
    }
    zz::pc::Timing timing;
    timing.answerUs = static_cast<uint64_t>(timeout * 1e6);
    timing.ackUs = static_cast<uint64_t>(ackTimeout * 1e6);
    timing.baud = baud;
    timing.hexBlock = hexBlock;
    zz::pc::ConsoleMode consoleMode = zz::pc::ConsoleMode::kAuto;
    zz::pc::ParseConsoleMode(console, &consoleMode);
    // Where the run's reports go is checked before anything is sent, as
    // the log directory is.
    std::string unwritable;
    if (run->parsed() && !junit.empty() && !zz::pc::CheckOutputFile(junit, "JUnit report", &unwritable)) {
        fprintf(stderr, "zuzuzizezaz-pc: %s\n", unwritable.c_str());
        return ExitCode(Outcome::kUsage);
    }
    zz::pc::StopSignal* pStop = run->parsed() ? WatchRunSignals() : nullptr;
    if (stationRun) {
        station.pStop = pStop;
        station.console = consoleMode;
        station.quiet = quiet;
        station.verbose = verbose;
        station.verify = !noVerify;
        station.baud = baud;
        station.timing = timing;
        return RunExit(*pStop, RunStationScript(station, ports));
    }

    std::vector<zz::pc::Step> steps;
    zz::pc::Provisioning provisioning;
    std::vector<zz::pc::StationTv> tvs;
    std::string error;
    if (run->parsed()) {
        Outcome loaded = LoadScript(script, station.provision, junit, ports.front(), &steps);
        if (loaded != Outcome::kOk) return RunExit(*pStop, ExitCode(loaded));
        if (!zz::pc::StationFromPorts({ports.front()}, &tvs, &error)) {
            fprintf(stderr, "zuzuzizezaz-pc: %s\n", error.c_str());
            return RunExit(*pStop, ExitCode(Outcome::kUsage));
        }
        Outcome prepared = PrepareProvisioning(station, &provisioning);
        if (prepared != Outcome::kOk) return RunExit(*pStop, ExitCode(prepared));
    }
    const std::string& port = ports.front();
    int openError = 0;
    std::unique_ptr<zz::pc::Transport> transport = zz::pc::OpenTransport(port, baud, &error, &openError);
    if (!transport) {
        fprintf(stderr, "zuzuzizezaz-pc: %s\n", error.c_str());
        return ExitCode(UnopenedOutcome(openError));
    }
    if (verbose && !transport->Settings().empty())
        fprintf(stderr, "zuzuzizezaz-pc: %s: %s\n", port.c_str(), transport->Settings().c_str());
    zz::pc::Session session(transport.get(), timing);
    session.SetVerify(!noVerify);
    // What auto mode finds is a note of the session's events, shown with -v.
    if (verbose && consoleMode != zz::pc::ConsoleMode::kAuto)
        fprintf(stderr, "zuzuzizezaz-pc: console %s (as given)\n", console.c_str());
    session.SetConsoleMode(consoleMode, nullptr);

    if (run->parsed()) {
        TerminalView view(quiet, verbose, "      ");
        std::unique_ptr<zz::pc::Provisioner> provisioner;
        if (provisioning.context && !tvs.empty()) provisioner = provisioning.context->ForTv(tvs.front());
        auto record = RecordRuns(station, provisioning.context.get(), [&tvs](size_t) { return tvs.at(0); });
        int status = RunScriptFile(
            &session, steps, script, junit, keepGoing, &view, quiet, tvs.at(0), provisioner.get(),
            [&record](zz::pc::RunReport* pRun) {
                if (record) record(0, pRun);
            },
            zz::pc::inventory::ReportContextOf(station.script, station.provision.station),
            zz::pc::SignalHalt([pStop] { return pStop->Requested(); }));
        return RunExit(*pStop, status);
    }
    TerminalView view(quiet, verbose, "");
    view.ShowProgress(isatty(STDERR_FILENO) && !verbose);
    session.OnEvent([&view](const zz::pc::Event& event) { view.Show(event); });
    zz::pc::Result result = zz::pc::Execute(&session, request, ".");
    if (quiet && !result.answer.empty()) printf("%s\n", zz::pc::Printable(result.answer, true).c_str());
    if (result.outcome == Outcome::kOk) {
        printf(result.unverified ? "OK (unverified)\n" : "OK\n");
    } else {
        printf("%s: %s\n", result.outcome == Outcome::kFailed ? "FAILED" : "ERROR", result.error.c_str());
    }
    return ExitCode(result.outcome);
}
