#include "pc_program.h"

#include <stdio.h>

namespace zz::pc {

void Complain(const std::string& text) { fprintf(stderr, "%s%s\n", kProgramLead, text.c_str()); }

int UsageError(const std::string& text) {
    fprintf(stderr, "%s%s\nRun with --help for more information.\n", kProgramLead, text.c_str());
    return ExitStatus(Outcome::kUsage);
}

}  // namespace zz::pc
