/*
 * Starts the web side of a station next to its board, and runs the serve-web command, which fills
 * a board of its own from a line's database and serves that. RunServeWeb checks the address and
 * the shift times before anything runs, reads the database once, opens the port, and only then
 * lets the follower poll by itself until a stop signal comes. The start of the counts is handed on
 * as UTC text, while shift times are local; ShiftStartUtc turns one into the other.
 */
#include "station_web.h"

#include <stdio.h>
#include <time.h>

#include <CLI/CLI.hpp>
#include <algorithm>

#include "pc_program.h"
#include "pc_stop.h"
#include "web_db.h"

namespace zz::pc::web {

namespace {

std::string UtcText(time_t at);

std::string UtcHoursAgo(double hours) { return UtcText(time(nullptr) - static_cast<time_t>(hours * 3600)); }

std::string UtcText(time_t at) {
    struct tm parts {};
    gmtime_r(&at, &parts);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace

bool ParseShifts(const std::string& text, std::vector<int>* pMinutes, std::string* pError) {
    std::vector<int> minutes;
    size_t at = 0;
    // The bound takes in the size itself, so that an empty text or a trailing comma yields one
    // more, empty item, which is refused: after "06:00," the next item starts at 6, the size. A
    // plain "06:00" moves on to 6, past its size of 5, and ends the loop.
    while (at <= text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(at, end - at);
        // The length is tested first, so the indexes 0 to 4 exist; the casts keep negative chars
        // from isdigit, which is not defined for them.
        if (item.size() != 5 || item[2] != ':' || !isdigit(static_cast<unsigned char>(item[0])) ||
            !isdigit(static_cast<unsigned char>(item[1])) || !isdigit(static_cast<unsigned char>(item[3])) ||
            !isdigit(static_cast<unsigned char>(item[4]))) {
            *pError = "--shift takes start times HH:MM separated by commas, e.g. 06:00,14:00,22:00";
            return false;
        }
        const int hour = (item[0] - '0') * 10 + (item[1] - '0'),
                  minute = (item[3] - '0') * 10 + (item[4] - '0');
        if (hour > 23 || minute > 59) {
            *pError = "--shift: " + item + " is no time of day";
            return false;
        }
        minutes.push_back(hour * 60 + minute);
        at = end + 1;
    }
    // Sorting puts equal times side by side, where adjacent_find can see them. The caller's list
    // is written only after this last check, so a refused text leaves it as it was.
    std::sort(minutes.begin(), minutes.end());
    if (std::adjacent_find(minutes.begin(), minutes.end()) != minutes.end()) {
        *pError = "--shift: a start time is given twice";
        return false;
    }
    *pMinutes = minutes;
    return true;
}

// Tries the starts of today and yesterday and keeps the latest not after now. Yesterday is needed
// before the day's first start: with 06:00, 14:00 and 22:00 at 03:00, today's all lie ahead and
// yesterday's 22:00 wins. An empty list gives now.
std::string ShiftStartUtc(const std::vector<int>& minutes, time_t now) {
    struct tm today {};
    localtime_r(&now, &today);
    time_t best = -1;
    for (int daysBack = 0; daysBack <= 1; ++daysBack) {
        for (int minute : minutes) {
            struct tm start = today;
            // On the first of a month this makes day 0, which mktime turns into the last day of
            // the month before.
            start.tm_mday -= daysBack;
            start.tm_hour = minute / 60;
            start.tm_min = minute % 60;
            start.tm_sec = 0;
            start.tm_isdst = -1;  // as the local rules have it that day
            time_t at = mktime(&start);
            if (at != -1 && at <= now && at > best) best = at;
        }
    }
    return UtcText(best == -1 ? now : best);
}

std::unique_ptr<StationWeb> StartStationWeb(Board& board, const std::string& dbUrl,
                                            const StationWebOptions& options, std::string* pError) {
    auto web = std::make_unique<StationWeb>();
    if (options.serveHttp) {
        web->server = std::make_unique<WebServer>(board, dbUrl, options.web);
        if (!web->server->Start(pError)) return nullptr;
        printf("Station page: http://%s:%d/\n", options.web.address.c_str(), web->server->Port());
        fflush(stdout);
    }
    if (!dbUrl.empty())
        web->recorder = std::make_unique<BoardRecorder>(
            board, WithDbTimeouts(dbUrl, options.web.dbConnectSeconds, options.web.dbStatementMs),
            options.station);
    return web;
}

void AddWebOptions(CLI::App* pCommand, WebOptions* pOptions) {
    pCommand->add_option("--http-host", pOptions->hosts,
                         "A host name the page answers to besides its address, localhost and addresses in "
                         "digits (repeat for more)");
    pCommand
        ->add_option("--db-connect-timeout", pOptions->dbConnectSeconds,
                     "Seconds a connection to the database may take")
        ->capture_default_str()
        ->check(CLI::Range(1, 600));
    pCommand
        ->add_option("--db-statement-timeout", pOptions->dbStatementMs,
                     "Milliseconds one read or write of the board may take on the database")
        ->capture_default_str()
        ->check(CLI::Range(100, 600000));
}

// The options write into *pArgs when the command line is parsed, so it must live until then; the
// defaults shown in the help are the values it holds now.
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
    // --hours has to be added before this, since get_option throws for an unknown name. Only a
    // typed --hours clashes; its default does not.
    command
        ->add_option("--shift", a.shifts,
                     "The counts take the TVs of the shift now, its start times HH:MM (local), e.g. "
                     "06:00,14:00,22:00 (in place of --hours)")
        ->excludes(command->get_option("--hours"));
    command->add_option("--poll", a.poll, "Seconds between two reads of the database")
        ->capture_default_str()
        ->check(CLI::Range(0.05, 60.0));
    AddWebOptions(command, &a.web);
    return command;
}

int RunServeWeb(const ServeWebArgs& args) {
    StationWebOptions options;
    options.serveHttp = true;
    options.web = args.web;
    options.web.lowWater = args.lowWater;
    std::string error;
    if (!ParseHttpAddress(args.http, &options.web, &error)) {
        return UsageError(error);
    }
    std::vector<int> shifts;
    if (!args.shifts.empty() && !ParseShifts(args.shifts, &shifts, &error)) return UsageError(error);
    // Taken as serve and run take them, on the signal thread, before any
    // thread below is started: the first closes the page, a second ends
    // the process at once.
    StopSignal* const pStop = WatchStopSignals("stopping: the page closes (again: stop at once)");

    Board board;
    const std::string start = UtcHoursAgo(args.hours);
    // Where the counts start, and the Pareto with them: the shift now, or the start's hours ago.
    std::function<std::string()> since = [start] { return start; };
    // Without shifts the start stays fixed while the page runs; with them it is worked out at each
    // call and moves on when the next shift begins.
    if (!shifts.empty()) since = [shifts] { return ShiftStartUtc(shifts, time(nullptr)); };
    BoardFollower follower(board,
                           WithDbTimeouts(args.db, options.web.dbConnectSeconds, options.web.dbStatementMs),
                           start, std::chrono::milliseconds(static_cast<int64_t>(args.poll * 1000)));
    if (!shifts.empty()) follower.SetSince(since);
    // The first read is made here, on this thread: a database that cannot be read ends the command
    // with its own status before a port is opened. SetSince comes earlier so that this read
    // already has the shift's start.
    if (!follower.Poll(&error)) {
        Complain(error);
        return ExitStatus(Outcome::kDatabaseUnavailable);
    }
    // Declared after the follower and so destroyed before it: the health callback holds the
    // follower by reference.
    WebServer server(board, args.db, options.web);
    server.SetHealth([&follower] { return follower.Now(); });
    server.SetRecordsSince(since);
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
