// What a finished run's reports name besides the run itself.
#ifndef ZUZUZIZEZAZ_PC_REPORT_CONTEXT_H
#define ZUZUZIZEZAZ_PC_REPORT_CONTEXT_H

#include <string>

namespace zz::pc {

// What a report names besides the runs themselves, so that it traces back
// to the station, the tool and the exact sequence that ran.
struct ReportContext {
    std::string station;         // the station's name, or this host's
    std::string toolVersion;     // of zuzuzizezaz-pc
    std::string sequencePath;    // as given
    std::string sequenceSha256;  // of the sequence file's bytes, lower-case hex
};

}  // namespace zz::pc

#endif
