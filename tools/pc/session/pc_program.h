// The program's own voice: the lead that names it on every line it writes
// about itself (on standard error, and as a note among a TV's lines in a
// log), and the exit status an outcome gives.
#ifndef ZUZUZIZEZAZ_PC_PROGRAM_H
#define ZUZUZIZEZAZ_PC_PROGRAM_H

#include <string>

#include "pc_events.h"

namespace zz::pc {

constexpr char kProgramLead[] = "zuzuzizezaz-pc: ";

// The exit status of a command (and of the program) that ended with `outcome`.
constexpr int ExitStatus(Outcome outcome) { return static_cast<int>(outcome); }

// kProgramLead, `text` and a line end on standard error. `text` goes out as
// given: what it names from outside (a path, an id, a station) the caller
// passes through Printable.
void Complain(const std::string& text);

// Complain, then where to read how the command line goes; the exit status
// of a malformed command line.
int UsageError(const std::string& text);

}  // namespace zz::pc

#endif
