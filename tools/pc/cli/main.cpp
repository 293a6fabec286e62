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
                if (m_verbose) fprintf(stderr, "\n%s%s\n", zz::pc::kProgramLead, line.c_str());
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
                       zz::pc::ReportContextOf(args.script, args.provision.station)))
        return ExitStatus(Outcome::kUsage);
    return ExitStatus(report.RunOutcome());
}

// The TVs of a station run: those of its station file, or one a port;
// kOk, or why they cannot run.
Outcome StationTvsOf(const StationArgs& args, const std::vector<std::string>& ports,
                     std::vector<zz::pc::StationTv>* pTvs) {
    std::string error;
    if (!args.stationFile.empty()) {
        std::string content;
        if (!zz::pc::ReadNamedFile(args.stationFile, &content)) return Outcome::kInputMissing;
        if (!zz::pc::ParseStation(content, pTvs, &error)) {
            zz::pc::Complain(args.stationFile + ": " + error);
            return Outcome::kUsage;
        }
    } else if (!zz::pc::StationFromPorts(ports, pTvs, &error)) {
        zz::pc::Complain(error);
        return Outcome::kUsage;
    }
    // Two sessions on one TV would talk over each other: refused before
    // anything is sent.
    if (!zz::pc::DistinctLines(*pTvs, &error)) {
        zz::pc::Complain(error);
        return Outcome::kUsage;
    }
    return Outcome::kOk;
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
    Outcome given = StationTvsOf(args, ports, &tvs);
    if (given != Outcome::kOk) return ExitStatus(given);
    std::string error;
    zz::pc::Provisioning provisioning;
    Outcome prepared = zz::pc::OpenRunProvisioning(args.provision, true, &provisioning);
    if (prepared != Outcome::kOk) return ExitStatus(prepared);
    const zz::pc::ReportContext context = zz::pc::ReportContextOf(args.script, args.provision.station);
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

    zz::pc::StationOptions options =
        StationOptionsOf(args, &provisioning,
                         zz::pc::RecordRuns(args.script, args.provision, &provisioning, tvs,
                                            args.stationFile.empty() ? nullptr : &args.logDir),
                         tvs);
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

// The program's own options, which every subcommand takes.
struct ClientArgs {
    std::vector<std::string> ports;
    unsigned baud = zz::pc::kDefaultBaud;
    double timeout = 10.0;
    double ackTimeout = 3.0;
    bool quiet = false;
    bool verbose = false;
    bool noVerify = false;
    size_t hexBlock = zz::pc::kDefaultHexBlock;
    bool json = false;
    std::string events;
    std::string console = zz::pc::ConsoleModeName(zz::pc::ConsoleMode::kAuto);

    zz::pc::LineArgs Line() const {
        return zz::pc::LineArgsOf(timeout, ackTimeout, baud, console, quiet, verbose, noVerify, hexBlock);
    }
};

// Everything the command line gives, and the subcommands it may name.
// CLI11 writes into these fields: it stays where it was made.
struct CommandLine {
    ClientArgs client;
    zz::pc::Request request;  // of a step command (at, factory, write-key, ...)
    StationArgs station;      // of run and check
    zz::pc::inventory::InventoryArgs inventoryArgs;
    zz::pc::inventory::RecordsArgs recordsArgs;
    zz::pc::ServeArgs serveArgs;
    zz::pc::web::ServeWebArgs serveWebArgs;
    std::string completionShell;
    zz::pc::Configuration configuration;
    CLI::App* run = nullptr;
    CLI::App* check = nullptr;
    CLI::App* inventory = nullptr;
    CLI::App* records = nullptr;
    CLI::App* serve = nullptr;
    CLI::App* serveWeb = nullptr;
    CLI::App* completion = nullptr;
};

// The options of the lines to the TVs and of their timing.
void AddLineOptions(CLI::App* pApp, ClientArgs* pArgs) {
    pApp->add_option(
            "-p,--port", pArgs->ports,
            "Serial device, pseudo-terminal, tcp:HOST:PORT (ser2net, raw) or rfc2217://HOST:PORT; run "
            "takes it again for every further TV")
        ->allow_extra_args(false);
    pApp->add_option("-b,--baud", pArgs->baud, "Baud rate, 8N1")->check([](const std::string& text) {
        try {
            return zz::pc::IsSupportedBaud(static_cast<unsigned>(std::stoul(text))) ? std::string()
                                                                                    : "unsupported baud rate";
        } catch (const std::exception&) {
            return std::string("not a number");
        }
    });
    pApp->add_option("-t,--timeout", pArgs->timeout, "Seconds to wait for an answer")
        ->check(CLI::PositiveNumber);
    pApp->add_option("--ack-timeout", pArgs->ackTimeout, "Seconds to wait for an acknowledge")
        ->check(CLI::PositiveNumber);
    pApp->add_option(
            "--hex-block", pArgs->hexBlock,
            "HEX lines a key write sends at once, within the 255 bytes the TV takes as one chunk (3 "
            "lines of 32 data bytes, 5 of 16); 1: each line waits for the acknowledge of the one before")
        ->check(CLI::Range(1, 255));
}

// What the program shows and writes: -q, -v, --json, --events; and --no-verify.
void AddOutputOptions(CLI::App* pApp, ClientArgs* pArgs) {
    pApp->add_flag("-q,--quiet", pArgs->quiet, "Print only the answers and verdicts, without times");
    pApp->add_flag("--no-verify", pArgs->noVerify,
                   "Take write-key and delete on the TV's word, without reading back (reported unverified)");
    pApp->add_flag("-v,--verbose", pArgs->verbose,
                   "Also show everything the TV's console sends, and what opening a serial device found "
                   "and set (its low-latency setting and latency timer), on standard error");
    pApp->add_flag(
        "--json", pArgs->json,
        "Print each TV's run (run) or the command's result as one line of JSON on standard output; "
        "what is printed for people goes to standard error");
    pApp->add_option("--events", pArgs->events,
                     "Write the session's events as JSON Lines to FILE, - for standard output")
        ->type_name("FILE|-");
}

void AddConsoleOption(CLI::App* pApp, ClientArgs* pArgs) {
    pApp->add_option("--console", pArgs->console,
                     "raw: the console sends the TV's bytes as written; crlf: it sends every LF as CR LF "
                     "(the kernel's default output modes); auto: recognise which from the TV's text lines")
        ->check(CLI::IsMember({zz::pc::ConsoleModeName(zz::pc::ConsoleMode::kRaw),
                               zz::pc::ConsoleModeName(zz::pc::ConsoleMode::kCrLf),
                               zz::pc::ConsoleModeName(zz::pc::ConsoleMode::kAuto)}));
}

// The subcommands: the step commands, run and check here, the others in
// their own files; then the settings a lab may give from its environment.
void AddSubcommands(CLI::App* pApp, CommandLine* pLine) {
    zz::pc::AddStepCommands(pApp, &pLine->request);
    StationArgs& station = pLine->station;
    pLine->run =
        pApp->add_subcommand("run", "Run a production sequence script, on one TV or on many at once");
    pLine->run->add_option("script", station.script, "Sequence file (.seq)")->required();
    pLine->run->add_option("--junit", station.junit,
                           "Write a JUnit XML report to this file (a testsuite per TV)");
    pLine->run->add_option("--station", station.stationFile,
                           "Run on every TV of this station file, one 'NAME PORT' a line, instead of --port");
    zz::pc::AddRunOptions(pLine->run, &station);
    pLine->check = pApp->add_subcommand(
        "check", "Check a sequence script whole, as run would before sending anything; no TV is needed");
    pLine->check->add_option("script", station.script, "Sequence file (.seq)")->required();
    zz::pc::AddInventoryReferences(pLine->check, &station.provision);
    pLine->inventory = zz::pc::inventory::AddInventoryCommand(pApp, &pLine->inventoryArgs);
    pLine->records = zz::pc::inventory::AddRecordsCommand(pApp, &pLine->recordsArgs);
    pLine->serve = zz::pc::AddServeCommand(pApp, &pLine->serveArgs);
    pLine->serveWeb = zz::pc::web::AddServeWebCommand(pApp, &pLine->serveWebArgs);
    pLine->completion = zz::pc::AddCompletionCommand(pApp, &pLine->completionShell);
    // What a lab would type every time may come from its environment or files.
    pLine->configuration.Attach(pApp,
                                {"port", "baud", "timeout", "ack-timeout", "hex-block", "console", "db",
                                 "vault-key", "station-name", "operator", "log-dir"},
                                zz::pc::DefaultConfigFiles());
}

// The whole command line of the program: its options and its subcommands.
void DeclareProgram(CLI::App* pApp, CommandLine* pLine) {
    pApp->footer(ExitStatusHelp());
    // The client's own options (port, baud, timeouts, -q, -v...) may come
    // before or after the subcommand: every subcommand hands the options it
    // does not know to the client.
    pApp->fallthrough();
    // --help shows every option's default.
    pApp->option_defaults()->always_capture_default();
    // CLI11's own complaints quote what was typed: shown as every
    // complaint is, never raw control bytes on a terminal.
    pApp->failure_message([](const CLI::App* pFailed, const CLI::Error& e) {
        return zz::pc::ComplaintText(CLI::FailureMessage::simple(pFailed, e));
    });
    pApp->set_version_flag("--version", std::string("zuzuzizezaz-pc ") + zz::pc::inventory::ToolVersion(),
                           "Print the version and the commit it was built from");
    AddLineOptions(pApp, &pLine->client);
    AddOutputOptions(pApp, &pLine->client);
    AddConsoleOption(pApp, &pLine->client);
    pApp->require_subcommand(1);
    AddSubcommands(pApp, pLine);
}

// Parses the command line; false with the exit status when the program
// ends here (--help, --version, a malformed line).
bool ParseCommandLine(CLI::App* pApp, int argc, char** argv, int* pExit) {
    try {
        pApp->parse(argc, argv);
        return true;
    } catch (const CLI::Success& e) {
        *pExit = pApp->exit(e);
    } catch (const CLI::ParseError& e) {
        // A word where the subcommand belongs that names none is said so,
        // rather than that a subcommand is missing.
        std::vector<std::string> left = pApp->remaining();
        if (pApp->get_subcommands().empty() && !left.empty() && left[0][0] != '-') {
            *pExit = zz::pc::UsageError("unknown command '" + zz::pc::Printable(left[0]) + "'");
        } else {
            pApp->exit(e);
            *pExit = ExitStatus(Outcome::kUsage);
        }
    }
    return false;
}

// check: the sequence read and checked whole, as run would, without a TV.
int RunCheck(const StationArgs& station) {
    std::vector<zz::pc::Step> steps;
    Outcome checked = zz::pc::LoadSequence(station.script, station.provision, "", "", &steps);
    if (checked == Outcome::kOk)
        printf("%s: %s, OK\n", zz::pc::Printable(station.script).c_str(),
               zz::pc::Counted(steps.size(), "step", "steps").c_str());
    return ExitStatus(checked);
}

// What is wrong with the TVs a command names (null: nothing): run takes
// them by --port or --station, a step command by one --port.
const char* TvsUsage(const CommandLine& line) {
    const std::vector<std::string>& ports = line.client.ports;
    const std::string& stationFile = line.station.stationFile;
    if (!stationFile.empty() && !ports.empty()) return "give the TVs by --port or by --station, not both";
    if (ports.empty() && stationFile.empty())
        return line.run->parsed() ? "--port or --station is required" : "--port is required";
    if (ports.size() > 1 && !line.run->parsed()) return "several ports are for run only";
    return nullptr;
}

// run: the sequence on one TV or, with a station file, several ports or
// logs, as a station; stopped by SIGINT and SIGTERM.
int RunSequence(CommandLine* pLine, zz::pc::JsonOutput* pJson) {
    StationArgs& station = pLine->station;
    const std::vector<std::string>& ports = pLine->client.ports;
    const bool stationRun = !station.stationFile.empty() || ports.size() > 1 || !station.logDir.empty();
    station.pStop = WatchRunSignals();
    station.pJson = pJson;
    station.line = pLine->client.Line();
    const zz::pc::StopSignal& stop = *station.pStop;
    return RunExit(stop, stationRun ? RunStationScript(station, ports) : RunOneTv(station, ports.front()));
}

// A step command (at, factory, write-key, ...) on the TV of --port: its
// exchange shown as it goes, then its verdict.
int RunStepCommand(const CommandLine& line, const std::string& name, zz::pc::JsonOutput* pJson) {
    const ClientArgs& client = line.client;
    const zz::pc::LineArgs lineArgs = client.Line();
    const std::string& port = client.ports.front();
    std::string error;
    Outcome unopened = Outcome::kPortUnavailable;
    std::unique_ptr<zz::pc::Transport> transport =
        zz::pc::LineOpenerAt(client.baud)({port, port}, &error, &unopened);
    if (!transport) {
        zz::pc::Complain(error);
        return ExitStatus(unopened);
    }
    ShowLineSettings(lineArgs, port, *transport);
    zz::pc::Session session(transport.get(), lineArgs.timing);
    session.SetVerify(lineArgs.verify);
    session.SetConsoleMode(lineArgs.console, nullptr);

    TerminalView view(client.quiet, client.verbose, "");
    view.ShowProgress(isatty(STDERR_FILENO) && !client.verbose);
    view.Also([pJson](const zz::pc::Event& event) { pJson->Event(event); });
    session.OnEvent([&view](const zz::pc::Event& event) { view.Show(event); });
    zz::pc::Result result = zz::pc::Execute(&session, line.request, ".");
    pJson->Command(name, port, result);
    if (client.quiet && !result.answer.empty())
        printf("%s\n", zz::pc::Printable(result.answer, true).c_str());
    if (result.outcome == Outcome::kOk) {
        printf(result.unverified ? "OK (unverified)\n" : "OK\n");
    } else {
        printf("%s: %s\n", result.outcome == Outcome::kFailed ? "FAILED" : "ERROR", result.error.c_str());
    }
    return ExitStatus(result.outcome);
}

// run or a step command, once its arguments, its TVs and where its reports
// go have been checked, all before any port is opened.
int RunOnTvs(const CLI::App& app, CommandLine* pLine) {
    // A command's arguments are checked before its port is opened.
    std::string invalid;
    if (!zz::pc::ValidateRequest(pLine->request, &invalid)) return zz::pc::UsageError(invalid);
    if (const char* usage = TvsUsage(*pLine)) return zz::pc::UsageError(usage);
    // Where the run's reports go is checked before anything is sent, as
    // the log directory is.
    std::string unwritable;
    const std::string& junit = pLine->station.junit;
    if (pLine->run->parsed() && !junit.empty() &&
        !zz::pc::CheckOutputFile(junit, "JUnit report", &unwritable)) {
        zz::pc::Complain(unwritable);
        return ExitStatus(Outcome::kUsage);
    }
    zz::pc::JsonOutput jsonOutput;
    if (!jsonOutput.Open(pLine->client.json, pLine->client.events, &unwritable)) {
        zz::pc::Complain(unwritable);
        return ExitStatus(Outcome::kUsage);
    }
    if (pLine->run->parsed()) return RunSequence(pLine, &jsonOutput);
    return RunStepCommand(*pLine, app.get_subcommands().front()->get_name(), &jsonOutput);
}

// The subcommand the command line named.
int RunCommand(CLI::App* pApp, CommandLine* pLine) {
    if (pLine->completion->parsed()) {
        const std::string completionScript = pLine->completionShell == "zsh"
                                                 ? zz::pc::ZshCompletion(pApp, "zuzuzizezaz-pc")
                                                 : zz::pc::BashCompletion(pApp, "zuzuzizezaz-pc");
        fputs(completionScript.c_str(), stdout);
        return ExitStatus(Outcome::kOk);
    }
    if (pLine->serve->parsed()) return zz::pc::RunServeCommand(pLine->serveArgs, pLine->client.Line());
    // The inventory works on its database alone, without a TV.
    if (pLine->inventory->parsed()) return zz::pc::inventory::RunInventoryCommand(pLine->inventoryArgs);
    if (pLine->records->parsed()) return zz::pc::inventory::RunRecordsCommand(pLine->recordsArgs);
    if (pLine->serveWeb->parsed()) return zz::pc::web::RunServeWeb(pLine->serveWebArgs);
    if (pLine->check->parsed()) return RunCheck(pLine->station);
    return RunOnTvs(*pApp, pLine);
}

}  // namespace

int main(int argc, char** argv) {
    // A line that closes fails its own writes, never the whole process.
    signal(SIGPIPE, SIG_IGN);
    CLI::App app{"Test PC client of the TV's serial command port"};
    CommandLine line;
    DeclareProgram(&app, &line);
    int exit = 0;
    if (!ParseCommandLine(&app, argc, argv, &exit)) return exit;
    return RunCommand(&app, &line);
}
