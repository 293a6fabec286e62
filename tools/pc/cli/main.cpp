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
#include "pc_completion.h"
#include "pc_config.h"
#include "pc_json_report.h"
#include "pc_junit.h"
#include "pc_program.h"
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

using zz::pc::ExitStatus;
using zz::pc::Outcome;

// What an exit status tells the one who ran the command.
const char* ExitMeaning(Outcome outcome) {
    switch (outcome) {
        case Outcome::kOk:
            return "success";
        case Outcome::kFailed:
            return "the TV answered failure, its answer lacked a step's expected text, or a =>! step "
                   "succeeded";
        case Outcome::kProtocol:
            return "an answer broke the protocol or its check";
        case Outcome::kTimeout:
            return "the line is there, an acknowledge or answer did not come in time";
        case Outcome::kLineLost:
            return "the open line went away: hang-up, end of file, a closed connection";
        case Outcome::kOutOfLimits:
            return "the TV answered, a value the step measured is outside its limits";
        case Outcome::kUsage:
            return "the command line, a sequence or a station file is not well formed; nothing sent";
        case Outcome::kInputMissing:
            return "a key image or sequence file does not exist or cannot be read, and the sequence has no "
                   "other problem; nothing sent";
        case Outcome::kPortUnavailable:
            return "the port cannot be opened or connected, or its port server refused it (busy)";
        case Outcome::kDatabaseUnavailable:
            return "the inventory's database cannot be reached or broke off during the run";
        case Outcome::kStopped:
            return "SIGINT or SIGTERM stopped the run (exit 128 + the signal: 130, 143): the step under way "
                   "ended where safe, the rest not run, the reports written; a second signal stops at once";
    }
    return "?";
}

std::string ExitStatusHelp() {
    std::string help =
        "A sequence is checked whole before any port is opened (check does only that): every problem is "
        "printed as SEQ:LINE: reason.\nThe options above may also follow the subcommand (run SEQ -q).\n\n"
        "Exit status (of a station run: the worst of its TVs):\n";
    for (const zz::pc::OutcomeRow& row : zz::pc::Outcomes()) {
        char head[64];
        snprintf(head, sizeof head, "  %-3d %-21s ", ExitStatus(row.outcome), row.name);
        help += head + std::string(ExitMeaning(row.outcome)) + "\n";
    }
    return help;
}

// Shows a session's events on the terminal: the transcript on standard
// output (but with -q), the console's bytes and the notes on the line on
// standard error with -v, a key transfer's progress on a terminal.
class TerminalView {
public:
    TerminalView(bool quiet, bool verbose, const char* indent)
        : m_quiet(quiet), m_verbose(verbose), m_indent(indent) {}
    void ShowProgress(bool show) { m_showProgress = show; }
    // Every event also goes to `also` (the --events output).
    void Also(std::function<void(const zz::pc::Event&)> also) { m_also = std::move(also); }
    void Show(const zz::pc::Event& event) {
        if (m_also) m_also(event);
        if (event.kind == zz::pc::EventKind::kKeyProgress && m_showProgress)
            m_bar.Update(event.done, event.total);
        std::string line;
        switch (zz::pc::RenderEvent(event, &line)) {
            case zz::pc::EventLine::kTranscript:
                // What identity went where and what a step measured are verdicts too: shown with -q.
                if (!m_quiet || event.kind == zz::pc::EventKind::kInventory ||
                    event.kind == zz::pc::EventKind::kMeasured)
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
    std::function<void(const zz::pc::Event&)> m_also;
};

// With -v: what opening the line found and set, and a console mode given
// (what auto mode finds is a note of the session's events).
void ShowLineSettings(const zz::pc::LineArgs& line, const std::string& port,
                      const zz::pc::Transport& transport) {
    if (!line.verbose) return;
    if (!transport.Settings().empty()) zz::pc::Complain(port + ": " + transport.Settings());
    if (line.console != zz::pc::ConsoleMode::kAuto)
        zz::pc::Complain(std::string("console ") + zz::pc::ConsoleModeName(line.console) + " (as given)");
}

// SIGINT and SIGTERM during run: the first ends the step under way where
// that is safe (a key transfer between its lines), the rest is not run and
// every report is written; a second ends the process at once. Watched from
// before the sequence is read, so that no thread of the run takes them.
zz::pc::StopSignal* WatchRunSignals() {
    return zz::pc::WatchStopSignals(
        "stopping: the step under way ends where safe, the rest is not run (again: stop at once)");
}

// A run's exit status: 128 + the signal once one stopped it.
int RunExit(const zz::pc::StopSignal& stop, int status) {
    return stop.Requested() ? zz::pc::StoppedExit(stop.Signal()) : status;
}

struct StationArgs : zz::pc::RunOptions {
    std::string script, junit, stationFile;
    zz::pc::LineArgs line;
    const zz::pc::StopSignal* pStop = nullptr;  // ends every TV's run early once raised
    zz::pc::JsonOutput* pJson = nullptr;        // --json and --events
};

// How each TV of a run runs its steps: the lines' options, the inventory's
// provisioners, the TV records (`record`, may be empty) and the JSON
// records of the TVs `tvs`, the stop.
zz::pc::StationOptions StationOptionsOf(const StationArgs& args, zz::pc::Provisioning* pProvisioning,
                                        zz::pc::RecordHook record,
                                        const std::vector<zz::pc::StationTv>& tvs) {
    zz::pc::StationOptions options;
    options.timing = args.line.timing;
    options.keepGoing = args.keepGoing;
    options.verify = args.line.verify;
    options.logConsole = args.line.verbose;
    options.console = args.line.console;
    if (args.pStop != nullptr) {
        const zz::pc::StopSignal* pStop = args.pStop;
        options.halt = zz::pc::SignalHalt([pStop] { return pStop->Requested(); });
    }
    zz::pc::JsonOutput* pJson = args.pJson;
    options.onRunEnd = [record, pJson, tvs](size_t tv, zz::pc::RunReport* pRun) {
        if (record) record(tv, pRun);
        if (pJson != nullptr) pJson->Record(*pRun, tvs.at(tv));
    };
    options.provisioner = zz::pc::ProvisionerMaker(pProvisioning);
    return options;
}

// Writes the JUnit report of a run (with --junit); false when it cannot.
bool WriteRunJUnit(const StationArgs& args, double seconds, const std::vector<zz::pc::JUnitSuite>& suites,
                   const zz::pc::ReportContext& context) {
    if (args.junit.empty()) return true;
    std::string error;
    if (!zz::pc::WriteJUnit(zz::pc::BaseName(args.script), seconds, suites, context, args.junit, &error)) {
        zz::pc::Complain(error);
        return false;
    }
    printf("JUnit report: %s\n", args.junit.c_str());
    return true;
}

// The sequence on the one TV given by --port: the one-TV run a station
// makes of each of its TVs, its steps shown as they end and the TV's
// transcript under them (without times when quiet).
int RunOneTv(const StationArgs& args, const std::string& port) {
    std::vector<zz::pc::Step> steps;
    Outcome loaded = zz::pc::LoadSequence(args.script, args.provision, args.junit, port, &steps);
    if (loaded != Outcome::kOk) return ExitStatus(loaded);
    std::vector<zz::pc::StationTv> tvs;
    std::string error;
    if (!zz::pc::StationFromPorts({port}, &tvs, &error)) {
        zz::pc::Complain(error);
        return ExitStatus(Outcome::kUsage);
    }
    zz::pc::Provisioning provisioning;
    Outcome prepared = zz::pc::OpenRunProvisioning(args.provision, true, &provisioning);
    if (prepared != Outcome::kOk) return ExitStatus(prepared);
    Outcome unopened = Outcome::kPortUnavailable;
    std::unique_ptr<zz::pc::Transport> line = zz::pc::LineOpenerAt(args.line.baud)(tvs[0], &error, &unopened);
    if (!line) {
        zz::pc::Complain(error);
        return ExitStatus(unopened);
    }
    ShowLineSettings(args.line, port, *line);

    const bool quiet = args.line.quiet;
    TerminalView view(quiet, args.line.verbose, "      ");
    if (args.pJson != nullptr)
        view.Also([pJson = args.pJson](const zz::pc::Event& event) { pJson->Event(event); });
    zz::pc::TvRunHooks hooks;
    hooks.onEvent = [&view](const zz::pc::Event& event) { view.Show(event); };
    // Quiet output has no times: the same answers give the same bytes.
    hooks.onStep = [quiet](const zz::pc::StepReport& report) {
        printf("%s\n", zz::pc::StepLine(report, !quiet).c_str());
        fflush(stdout);
    };
    zz::pc::StationOptions options = StationOptionsOf(
        args, &provisioning, zz::pc::RecordRuns(args.script, args.provision, &provisioning, tvs), tvs);
    hooks.halt = options.halt;
    const std::string name = zz::pc::BaseName(args.script);
    zz::pc::RunReport report = zz::pc::RunStationTv(tvs[0], 0, line.get(), "", Outcome::kOk, steps, name,
                                                    zz::pc::DirectoryOf(args.script), options, nullptr,
                                                    zz::pc::MonotonicUs(), hooks);
    printf("%s\n", zz::pc::SummaryLine(report, !quiet).c_str());
    if (!WriteRunJUnit(args, report.seconds, {zz::pc::TvSuite(name, tvs[0].name, tvs[0].port, &report)},
                       zz::pc::inventory::ReportContextOf(args.script, args.provision.station)))
        return ExitStatus(Outcome::kUsage);
    return ExitStatus(report.RunOutcome());
}

// The sequence on every TV of the station at once.
int RunStationScript(const StationArgs& args, const std::vector<std::string>& ports) {
    // A refused sequence's report names the station's lines as given.
    std::string lines = args.stationFile;
    for (const std::string& port : ports) lines += (lines.empty() ? "" : " ") + port;
    std::vector<zz::pc::Step> steps;
    Outcome loaded = zz::pc::LoadSequence(args.script, args.provision, args.junit, lines, &steps);
    if (loaded != Outcome::kOk) return ExitStatus(loaded);
    // The station's TVs are checked before the inventory is opened: a
    // refused station file changes nothing there.
    std::vector<zz::pc::StationTv> tvs;
    std::string error;
    if (!args.stationFile.empty()) {
        std::string content;
        if (!zz::pc::ReadNamedFile(args.stationFile, &content)) return ExitStatus(Outcome::kInputMissing);
        if (!zz::pc::ParseStation(content, &tvs, &error)) {
            zz::pc::Complain(args.stationFile + ": " + error);
            return ExitStatus(Outcome::kUsage);
        }
    } else if (!zz::pc::StationFromPorts(ports, &tvs, &error)) {
        zz::pc::Complain(error);
        return ExitStatus(Outcome::kUsage);
    }
    // Two sessions on one TV would talk over each other: refused before
    // anything is sent.
    if (!zz::pc::DistinctLines(tvs, &error)) {
        zz::pc::Complain(error);
        return ExitStatus(Outcome::kUsage);
    }
    zz::pc::Provisioning provisioning;
    Outcome prepared = zz::pc::OpenRunProvisioning(args.provision, true, &provisioning);
    if (prepared != Outcome::kOk) return ExitStatus(prepared);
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
        zz::pc::Complain(error);
        closeLogs();
        return ExitStatus(Outcome::kUsage);
    }

    zz::pc::StationOptions options = StationOptionsOf(
        args, &provisioning, zz::pc::RecordRuns(args.script, args.provision, &provisioning, tvs), tvs);
    zz::pc::PlainStationView plain(stdout, tvs);
    std::unique_ptr<zz::pc::LiveStationView> live;
    size_t rows = 0, columns = 0;
    if (zz::pc::TerminalSize(&rows, &columns) && rows > tvs.size()) {
        live.reset(new zz::pc::LiveStationView(stdout, tvs, steps, columns));
    }
    zz::pc::StationListener silent;
    zz::pc::StationListener* pView = &plain;
    if (args.line.quiet)
        pView = &silent;
    else if (live)
        pView = live.get();
    zz::pc::JsonEventListener withEvents(pView, args.pJson, tvs);
    pView = &withEvents;
    std::string name = zz::pc::BaseName(args.script);
    uint64_t start = zz::pc::MonotonicUs();
    std::vector<zz::pc::TvRun> runs =
        zz::pc::RunStation(tvs, steps, name, zz::pc::DirectoryOf(args.script), options,
                           zz::pc::LineOpenerAt(args.line.baud), logs, pView);
    double seconds = static_cast<double>(zz::pc::MonotonicUs() - start) / 1e6;
    closeLogs();
    printf("%s", zz::pc::StationTable(runs, seconds, !args.line.quiet).c_str());
    std::vector<zz::pc::JUnitSuite> suites;
    for (const zz::pc::TvRun& run : runs)
        suites.push_back(zz::pc::TvSuite(name, run.tv.name, run.tv.port, &run.report));
    if (!WriteRunJUnit(args, seconds, suites, context)) return ExitStatus(Outcome::kUsage);
    if (!args.logDir.empty())
        printf("Logs: %s/NAME-%s.log\n", args.logDir.c_str(), zz::pc::LogStamp(started).c_str());
    return ExitStatus(zz::pc::WorstOutcome(runs));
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
    bool json = false;
    std::string events;
    app.add_flag("--json", json,
                 "Print each TV's run (run) or the command's result as one line of JSON on standard output; "
                 "what is printed for people goes to standard error");
    app.add_option("--events", events,
                   "Write the session's events as JSON Lines to FILE, - for standard output")
        ->type_name("FILE|-");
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
    CLI::App* run =
        app.add_subcommand("run", "Run a production sequence script, on one TV or on many at once");
    run->add_option("script", script, "Sequence file (.seq)")->required();
    run->add_option("--junit", junit, "Write a JUnit XML report to this file (a testsuite per TV)");
    run->add_option("--station", station.stationFile,
                    "Run on every TV of this station file, one 'NAME PORT' a line, instead of --port");
    zz::pc::AddRunOptions(run, &station);
    CLI::App* check = app.add_subcommand(
        "check", "Check a sequence script whole, as run would before sending anything; no TV is needed");
    check->add_option("script", script, "Sequence file (.seq)")->required();
    zz::pc::AddInventoryReferences(check, &station.provision);
    zz::pc::inventory::InventoryArgs inventoryArgs;
    CLI::App* inventory = zz::pc::inventory::AddInventoryCommand(&app, &inventoryArgs);
    zz::pc::inventory::RecordsArgs recordsArgs;
    CLI::App* records = zz::pc::inventory::AddRecordsCommand(&app, &recordsArgs);
    zz::pc::ServeArgs serveArgs;
    CLI::App* serve = zz::pc::AddServeCommand(&app, &serveArgs);
    zz::pc::web::ServeWebArgs serveWebArgs;
    CLI::App* serveWeb = zz::pc::web::AddServeWebCommand(&app, &serveWebArgs);
    std::string completionShell;
    CLI::App* completion = zz::pc::AddCompletionCommand(&app, &completionShell);
    // What a lab would type every time may come from its environment or files.
    zz::pc::Configuration configuration;
    configuration.Attach(&app,
                         {"port", "baud", "timeout", "ack-timeout", "hex-block", "console", "db", "vault-key",
                          "station-name", "operator", "log-dir"},
                         zz::pc::DefaultConfigFiles());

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
        return ExitStatus(Outcome::kUsage);
    }
    if (completion->parsed()) {
        const std::string completionScript = completionShell == "zsh"
                                                 ? zz::pc::ZshCompletion(&app, "zuzuzizezaz-pc")
                                                 : zz::pc::BashCompletion(&app, "zuzuzizezaz-pc");
        fputs(completionScript.c_str(), stdout);
        return ExitStatus(Outcome::kOk);
    }
    const zz::pc::LineArgs lineArgs =
        zz::pc::LineArgsOf(timeout, ackTimeout, baud, console, quiet, verbose, noVerify, hexBlock);
    if (serve->parsed()) return zz::pc::RunServeCommand(serveArgs, lineArgs);
    // The inventory works on its database alone, without a TV.
    if (inventory->parsed()) return zz::pc::inventory::RunInventoryCommand(inventoryArgs);
    if (records->parsed()) return zz::pc::inventory::RunRecordsCommand(recordsArgs);
    if (serveWeb->parsed()) return zz::pc::web::RunServeWeb(serveWebArgs);
    if (check->parsed()) {
        std::vector<zz::pc::Step> steps;
        Outcome checked = zz::pc::LoadSequence(script, station.provision, "", "", &steps);
        if (checked == Outcome::kOk)
            printf("%s: %s, OK\n", zz::pc::Printable(script).c_str(),
                   zz::pc::Counted(steps.size(), "step", "steps").c_str());
        return ExitStatus(checked);
    }
    // A command's arguments are checked before its port is opened.
    std::string invalid;
    if (!zz::pc::ValidateRequest(request, &invalid)) {
        fprintf(stderr, "zuzuzizezaz-pc: %s\nRun with --help for more information.\n", invalid.c_str());
        return ExitStatus(Outcome::kUsage);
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
        return ExitStatus(Outcome::kUsage);
    }
    // Where the run's reports go is checked before anything is sent, as
    // the log directory is.
    std::string unwritable;
    if (run->parsed() && !junit.empty() && !zz::pc::CheckOutputFile(junit, "JUnit report", &unwritable)) {
        zz::pc::Complain(unwritable);
        return ExitStatus(Outcome::kUsage);
    }
    zz::pc::JsonOutput jsonOutput;
    if (!jsonOutput.Open(json, events, &unwritable)) {
        zz::pc::Complain(unwritable);
        return ExitStatus(Outcome::kUsage);
    }
    if (run->parsed()) {
        station.pStop = WatchRunSignals();
        station.pJson = &jsonOutput;
        station.line = lineArgs;
        const zz::pc::StopSignal& stop = *station.pStop;
        return RunExit(stop,
                       stationRun ? RunStationScript(station, ports) : RunOneTv(station, ports.front()));
    }

    const std::string& port = ports.front();
    std::string error;
    Outcome unopened = Outcome::kPortUnavailable;
    std::unique_ptr<zz::pc::Transport> transport =
        zz::pc::LineOpenerAt(baud)({port, port}, &error, &unopened);
    if (!transport) {
        zz::pc::Complain(error);
        return ExitStatus(unopened);
    }
    ShowLineSettings(lineArgs, port, *transport);
    zz::pc::Session session(transport.get(), lineArgs.timing);
    session.SetVerify(lineArgs.verify);
    session.SetConsoleMode(lineArgs.console, nullptr);

    TerminalView view(quiet, verbose, "");
    view.ShowProgress(isatty(STDERR_FILENO) && !verbose);
    view.Also([&jsonOutput](const zz::pc::Event& event) { jsonOutput.Event(event); });
    session.OnEvent([&view](const zz::pc::Event& event) { view.Show(event); });
    zz::pc::Result result = zz::pc::Execute(&session, request, ".");
    jsonOutput.Command(app.get_subcommands().front()->get_name(), port, result);
    if (quiet && !result.answer.empty()) printf("%s\n", zz::pc::Printable(result.answer, true).c_str());
    if (result.outcome == Outcome::kOk) {
        printf(result.unverified ? "OK (unverified)\n" : "OK\n");
    } else {
        printf("%s: %s\n", result.outcome == Outcome::kFailed ? "FAILED" : "ERROR", result.error.c_str());
    }
    return ExitStatus(result.outcome);
}
