#include "pc_serve_cli.h"

#include <stdio.h>
#include <time.h>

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

// The sequence and the station file, checked whole before any line is
// opened: every problem of the sequence is printed, with its line.
Outcome LoadInputs(const ServeArgs& args, std::vector<Step>* pSteps, std::vector<StationTv>* pFixtures) {
    Outcome loaded = LoadSequence(args.script, args.provision, "", "", pSteps);
    if (loaded != Outcome::kOk) return loaded;
    std::string station, error;
    if (!ReadNamedFile(args.stationFile, &station)) return Outcome::kInputMissing;
    if (!ParseStation(station, pFixtures, &error) || !DistinctLines(*pFixtures, &error)) {
        Complain(args.stationFile + ": " + error);
        return Outcome::kUsage;
    }
    return Outcome::kOk;
}

}  // namespace

CLI::App* AddServeCommand(CLI::App* pApp, ServeArgs* pArgs) {
    CLI::App* serve = pApp->add_subcommand(
        "serve", "Run a production sequence on every TV switched on at a fixture of the station, all shift");
    serve->add_option("script", pArgs->script, "Sequence file (.seq)")->required();
    serve->add_option("--station", pArgs->stationFile, "Station file, one 'NAME PORT' fixture a line")
        ->required();
    AddRunOptions(serve, pArgs);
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
    serve->add_option("--shift", pArgs->shifts,
                      "The counts take the TVs of the shift now, its start times HH:MM (local), e.g. "
                      "06:00,14:00,22:00; with --db they start from the shift's TV records");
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
        Complain(args.script + ": no steps but wait-start");
        return ExitStatus(Outcome::kUsage);
    }
    web::StationWebOptions webOptions;
    webOptions.serveHttp = !args.http.empty();
    webOptions.web = args.web;
    webOptions.web.lowWater = args.lowWater;
    webOptions.web.cpkWarning = args.cpkWarning;
    if (std::string error;
        webOptions.serveHttp && !web::ParseHttpAddress(args.http, &webOptions.web, &error)) {
        Complain(error);
        return ExitStatus(Outcome::kUsage);
    }
    std::vector<int> shifts;
    if (std::string error; !args.shifts.empty() && !web::ParseShifts(args.shifts, &shifts, &error)) {
        Complain(Printable(error, true));
        return ExitStatus(Outcome::kUsage);
    }
    Provisioning provisioning;
    Outcome opened = OpenRunProvisioning(args.provision, false, &provisioning);
    if (opened != Outcome::kOk) return ExitStatus(opened);
    std::vector<FILE*> logs;
    // A log a fixture for the shift, DIR/NAME-START.log, opened by a header.
    if (!args.logDir.empty()) {
        std::vector<std::string> paths;
        std::string error;
        if (!OpenRunLogs(args.logDir, fixtures, ReportContextOf(args.script, args.provision.station),
                         time(nullptr), &logs, &paths, &error)) {
            Complain(error);
            for (FILE* pLog : logs) fclose(pLog);
            return ExitStatus(Outcome::kUsage);
        }
    }

    const std::string stationName =
        args.provision.station.empty() ? inventory::HostName() : args.provision.station;
    ServeOptions options;
    options.station.timing = lineArgs.timing;
    options.station.keepGoing = args.keepGoing;
    options.station.verify = lineArgs.verify;
    options.station.logConsole = lineArgs.verbose;
    options.station.console = lineArgs.console;
    options.station.provisioner = ProvisionerMaker(&provisioning);
    options.runs = args.runs;
    options.retryUs = MicrosecondsOf(args.retrySeconds);
    options.record = RecordRuns(args.script, args.provision, &provisioning, fixtures, &args.logDir);

    // The station's live state. A web page of the station is served from
    // this board (it reads snapshots and subscribes to its changes).
    Board board;
    BoardKeeper keeper(&board, stationName, fixtures, steps);
    if (!shifts.empty()) {
        keeper.SetShiftStart([shifts] { return web::ShiftStartUtc(shifts, time(nullptr)); });
        // A station started again in its shift counts the shift's TVs so far.
        if (provisioning.context)
            provisioning.context->WithInventory([&](inventory::Inventory& inv) {
                std::string error;
                if (!inventory::CountEarlierRecords(
                        &inv, stationName, web::ShiftStartUtc(shifts, time(nullptr)), &keeper, &error))
                    Complain("the shift's counts start from none: " + error);
            });
    }
    size_t rows = 0, columns = 0;
    const bool live = !lineArgs.quiet && TerminalSize(&rows, &columns) && rows > fixtures.size() + 1;
    ServeTerminalView view(stdout, &board, live, live ? columns : 0);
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
        Complain(webError);
        return ExitStatus(Outcome::kPortUnavailable);
    }
    // Under systemd (Type=notify) the station is up once its inputs, the
    // inventory, the logs and the page are.
    NotifyServiceManager("READY=1\nSTATUS=" + Counted(fixtures.size(), "fixture", "fixtures") + " of " +
                         Printable(stationName) + ", sequence " + Printable(BaseName(args.script)));
    // Key files of the sequence are found beside it; its runs are named by it.
    ServeSummary summary = Serve(fixtures, steps, BaseName(args.script), DirectoryOf(args.script), options,
                                 LineOpenerAt(lineArgs.baud), logs, pStop, &all);
    NotifyServiceManager("STOPPING=1");
    for (FILE* pLog : logs) fclose(pLog);
    // Without a terminal the shift's line came after every TV already.
    if (live || lineArgs.quiet) printf("%s\n", ShiftLine(board.Counts()).c_str());
    return ExitStatus(summary.worst);
}

}  // namespace zz::pc
