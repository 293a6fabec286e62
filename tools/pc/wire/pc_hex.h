// Intel HEX key images as the TV takes them: generated from a binary image,
// or read from a file and checked against the TV's own line checks before
// anything is sent.
#ifndef ZUZUZIZEZAZ_PC_HEX_H
#define ZUZUZIZEZAZ_PC_HEX_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "zz_wire_constants.h"

namespace zz::pc {

// The largest image the TV holds, the longest line its line buffer takes
// (without the CR) and the end-of-file record exactly as it recognises it.
using zz::wire::kHexEndRecord;
using zz::wire::kMaxHexLineChars;
using zz::wire::kMaxKeyImage;

// One record ":LLAAAATT<data>CC" in upper-case hexadecimal.
std::string HexRecord(uint8_t type, uint16_t address, const uint8_t* pData, size_t n);

// A key image as the lines to send and the data bytes they carry.
struct HexImage {
    std::vector<std::string> lines;  // without line terminators, the end record last
    std::vector<uint8_t> data;       // the data records' bytes in order: what the TV stores
};

// Data records of `lineBytes` (16 or 32) bytes from address 0, then the end
// record. False (with a reason) for an empty image, one larger than the TV
// holds, or another line size.
bool ImageFromBinary(const std::vector<uint8_t>& image, size_t lineBytes, HexImage* pImage,
                     std::string* pError);

// Reads Intel HEX text (lines ending in CR, LF or both) and applies the
// TV's checks: record syntax and checksum, at most 32 data bytes and 78
// characters a line, data addresses from 0 in steps of the line size, at
// most kMaxKeyImage data bytes, and the end record last. The end record is
// sent in upper case, the only form that ends a transfer.
bool ImageFromHexText(const std::string& text, HexImage* pImage, std::string* pError);

// True when the content reads as Intel HEX text rather than a binary image.
bool LooksLikeHexText(const std::string& content);

}  // namespace zz::pc

#endif
