// The `records` subcommand of zuzuzizezaz-pc: the TV records of the
// inventory's database, shown or exported.
#ifndef ZUZUZIZEZAZ_RECORDS_CLI_H
#define ZUZUZIZEZAZ_RECORDS_CLI_H

#include <CLI/CLI.hpp>
#include <string>

namespace zz::pc::inventory {

struct RecordsArgs {
    std::string db;
    std::string mac, key, serial;
    long long last = 0;
    bool json = false, csv = false;
    std::string since;
    std::string measurement;  // of `records measurements`

    CLI::App* pShow = nullptr;
    CLI::App* pExport = nullptr;
    CLI::App* pMeasurements = nullptr;
};

// Adds `records` and its commands to the program's command line.
CLI::App* AddRecordsCommand(CLI::App* pApp, RecordsArgs* pArgs);
// Carries out the parsed command; the program's exit status.
int RunRecordsCommand(const RecordsArgs& args);

}  // namespace zz::pc::inventory

#endif
