// What the TV's key store readers report for a key image: the identity
// lines `read KIND` prints once the image is stored, computed from the
// image's own bytes at the places the reader takes them, and the form each
// such line has.
#ifndef ZUZUZIZEZAZ_PC_IDENTITY_H
#define ZUZUZIZEZAZ_PC_IDENTITY_H

#include <stdint.h>

#include <string>
#include <vector>

#include "pc_protocol.h"

namespace zz::pc {

// The identity lines (without line ends, trailing blanks dropped) that
// `read KIND` prints for a stored `image`, in the order the TV prints them.
// False, with the reason in `pWhy`, for a kind whose reader does not report
// from the stored image (then only the hand-over shows), and for an image
// the reader prints no comparable identity for: an empty one, a PVR image
// whose first 16 bytes are zero, character identities that hold a line end
// or an escape byte (which the PC side's console filter may take out).
bool ExpectedIdentity(const KeyKind& kind, const std::vector<uint8_t>& image,
                      std::vector<std::string>* pLines, std::string* pWhy);

// The line the DTCP-IP reader prints ahead of its identity, "dtcp-ip len =
// N" with the number of bytes it read (trailing blank dropped); false for
// the other kinds, which print none, and for an empty image.
bool ExpectedLengthLine(const KeyKind& kind, const std::vector<uint8_t>& image, std::string* pLine);

// True when `line` (without its line end, trailing blanks dropped) has the
// form of the kind's identity line number `index` (0 or 1): its tag, a
// blank, and the characters and length the reader formats. A line whose
// tag is empty (the DTCP-IP digits repeated) is the digits alone; a
// character identity may be empty, which leaves the tag alone.
bool IdentityLineForm(const KeyKind& kind, int index, const std::string& line);

// The length of the tag and blank that lead `line` when it is an identity
// line whose reader prints bytes of the key image itself as characters
// (the Widevine and Netflix identities); 0 for any other line.
size_t ImageTextLead(const std::string& line);

// How the PC side shows a line the TV printed (transcripts, logs, reports,
// answers): an identity line of bytes of the key image itself as its tag and
// a digest, "wdv sha256:0123456789abcdef" (the first 16 hex digits of the
// SHA-256 of the line), which still tells two TVs apart; any other line, and
// one already shown so, as it is.
std::string ShownLine(const std::string& line);
// True for a kind whose reader prints bytes of the key image itself as
// characters (Widevine, Netflix).
bool PrintsImageText(const KeyKind& kind);
// True for a kind whose reader prints nothing at all when its key file is
// missing (DTCP-IP, Widevine, Netflix): only a probe behind the read shows
// that the TV took it and holds no key of that kind.
bool SilentWhenMissing(const KeyKind& kind);
// A line the kind's reader printed where it did not belong, as an error
// text names it: quoted and printable; for a reader of image bytes, whose
// every line may hold key bytes, as its tag and digest or its length and
// digest, never its bytes.
std::string QuotedReaderLine(const KeyKind& kind, const std::string& line);
// ShownLine of each line of a text of lines joined by LF.
std::string ShownText(const std::string& text);
// Lines shown with ShownLine, joined by ", " (as a read-back names them).
std::string ShownList(const std::vector<std::string>& lines);

// The TV's console stream as the PC side shows it: every line with
// ShownLine applied. A line that may turn out to be such an identity line is
// held back until its end; every other byte passes as it comes.
class ConsoleShield {
public:
    std::string Feed(const char* pBytes, size_t n);

private:
    std::string m_held;
    bool m_passing = false;  // the current line is known to be another one: shown as it comes
};

}  // namespace zz::pc

#endif
