#include "pc_serve_cli.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <thread>

#include "inv_records.h"
#include "pc_board.h"
#include "pc_commands.h"
#include "pc_notify.h"
#include "pc_program.h"
#include "pc_runlog.h"
#include "pc_serve.h"
#include "pc_station.h"
#include "station_web.h"

namespace zz::pc {

namespace {

// The content of a file named on the command line.
bool Slurp(const std::string& path, std::string* pContent) {
    std::string error;
    if (ReadInputFile(path, pContent, &error)) return true;
    Complain(Printable(error, true));
    return false;
}

// The sequence and the station file, checked whole before any line is
// opened: every problem of the sequence is printed, with its line.
Outcome LoadInputs(const ServeArgs& args, std::vector<Step>* pSteps, std::vector<StationTv>* pFixtures) {
    std::string script, station, error;
    if (!Slurp(args.script, &script) || !Slurp(args.stationFile, &station)) return Outcome::kInputMissing;
    ScriptCheck check;
    check.baseDir = DirectoryOf(args.script);
    check.haveInventory = !args.provision.db.empty();
    check.haveVault = !args.provision.vaultKey.empty();
    std::vector<ScriptProblem> problems = CheckScript(script, check, pSteps);
    for (const ScriptProblem& problem : problems)
        fprintf(stderr, "%s\n", ProblemLine(args.script, problem).c_str());
    if (!problems.empty()) return ProblemsOutcome(problems);
    if (!ParseStation(station, pFixtures, &error) || !DistinctLines(*pFixtures, &error)) {
        Complain(Printable(args.stationFile + ": " + error, true));
        return Outcome::kUsage;
    }
    return Outcome::kOk;
}

}  // namespace

LineArgs LineArgsOf(double timeout, double ackTimeout, unsigned baud, const std::string& console, bool quiet,
                    bool verbose, bool noVerify, size_t hexBlock) {
    LineArgs line;
    line.timing.hexBlock = hexBlock;
    line.timing.answerUs = static_cast<uint64_t>(timeout * 1e6);
    line.timing.ackUs = static_cast<uint64_t>(ackTimeout * 1e6);
    line.timing.baud = baud;
    line.baud = baud;
    ParseConsoleMode(console, &line.console);
    line.quiet = quiet;
    line.verbose = verbose;
    line.verify = !noVerify;
    return line;
}

CLI::App* AddServeCommand(CLI::App* pApp, ServeArgs* pArgs) {
    CLI::App* serve = pApp->add_subcommand(
        "serve", "Run a production sequence on every TV switched on at a fixture of the station, all shift");
    serve->add_option("script", pArgs->script, "Sequence file (.seq)")->required();
    serve->add_option("--station", pArgs->stationFile, "Station file, one 'NAME PORT' fixture a line")
        ->required();
    serve->add_option("--db", pArgs->provision.db,
                      "The inventory the sequence takes identities from and where each TV is recorded");
    serve->add_option("--vault-key", pArgs->provision.vaultKey,
                      "The vault key the inventory's key images open with");
    serve->add_option("--station-name", pArgs->provision.station,
                      "The station the reservations and records name (default: the host name)");
    serve->add_option("--operator", pArgs->provision.operatorName,
                      "Who the audit log and the TV records name (default: the OS user)");
    serve->add_flag("--reprovision", pArgs->provision.reprovision,
                    "Give a TV that holds a consumed key image of the inventory a fresh one");
    serve->add_flag("--keep-going", pArgs->keepGoing, "Run the remaining steps after a failed one");
    serve->add_option("--log-dir", pArgs->logDir,
                      "Write each fixture's log of the shift to DIR/NAME-YYYYmmddTHHMMSSZ.log, opened by a "
                      "header, never overwriting one");
    serve->add_option("--runs", pArgs->runs, "Each fixture ends after this many TVs (default 0: no end)");
    serve->add_option("--http", pArgs->http, "Serve the station's page on ADDR:PORT (e.g. 127.0.0.1:8080)");
    serve
        ->add_option("--low-water", pArgs->lowWater,
                     "The page warns when a kind has fewer free identities than this")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    serve
        ->add_option("--cpk-warning", pArgs->cpkWarning,
                     "The page marks a measurement whose Cpk over the records falls below this")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    web::AddWebOptions(serve, &pArgs->web);
    serve->add_option("--retry", pArgs->retrySeconds, "Seconds between attempts to open an offline port")
        ->check(CLI::PositiveNumber);
    serve->footer(
        "Each fixture waits for a TV's start block (the TV switched on), runs the sequence, shows the "
        "verdict and waits for the next one.\nSIGINT or SIGTERM: every running TV finishes its step, the "
        "rest is not run and the run is recorded; exit 0 when every TV passed, else the worst outcome. A "
        "second signal stops at once (exit 128 + the signal).");
    return serve;
}

int RunServeCommand(const ServeArgs& args, const LineArgs& lineArgs) {
    std::vector<Step> steps;
    std::vector<StationTv> fixtures;
    Outcome loaded = LoadInputs(args, &steps, &fixtures);
    if (loaded != Outcome::kOk) return ExitStatus(loaded);
    for (size_t line : LeaveOutOpeningWaitStart(&steps))
        printf(
            "%s:%zu: wait-start: each TV's start block is what the fixture waits for; the step is left out\n",
            args.script.c_str(), line);
    if (steps.empty()) {
        Complain(Printable(args.script + ": no steps but wait-start", true));
        return ExitStatus(Outcome::kUsage);
    }
    web::StationWebOptions webOptions;
    webOptions.serveHttp = !args.http.empty();
    webOptions.web = args.web;
    webOptions.web.lowWater = args.lowWater;
    webOptions.web.cpkWarning = args.cpkWarning;
    if (std::string error;
        webOptions.serveHttp && !web::ParseHttpAddress(args.http, &webOptions.web, &error)) {
        Complain(Printable(error, true));
        return ExitStatus(Outcome::kUsage);
    }
    Provisioning provisioning;
    if (!args.provision.db.empty()) {
        std::string error;
        Outcome outcome = Outcome::kOk;
        if (!OpenProvisioning(args.provision, &provisioning, &error, &outcome)) {
            Complain(Printable(error, true));
            return ExitStatus(outcome);
        }
        for (const std::string& id : provisioning.stale)
            printf("inventory: in doubt %s: its run ended without a verdict\n", id.c_str());
    }
    std::vector<FILE*> logs;
    // A log a fixture for the shift, DIR/NAME-START.log, opened by a header.
    if (!args.logDir.empty()) {
        std::vector<std::string> paths;
        std::string error;
        if (!OpenRunLogs(args.logDir, fixtures,
                         inventory::ReportContextOf(args.script, args.provision.station), time(nullptr),
                         &logs, &paths, &error)) {
            Complain(Printable(error, true));
            for (FILE* pLog : logs) fclose(pLog);
            return ExitStatus(Outcome::kUsage);
        }
    }

    namespace inv = inventory;
    const std::string stationName = args.provision.station.empty() ? inv::HostName() : args.provision.station;
    ServeOptions options;
    options.station.timing = lineArgs.timing;
    options.station.keepGoing = args.keepGoing;
    options.station.verify = lineArgs.verify;
    options.station.logConsole = lineArgs.verbose;
    options.station.console = lineArgs.console;
    if (provisioning.context) {
        options.station.provisioner = [&provisioning](const StationTv& tv) {
            return provisioning.context->ForTv(tv);
        };
    }
    options.runs = args.runs;
    options.retryUs = static_cast<uint64_t>(args.retrySeconds * 1e6);
    if (!args.provision.db.empty() && provisioning.context) {
        inv::RecordContext context{
            stationName, args.provision.operatorName.empty() ? inv::OsUser() : args.provision.operatorName,
            args.script, ""};
        std::string error;
        if (!inv::FileSha256(args.script, &context.sequenceSha256, &error)) Complain(Printable(error, true));
        options.record = [&provisioning, &fixtures, context](size_t fixture, RunReport* pRun) {
            std::string previous;
            provisioning.context->WithInventory([&](inv::Inventory& inventory) {
                inv::StoreRunRecord(&inventory, context, fixtures[fixture].name, fixtures[fixture].port, pRun,
                                    &previous);
            });
            return previous.empty();
        };
    }

    // The station's live state. A web page of the station is served from
    // this board (it reads snapshots and subscribes to its changes).
    Board board;
    BoardKeeper keeper(&board, stationName, fixtures, steps);
    struct winsize size;
    const bool live = !lineArgs.quiet && isatty(STDOUT_FILENO) &&
                      ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > fixtures.size() + 1;
    ServeTerminalView view(stdout, &board, live, live ? size.ws_col : 0);
    PlainStationView steps_(stdout, fixtures);
    std::vector<StationListener*> listeners = {&keeper};
    if (!lineArgs.quiet) listeners.push_back(&view);
    if (!lineArgs.quiet && !live) listeners.push_back(&steps_);
    ServeListeners all(listeners);

    // The first signal lets every running TV finish its step; a second one
    // stops at once (reservations stay as a crash leaves them).
    StopSignal* const pStop =
        WatchStopSignals("stopping: every running TV finishes its step (again: stop at once)");
    // The page and the board's rows for the line's page; started after the
    // signals are blocked, so that its threads never take one.
    std::string webError;
    webOptions.station = stationName;
    std::unique_ptr<web::StationWeb> stationWeb =
        web::StartStationWeb(board, args.provision.db, webOptions, &webError);
    if (!stationWeb) {
        Complain(Printable(webError, true));
        return ExitStatus(Outcome::kPortUnavailable);
    }
    const unsigned baud = lineArgs.baud;
    // Under systemd (Type=notify) the station is up once its inputs, the
    // inventory, the logs and the page are.
    NotifyServiceManager("READY=1\nSTATUS=" + Counted(fixtures.size(), "fixture", "fixtures") + " of " +
                         Printable(stationName) + ", sequence " + Printable(BaseName(args.script)));
    // Key files of the sequence are found beside it; its runs are named by it.
    ServeSummary summary = Serve(
        fixtures, steps, BaseName(args.script), DirectoryOf(args.script), options,
        [baud](const StationTv& tv, std::string* pError, Outcome* pOutcome) {
            int error = 0;
            std::unique_ptr<Transport> line = OpenTransport(tv.port, baud, pError, &error);
            if (!line) *pOutcome = error == EINVAL ? Outcome::kUsage : Outcome::kPortUnavailable;
            return line;
        },
        logs, pStop, &all);
    NotifyServiceManager("STOPPING=1");
    for (FILE* pLog : logs) fclose(pLog);
    // Without a terminal the shift's line came after every TV already.
    if (live || lineArgs.quiet) printf("%s\n", ShiftLine(board.Counts()).c_str());
    return ExitStatus(summary.worst);
}

}  // namespace zz::pc
