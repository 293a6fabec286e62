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
// False, with what is verified instead in `pWhy`, for a kind whose reader
// does not report from the stored image.
bool ExpectedIdentity(const KeyKind& kind, const std::vector<uint8_t>& image,
                      std::vector<std::string>* pLines, std::string* pWhy);

// True when `line` (without its line end, trailing blanks dropped) has the
// form of the kind's identity line number `index` (0 or 1): its tag, a
// blank, and the characters and length the reader formats.
bool IdentityLineForm(const KeyKind& kind, int index, const std::string& line);

}  // namespace zz::pc

#endif
