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

// `text` as a complaint shows it: each of its lines as Printable makes it
// (printable ASCII, tab and well-formed UTF-8 as they are, every other byte
// as \xNN: ESC, CR, BEL, C1, bytes of no character), its line ends kept.
// What a complaint names from outside (a path, an id, a station, a
// database's or a TV's words) thus never reaches a terminal raw, whoever
// builds it; a name that must stay on its line is passed through Printable
// by the caller, which turns its LF into \x0A (Printable's own output comes
// through unchanged).
std::string ComplaintText(const std::string& text);

// kProgramLead, ComplaintText(text) and a line end on standard error.
void Complain(const std::string& text);

// Complain, then where to read how the command line goes; the exit status
// of a malformed command line.
int UsageError(const std::string& text);

}  // namespace zz::pc

#endif
