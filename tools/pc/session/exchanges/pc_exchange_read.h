// How a line the TV prints after "read KIND" counts for that read.
#ifndef ZUZUZIZEZAZ_PC_EXCHANGE_READ_H
#define ZUZUZIZEZAZ_PC_EXCHANGE_READ_H

#include <string>

#include "pc_protocol.h"

namespace zz::pc {

enum class ReadLine {
    kSkip,      // not part of the read: empty, a kernel line, a diagnostic
    kIdentity,  // identity line number `index` in the reader's form
    kError,     // the reader's error text: the key file missing, empty or blank
    kAbsent,    // the HDCP 2 reader's report of a missing key file
    kForeign,   // anything else where an identity line should be
};

// Classifies `*pLine` (a piece between line ends) as identity line `index`
// of the kind's read, of `lines` looked for, and trims trailing blanks.
// A piece made only of bytes of `sent`, in their order, is the TV's echo of
// what it read.
ReadLine ClassifyReadLine(const KeyKind& kind, int index, int lines, const std::string& sent,
                          std::string* pLine);

}  // namespace zz::pc

#endif
