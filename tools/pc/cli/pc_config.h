// The client's settings from outside its command line: configuration files
// and environment variables, read by CLI11 itself. The command line wins
// over the environment, the environment over the files, and a later file
// over an earlier one: the system's, the user's, then every --config FILE.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

namespace zz::pc {

// The variable that names the folder of the system's configuration in
// place of /etc/zuzuzizezaz: for tests, which must not read the machine's.
constexpr const char* kSystemConfigDirVariable = "ZZ_SYSTEM_CONFIG_DIR";
// The configuration file's name in the system's and the user's folder.
constexpr const char* kConfigFileName = "pc.conf";

// The files read before any --config FILE, in order: the system's
// (/etc/zuzuzizezaz/pc.conf), then the user's
// ($XDG_CONFIG_HOME/zuzuzizezaz/pc.conf, by default under ~/.config).
// Named whether or not they exist.
std::vector<std::string> DefaultConfigFiles();

// The environment variable of an option: ZZ_ and its long name in capitals,
// '-' as '_' (--ack-timeout: ZZ_ACK_TIMEOUT).
std::string EnvironmentVariableOf(const std::string& longName);

// Settings of a command line's options from files and the environment.
class Configuration {
public:
    // Gives the options of pApp and every subcommand whose long name is in
    // `environment` their variable (EnvironmentVariableOf), adds
    // --config FILE (read after `defaultFiles`, those that exist), and
    // makes --help say for every option where its default comes from.
    // Called once every option is declared.
    void Attach(CLI::App* pApp, const std::vector<std::string>& environment,
                const std::vector<std::string>& defaultFiles);

    // Where an option's default comes from, with its value: "ZZ_BAUD:
    // 57600", "FILE: 57600"; empty when it is the program's own.
    std::string DefaultSource(const CLI::Option* pOption) const;

    // The files read, in order (after a parse: those of --config too).
    std::vector<std::string> Files() const;

private:
    CLI::App* m_pApp = nullptr;
    CLI::Option* m_pConfig = nullptr;
    std::vector<std::string> m_defaults;
};

}  // namespace zz::pc
