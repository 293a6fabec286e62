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
// whose first 16 bytes are zero, characters that are not printable.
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

}  // namespace zz::pc

#endif
