#include "pc_completion.h"

#include <algorithm>
#include <map>
#include <vector>

namespace zz::pc {

namespace {

constexpr const char* kCommandName = "completion";

// What names a file or folder, by the option's or positional's name: the
// only knowledge of the table that is not in CLI11's own description.
std::string PathKind(const std::string& name) {
    static const std::map<std::string, std::string> kinds = {
        {"script", "sequence"}, {"file", "file"},    {"paths", "file"}, {"config", "file"},
        {"junit", "file"},      {"station", "file"}, {"db", "file"},    {"vault-key", "file"},
        {"log-dir", "dir"},     {"events", "file"}};
    auto found = kinds.find(name);
    return found == kinds.end() ? "" : found->second;
}

// What an option takes: "" for a flag, "=A,B,C" for one of a set (CLI11
// names the set in the type, "TEXT:{A,B,C}"), a path kind, else "value".
std::string ValueKind(const CLI::Option* pOption, const std::string& name) {
    if (pOption->get_expected_max() == 0) return "";
    const std::string type = pOption->get_type_name();
    const size_t open = type.find('{');
    const size_t close = type.find('}', open);
    if (open != std::string::npos && close != std::string::npos) {
        std::string members = type.substr(open + 1, close - open - 1);
        members.erase(std::remove(members.begin(), members.end(), ' '), members.end());
        return "=" + members;
    }
    std::string path = PathKind(name);
    return path.empty() ? "value" : path;
}

// Single-quoted for bash.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

struct Table {
    std::map<std::string, std::vector<std::string>> commands, options, positionals;
    std::map<std::string, std::string> values;  // "PATH|OPTION": what it takes
};

// The options of pApp and of its option groups under `path` (the words
// that name a command: the program's name, then the subcommands), and its
// subcommands' below it.
void AddOptions(CLI::App* pApp, const std::string& path, Table* pTable) {
    for (CLI::Option* pOption : pApp->get_options()) {
        if (pOption->get_positional() && !pOption->nonpositional()) {
            std::string kind = ValueKind(pOption, pOption->get_name(true));
            if (pOption->get_expected_max() > 1) kind += "...";
            pTable->positionals[path].push_back(kind);
            continue;
        }
        std::vector<std::string> names;
        for (const std::string& name : pOption->get_snames()) names.push_back("-" + name);
        for (const std::string& name : pOption->get_lnames()) names.push_back("--" + name);
        const std::string kind =
            ValueKind(pOption, pOption->get_lnames().empty() ? "" : pOption->get_lnames().front());
        std::vector<std::string>& known = pTable->options[path];
        for (const std::string& name : names) {
            // An option group's options are its command's: listed once.
            if (std::find(known.begin(), known.end(), name) != known.end()) continue;
            known.push_back(name);
            if (!kind.empty()) pTable->values[path + "|" + name] = kind;
        }
    }
    for (CLI::App* pSub : pApp->get_subcommands(nullptr)) {
        // An option group is a subcommand without a name; a hidden command
        // is in no group.
        if (pSub->get_name().empty()) {
            AddOptions(pSub, path, pTable);
        } else if (!pSub->get_group().empty() && pSub->get_name() != kCommandName) {
            pTable->commands[path].push_back(pSub->get_name());
            AddOptions(pSub, path + " " + pSub->get_name(), pTable);
        }
    }
}

void WriteArray(const std::string& name, const std::map<std::string, std::vector<std::string>>& entries,
                std::string* pOut) {
    *pOut += "declare -gA " + name + "=(\n";
    for (const auto& entry : entries)
        *pOut += "  [" + Quoted(entry.first) + "]=" + Quoted(Joined(entry.second)) + "\n";
    *pOut += ")\n";
}

// The completion function: walks the words before the cursor to find the
// subcommand, the option waiting for its value or the positional, and
// offers what that takes. Options of the commands above stay valid below.
constexpr const char* kFunctions = R"BASH(
# PREFIX_value_of PATH OPTION: what OPTION takes under PATH or above it.
PREFIX_value_of() {
  local path=$1
  while :; do
    if [[ -n ${PREFIX_values["$path|$2"]+set} ]]; then
      printf '%s' "${PREFIX_values["$path|$2"]}"
      return
    fi
    [[ $path == *" "* ]] || return
    path=${path% *}
  done
}

# PREFIX_offer KIND WORD: the completions of a value of KIND.
PREFIX_offer() {
  local kind=${1%...}
  case $kind in
    =*) local members=${kind:1}
        mapfile -t COMPREPLY < <(compgen -W "${members//,/ }" -- "$2") ;;
    file) compopt -o filenames 2>/dev/null
          mapfile -t COMPREPLY < <(compgen -f -- "$2") ;;
    dir) compopt -o filenames 2>/dev/null
         mapfile -t COMPREPLY < <(compgen -d -- "$2") ;;
    sequence) compopt -o filenames 2>/dev/null
              mapfile -t COMPREPLY < <(compgen -f -X '!*.seq' -- "$2"; compgen -d -- "$2") ;;
    *) COMPREPLY=() ;;
  esac
}

PREFIX() {
  local cur=${COMP_WORDS[COMP_CWORD]} path=PROGRAM value="" position=0 word i
  COMPREPLY=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -n $value ]]; then
      value=""
    elif [[ $word == -* ]]; then
      [[ $word == *=* ]] || value=$(PREFIX_value_of "$path" "$word")
    elif [[ " ${PREFIX_commands["$path"]-} " == *" $word "* && $position == 0 ]]; then
      path+=" $word"
    else
      position=$((position + 1))
    fi
  done
  if [[ -n $value ]]; then
    PREFIX_offer "$value" "$cur"
    return
  fi
  if [[ $cur == -* ]]; then
    local options="" above=$path
    while :; do
      options+=" ${PREFIX_options["$above"]-}"
      [[ $above == *" "* ]] || break
      above=${above% *}
    done
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur" | sort -u)
    return
  fi
  local kinds=()
  read -r -a kinds <<<"${PREFIX_positionals["$path"]-}"
  local kind=""
  if ((position < ${#kinds[@]})); then
    kind=${kinds[position]}
  elif ((${#kinds[@]} > 0)) && [[ ${kinds[-1]} == *... ]]; then
    kind=${kinds[-1]}
  fi
  [[ -n $kind ]] && PREFIX_offer "$kind" "$cur"
  if ((position == 0)) && [[ -n ${PREFIX_commands["$path"]-} ]]; then
    local commands=()
    mapfile -t commands < <(compgen -W "${PREFIX_commands["$path"]}" -- "$cur")
    COMPREPLY+=("${commands[@]}")
  fi
}
)BASH";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

CLI::App* AddCompletionCommand(CLI::App* pApp, std::string* pShell) {
    // Hidden: in no group, so --help does not list it.
    CLI::App* command = pApp->add_subcommand(kCommandName, "Print the shell's completion script")->group("");
    command->add_option("shell", *pShell, "bash")->required()->check(CLI::IsMember({"bash"}));
    return command;
}

std::string BashCompletion(CLI::App* pApp, const std::string& program) {
    Table table;
    // bash has no empty key: the program's name is the top's path.
    AddOptions(pApp, program, &table);
    std::string prefix = "_";
    for (char c : program) prefix += isalnum(static_cast<unsigned char>(c)) ? c : '_';
    std::string out = "# bash completion of " + program + ", written by '" + program +
                      " completion bash' from its own options.\n";
    WriteArray(prefix + "_commands", table.commands, &out);
    WriteArray(prefix + "_options", table.options, &out);
    WriteArray(prefix + "_positionals", table.positionals, &out);
    out += "declare -gA " + prefix + "_values=(\n";
    for (const auto& entry : table.values)
        out += "  [" + Quoted(entry.first) + "]=" + Quoted(entry.second) + "\n";
    out += ")\n";
    out += Replaced(Replaced(kFunctions, "PREFIX", prefix), "PROGRAM", program);
    out += "complete -F " + prefix + " " + program + "\n";
    return out;
}

}  // namespace zz::pc
