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

// Single-quoted for bash and zsh.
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

enum class Shell { kBash, kZsh };

// An associative array of the table, global in either shell.
void WriteArray(Shell shell, const std::string& name, const std::map<std::string, std::string>& entries,
                std::string* pOut) {
    *pOut +=
        shell == Shell::kBash ? "declare -gA " + name + "=(\n" : "typeset -gA " + name + "\n" + name + "=(\n";
    for (const auto& entry : entries) {
        *pOut += shell == Shell::kBash ? "  [" + Quoted(entry.first) + "]=" + Quoted(entry.second) + "\n"
                                       : "  " + Quoted(entry.first) + " " + Quoted(entry.second) + "\n";
    }
    *pOut += ")\n";
}

std::map<std::string, std::string> JoinedEach(
    const std::map<std::string, std::vector<std::string>>& entries) {
    std::map<std::string, std::string> joined;
    for (const auto& entry : entries) joined[entry.first] = Joined(entry.second);
    return joined;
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

// The same walk in zsh, offering through compadd and _files. (zsh's
// `path` is its PATH: the command's words are `at`.)
constexpr const char* kZshFunctions = R"ZSH(
# PREFIX_value_of PATH OPTION: what OPTION takes under PATH or above it, in REPLY.
PREFIX_value_of() {
  local at=$1 key
  REPLY=
  while :; do
    key="$at|$2"
    if (( ${+PREFIX_values[$key]} )); then
      REPLY=${PREFIX_values[$key]}
      return
    fi
    [[ $at == *" "* ]] || return
    at=${at% *}
  done
}

# PREFIX_offer KIND: the completions of a value of KIND.
PREFIX_offer() {
  local kind=${1%...}
  case $kind in
    ('='*) compadd -- ${(s:,:)kind#=} ;;
    (file) _files ;;
    (dir) _files -/ ;;
    (sequence) _files -g '*.seq' ;;
  esac
}

PREFIX() {
  local at=PROGRAM value= word kind= options= above
  local -i i position=0
  local -a kinds
  for ((i = 2; i < CURRENT; i++)); do
    word=${words[i]}
    if [[ -n $value ]]; then
      value=
    elif [[ $word == -* ]]; then
      if [[ $word != *=* ]]; then
        PREFIX_value_of "$at" "$word"
        value=$REPLY
      fi
    elif ((position == 0)) && [[ " ${PREFIX_commands[$at]-} " == *" $word "* ]]; then
      at+=" $word"
    else
      position+=1
    fi
  done
  if [[ -n $value ]]; then
    PREFIX_offer "$value"
    return
  fi
  if [[ ${words[CURRENT]} == -* ]]; then
    above=$at
    while :; do
      options+=" ${PREFIX_options[$above]-}"
      [[ $above == *" "* ]] || break
      above=${above% *}
    done
    compadd -- ${(u)=options}
    return
  fi
  kinds=(${=PREFIX_positionals[$at]-})
  if ((position < ${#kinds})); then
    kind=${kinds[position + 1]}
  elif ((${#kinds} > 0)) && [[ ${kinds[-1]} == *... ]]; then
    kind=${kinds[-1]}
  fi
  [[ -n $kind ]] && PREFIX_offer "$kind"
  if ((position == 0)) && [[ -n ${PREFIX_commands[$at]-} ]]; then
    compadd -- ${=PREFIX_commands[$at]}
  fi
}
)ZSH";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

CLI::App* AddCompletionCommand(CLI::App* pApp, std::string* pShell) {
    // Hidden: in no group, so --help does not list it.
    CLI::App* command = pApp->add_subcommand(kCommandName, "Print the shell's completion script")->group("");
    command->add_option("shell", *pShell, "bash or zsh")->required()->check(CLI::IsMember({"bash", "zsh"}));
    return command;
}

namespace {

// The option table's arrays and the functions that walk them; `lead` and
// `tail` are the shell's own first and last lines.
std::string Completion(Shell shell, CLI::App* pApp, const std::string& program, const std::string& lead,
                       const std::string& tail) {
    Table table;
    // bash has no empty key: the program's name is the top's path.
    AddOptions(pApp, program, &table);
    std::string prefix = "_";
    for (char c : program) prefix += isalnum(static_cast<unsigned char>(c)) ? c : '_';
    const char* name = shell == Shell::kBash ? "bash" : "zsh";
    std::string out = lead + "# " + name + " completion of " + program + ", written by '" + program +
                      " completion " + name + "' from its own options.\n";
    WriteArray(shell, prefix + "_commands", JoinedEach(table.commands), &out);
    WriteArray(shell, prefix + "_options", JoinedEach(table.options), &out);
    WriteArray(shell, prefix + "_positionals", JoinedEach(table.positionals), &out);
    WriteArray(shell, prefix + "_values", table.values, &out);
    out += Replaced(Replaced(shell == Shell::kBash ? kFunctions : kZshFunctions, "PREFIX", prefix), "PROGRAM",
                    program);
    return out + Replaced(tail, "PREFIX", prefix);
}

}  // namespace

std::string BashCompletion(CLI::App* pApp, const std::string& program) {
    return Completion(Shell::kBash, pApp, program, "", "complete -F PREFIX " + program + "\n");
}

std::string ZshCompletion(CLI::App* pApp, const std::string& program) {
    // An autoloaded function file: compinit finds it by its first line and
    // runs it whole on the first completion.
    return Completion(Shell::kZsh, pApp, program, "#compdef " + program + "\n", "\nPREFIX \"$@\"\n");
}

}  // namespace zz::pc
