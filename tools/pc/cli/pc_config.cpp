#include "pc_config.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

#include "pc_protocol.h"

namespace zz::pc {

namespace {

// A variable that is set and not empty (CLI11 takes no empty one either).
const char* Variable(const std::string& name) {
    const char* value = name.empty() ? nullptr : getenv(name.c_str());
    return value != nullptr && *value != '\0' ? value : nullptr;
}

bool IsFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The option a configuration file's item sets, found as CLI11 finds it:
// its sections name subcommands, its key a long name, a one-letter short
// name or a positional's name. Null when it names none.
const CLI::Option* OptionOf(const CLI::App* pApp, const CLI::ConfigItem& item) {
    for (const std::string& parent : item.parents) {
        try {
            pApp = pApp->get_subcommand(parent);
        } catch (const CLI::OptionNotFound&) {
            return nullptr;
        }
    }
    const CLI::Option* pOption = pApp->get_option_no_throw("--" + item.name);
    if (pOption == nullptr && item.name.size() == 1) pOption = pApp->get_option_no_throw("-" + item.name);
    if (pOption == nullptr) pOption = pApp->get_option_no_throw(item.name);
    return pOption;
}

// CLI11 reads the files before the environment and lets a file's value
// stand once set: the items of options whose variable is set are left out,
// so that the environment wins over every file.
class EnvironmentFirst : public CLI::ConfigBase {
public:
    explicit EnvironmentFirst(const CLI::App* pApp) : m_pApp(pApp) {}
    std::vector<CLI::ConfigItem> from_config(std::istream& input) const override {
        std::vector<CLI::ConfigItem> items = ConfigBase::from_config(input);
        // A setting no option takes is a mistake in the file, said so
        // (CLI11's own words name no setting).
        for (const CLI::ConfigItem& item : items) {
            if (item.name != "++" && item.name != "--" && OptionOf(m_pApp, item) == nullptr)
                throw CLI::ConfigError("a setting no option takes: " + Printable(item.fullname()));
        }
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [this](const CLI::ConfigItem& item) {
                                       const CLI::Option* pOption = OptionOf(m_pApp, item);
                                       return pOption != nullptr &&
                                              Variable(pOption->get_envname()) != nullptr;
                                   }),
                    items.end());
        return items;
    }

private:
    const CLI::App* m_pApp;
};

// --help: every option's description says where its default comes from.
class SourceFormatter : public CLI::Formatter {
public:
    explicit SourceFormatter(const Configuration* pConfiguration) : m_pConfiguration(pConfiguration) {}
    std::string make_option_desc(const CLI::Option* pOption) const override {
        std::string source = m_pConfiguration->DefaultSource(pOption);
        if (source.empty()) return pOption->get_description();
        return pOption->get_description() + " [default from " + source + "]";
    }

private:
    const Configuration* m_pConfiguration;
};

std::string Joined(const std::vector<std::string>& values) {
    std::string text;
    for (const std::string& value : values) text += (text.empty() ? "" : " ") + value;
    return Printable(text);
}

}  // namespace

std::vector<std::string> DefaultConfigFiles() {
    const char* system = Variable(kSystemConfigDirVariable);
    std::vector<std::string> files = {std::string(system != nullptr ? system : "/etc/zuzuzizezaz") + "/" +
                                      kConfigFileName};
    // A relative XDG_CONFIG_HOME is to be ignored, as if unset.
    const char* xdg = Variable("XDG_CONFIG_HOME");
    const char* home = Variable("HOME");
    if (xdg != nullptr && xdg[0] == '/')
        files.push_back(std::string(xdg) + "/zuzuzizezaz/" + kConfigFileName);
    else if (home != nullptr)
        files.push_back(std::string(home) + "/.config/zuzuzizezaz/" + kConfigFileName);
    return files;
}

std::string EnvironmentVariableOf(const std::string& longName) {
    std::string name = "ZZ_";
    for (char c : longName)
        name += c == '-' ? '_' : static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return name;
}

void Configuration::Attach(CLI::App* pApp, const std::vector<std::string>& environment,
                           const std::vector<std::string>& defaultFiles) {
    m_pApp = pApp;
    m_defaults = defaultFiles;
    std::vector<CLI::App*> apps = {pApp};
    for (size_t i = 0; i < apps.size(); ++i) {
        for (CLI::App* pSub : apps[i]->get_subcommands(nullptr)) apps.push_back(pSub);
    }
    auto formatter = std::make_shared<SourceFormatter>(this);
    for (CLI::App* pEach : apps) {
        pEach->formatter(formatter);
        for (CLI::Option* pOption : pEach->get_options()) {
            for (const std::string& name : pOption->get_lnames()) {
                if (std::find(environment.begin(), environment.end(), name) != environment.end())
                    pOption->envname(EnvironmentVariableOf(name));
            }
        }
    }
    m_pConfig = pApp->set_config("--config", "",
                                 "Read settings from this file (TOML: 'baud = 57600', a [run] section for "
                                 "run's options) after the system's and the user's; again for more files");
    m_pConfig->type_name("FILE")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->expected(1);
    pApp->config_formatter(std::make_shared<EnvironmentFirst>(pApp));
    pApp->allow_config_extras(CLI::config_extras_mode::error);
    // The default files that exist are read first: CLI11 reads the
    // option's files, a later one winning, and a missing one given by
    // --config is an error.
    pApp->preparse_callback([this](size_t) {
        for (const std::string& file : m_defaults) {
            if (IsFile(file)) m_pConfig->add_result(file);
        }
    });
    pApp->footer([this] {
        std::string text =
            "Settings: the command line wins over the environment (ZZ_ and the option's name, shown as Env), "
            "the environment over the configuration files, a later file over an earlier one:";
        for (const std::string& file : m_defaults)
            text += "\n  " + Printable(file) + (IsFile(file) ? "" : " (none)");
        return text + "\n  every --config FILE\n";
    });
}

std::vector<std::string> Configuration::Files() const {
    if (m_pConfig == nullptr || m_pConfig->count() == 0) return {};
    return m_pConfig->as<std::vector<std::string>>();
}

std::string Configuration::DefaultSource(const CLI::Option* pOption) const {
    if (const char* value = Variable(pOption->get_envname()))
        return pOption->get_envname() + ": " + Printable(value);
    std::vector<std::string> files = Files();
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        std::vector<CLI::ConfigItem> items;
        try {
            items = CLI::ConfigBase().from_file(*file);
        } catch (const CLI::Error&) {
            continue;
        }
        for (const CLI::ConfigItem& item : items) {
            if (OptionOf(m_pApp, item) == pOption) return Printable(*file) + ": " + Joined(item.inputs);
        }
    }
    return "";
}

}  // namespace zz::pc
