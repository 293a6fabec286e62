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

// The places of a read's identity lines as the reader fills them: an
// identity line or an error text takes one, and after an error the reader
// prints no untagged repeat of it. The reader has printed all it prints
// once every place is taken, or after the HDCP 2 reader's one line for a
// missing key file. A reader's error texts come one line at a time (the
// CI+ reader prints one for each of its two identities): a read that ends
// at the first would leave the next in front of the next command.
class ReaderPlaces {
public:
    explicit ReaderPlaces(const KeyKind& kind) : m_kind(kind) {}
    // Counts a line classified kIdentity, kError or kAbsent.
    void Take(ReadLine line);
    int taken() const { return m_taken; }
    bool failed() const { return m_failed; }    // an error text took a place
    bool missing() const { return m_missing; }  // the HDCP 2 reader's missing key
    bool full() const { return m_missing || m_taken >= m_kind.readLines; }

private:
    const KeyKind& m_kind;
    int m_taken = 0;
    bool m_failed = false, m_missing = false;
};

}  // namespace zz::pc

#endif
