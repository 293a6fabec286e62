#include "pc_program.h"

#include <stdio.h>

#include "pc_protocol.h"

namespace zz::pc {

std::string ComplaintText(const std::string& text) {
    std::string shown;
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        shown += Printable(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return shown;
        shown += '\n';
        start = end + 1;
    }
}

void Complain(const std::string& text) {
    fprintf(stderr, "%s%s\n", kProgramLead, ComplaintText(text).c_str());
}

int UsageError(const std::string& text) {
    fprintf(stderr, "%s%s\nRun with --help for more information.\n", kProgramLead,
            ComplaintText(text).c_str());
    return ExitStatus(Outcome::kUsage);
}

}  // namespace zz::pc
