// The `inventory` subcommand of zuzuzizezaz-pc.
#ifndef ZUZUZIZEZAZ_INV_CLI_H
#define ZUZUZIZEZAZ_INV_CLI_H

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace zz::pc::inventory {

struct InventoryArgs {
    std::string db;
    std::string vaultKey;
    std::string operatorName;
    std::string file;
    std::string kind;
    std::vector<std::string> paths;
    std::string batchName;
    std::string macFirst;
    std::string prefix;
    long long first = 0;
    long long count = 0;
    bool json = false;
    std::string state;
    std::string since;
    std::string id;
    bool notStored = false;
    std::string reason;
    std::string port;
    std::string stationName;
    bool force = false;

    CLI::App* pCommand = nullptr;
    CLI::App* pNewVaultKey = nullptr;
    CLI::App* pImport = nullptr;
    CLI::App* pAddMacs = nullptr;
    CLI::App* pAddSerials = nullptr;
    CLI::App* pStatus = nullptr;
    CLI::App* pList = nullptr;
    CLI::App* pReport = nullptr;
    CLI::App* pRelease = nullptr;
    CLI::App* pReconcile = nullptr;
};

// Adds `inventory` and its commands to the program's command line.
CLI::App* AddInventoryCommand(CLI::App* pApp, InventoryArgs* pArgs);
// Carries out the parsed command; the program's exit status.
int RunInventoryCommand(const InventoryArgs& args);

}  // namespace zz::pc::inventory

#endif
