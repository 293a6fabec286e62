// The `serve` command of zuzuzizezaz-pc: its options and its set-up.
#ifndef ZUZUZIZEZAZ_PC_SERVE_CLI_H
#define ZUZUZIZEZAZ_PC_SERVE_CLI_H

#include <CLI/CLI.hpp>
#include <string>

#include "pc_provision.h"
#include "pc_session.h"
#include "web_server.h"

namespace zz::pc {

struct ServeArgs {
    std::string script, stationFile, logDir;
    bool keepGoing = false;
    size_t runs = 0;
    double retrySeconds = 2.0;
    ProvisionSetup provision;
    std::string http;  // the station's page on ADDR:PORT; empty: none
    int64_t lowWater = 100;
    double cpkWarning = 1.33;
    web::WebOptions web;  // the page's host names and database deadlines
};

// What the program's own options say about every line.
struct LineArgs {
    Timing timing;
    ConsoleMode console = ConsoleMode::kAuto;
    bool quiet = false, verbose = false, verify = true;
    unsigned baud = kDefaultBaud;
};

// From the program's options: seconds to wait for an answer and an
// acknowledge, the baud rate, the --console mode's name, -q, -v, --no-verify
// and the HEX lines a key transfer sends at once (--hex-block).
LineArgs LineArgsOf(double timeout, double ackTimeout, unsigned baud, const std::string& console, bool quiet,
                    bool verbose, bool noVerify, size_t hexBlock);

CLI::App* AddServeCommand(CLI::App* pApp, ServeArgs* pArgs);
// Serves the station until every fixture has run its TVs or a signal stops
// it; the exit status.
int RunServeCommand(const ServeArgs& args, const LineArgs& line);

}  // namespace zz::pc

#endif
