#include "station_web.h"

#include <stdio.h>
#include <time.h>

#include <CLI/CLI.hpp>

#include "pc_program.h"
#include "pc_stop.h"

namespace zz::pc::web {

namespace {

std::string UtcHoursAgo(double hours) {
    time_t at = time(nullptr) - static_cast<time_t>(hours * 3600);
    struct tm parts {};
    gmtime_r(&at, &parts);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace

std::unique_ptr<StationWeb> StartStationWeb(Board& board, const std::string& dbUrl,
                                            const StationWebOptions& options, std::string* pError) {
    auto web = std::make_unique<StationWeb>();
    if (options.serveHttp) {
        web->server = std::make_unique<WebServer>(board, dbUrl, options.web);
        if (!web->server->Start(pError)) return nullptr;
        printf("Station page: http://%s:%d/\n", options.web.address.c_str(), web->server->Port());
        fflush(stdout);
    }
    if (!dbUrl.empty()) web->recorder = std::make_unique<BoardRecorder>(board, dbUrl);
    return web;
}

CLI::App* AddServeWebCommand(CLI::App* pApp, ServeWebArgs* pArgs) {
    ServeWebArgs& a = *pArgs;
    CLI::App* command = pApp->add_subcommand(
        "serve-web", "Serve the page of every station of a line from its database alone");
    command->add_option("--db", a.db, "The line's database: postgresql://... (or a file, sqlite:PATH)")
        ->required();
    command->add_option("--http", a.http, "ADDR:PORT to serve the page on")->capture_default_str();
    command->add_option("--low-water", a.lowWater, "Warn when a kind has fewer free identities than this")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    command->add_option("--hours", a.hours, "The counts take the TVs finished in these last hours")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    command->add_option("--poll", a.poll, "Seconds between two reads of the database")
        ->capture_default_str()
        ->check(CLI::Range(0.05, 60.0));
    return command;
}

int RunServeWeb(const ServeWebArgs& args) {
    StationWebOptions options;
    options.serveHttp = true;
    options.web.lowWater = args.lowWater;
    std::string error;
    if (!ParseHttpAddress(args.http, &options.web, &error)) {
        return UsageError(error);
    }
    // Taken as serve and run take them, on the signal thread, before any
    // thread below is started: the first closes the page, a second ends
    // the process at once.
    StopSignal* const pStop = WatchStopSignals("stopping: the page closes (again: stop at once)");

    Board board;
    BoardFollower follower(board, args.db, UtcHoursAgo(args.hours),
                           std::chrono::milliseconds(static_cast<int64_t>(args.poll * 1000)));
    if (!follower.Poll(&error)) {
        Complain(error);
        return ExitStatus(Outcome::kDatabaseUnavailable);
    }
    WebServer server(board, args.db, options.web);
    if (!server.Start(&error)) {
        Complain(error);
        return ExitStatus(Outcome::kPortUnavailable);
    }
    printf("Line page: http://%s:%d/\n", options.web.address.c_str(), server.Port());
    fflush(stdout);
    follower.Start();
    pStop->Wait();
    follower.Stop();
    server.Stop();
    return ExitStatus(Outcome::kOk);
}

}  // namespace zz::pc::web
