// The `serve` command of zuzuzizezaz-pc: its options and its set-up.
#ifndef ZUZUZIZEZAZ_PC_SERVE_CLI_H
#define ZUZUZIZEZAZ_PC_SERVE_CLI_H

#include <CLI/CLI.hpp>
#include <string>

#include "run_setup.h"
#include "web_server.h"

namespace zz::pc {

// `serve`'s options: a run's own (RunOptions) and the shift's.
struct ServeArgs : RunOptions {
    std::string script, stationFile;
    size_t runs = 0;
    double retrySeconds = 2.0;
    std::string http;  // the station's page on ADDR:PORT; empty: none
    int64_t lowWater = 100;
    double cpkWarning = 1.33;
    std::string shifts;   // the shifts' start times, "06:00,14:00,22:00" (local); empty: none
    web::WebOptions web;  // the page's host names and database deadlines
};

CLI::App* AddServeCommand(CLI::App* pApp, ServeArgs* pArgs);
// Serves the station until every fixture has run its TVs or a signal stops
// it; the exit status.
int RunServeCommand(const ServeArgs& args, const LineArgs& line);

}  // namespace zz::pc

#endif
