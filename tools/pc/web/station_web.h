// The web parts of a station, started together: the page on the station's
// board and, with a database, the recorder that writes the board for the
// line's page. And serve-web, that page for a whole line from the database.
#ifndef ZUZUZIZEZAZ_STATION_WEB_H
#define ZUZUZIZEZAZ_STATION_WEB_H

#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "board_recorder.h"
#include "pc_board.h"
#include "web_server.h"

namespace CLI {
class App;
}

namespace zz::pc::web {

struct StationWebOptions {
    bool serveHttp = false;  // --http given
    std::string station;     // the name the board's rows are written under
    WebOptions web;
};

// The options of the page that serve and serve-web share: the host names it
// answers to and the deadlines of its database reads.
void AddWebOptions(CLI::App* pCommand, WebOptions* pOptions);

class StationWeb {
public:
    std::unique_ptr<BoardRecorder> recorder;  // with a database
    std::unique_ptr<WebServer> server;        // with --http
};

// Starts what the options and `dbUrl` (empty: none) ask for; null with the
// reason when the page cannot be served. Destroying it stops both.
std::unique_ptr<StationWeb> StartStationWeb(Board& board, const std::string& dbUrl,
                                            const StationWebOptions& options, std::string* pError);

struct ServeWebArgs {
    WebOptions web;
    std::string db;
    std::string http = "127.0.0.1:8080";
    int64_t lowWater = 100;
    double hours = 12;   // the line's counts take the TVs finished in these last hours
    std::string shifts;  // or those of the shift now: its start times, "06:00,14:00,22:00" (local)
    double poll = 0.25;
};

// "06:00,14:00,22:00": minutes after local midnight, sorted; false with
// the reason for anything else.
bool ParseShifts(const std::string& text, std::vector<int>* pMinutes, std::string* pError);
// The latest shift start at or before `now` (local time), in UTC ISO 8601.
std::string ShiftStartUtc(const std::vector<int>& minutes, time_t now);

CLI::App* AddServeWebCommand(CLI::App* pApp, ServeWebArgs* pArgs);
// Serves until SIGINT or SIGTERM; the exit status.
int RunServeWeb(const ServeWebArgs& args);

}  // namespace zz::pc::web

#endif
