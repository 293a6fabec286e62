// Shell completion of the client, written from its own option table: the
// subcommands, their options, the values an option or positional takes (a
// choice's members, a file, a folder, a sequence file).
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace zz::pc {

// The hidden subcommand `completion SHELL` that prints the script; its
// shell goes to *pShell.
CLI::App* AddCompletionCommand(CLI::App* pApp, std::string* pShell);

// The bash completion script of the program pApp describes, named
// `program` (the completion subcommand left out).
std::string BashCompletion(CLI::App* pApp, const std::string& program);
// The same as zsh's autoloaded completion function (the file
// _PROGRAM in a folder of $fpath).
std::string ZshCompletion(CLI::App* pApp, const std::string& program);

}  // namespace zz::pc
