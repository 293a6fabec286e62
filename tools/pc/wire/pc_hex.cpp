/*
 * Builds and checks key images in the Intel HEX form, keeping the text lines and the bytes they
 * carry side by side in a HexImage. ImageFromBinary cuts bytes into records through HexRecord and
 * adds the end record. ImageFromHexText takes existing text, decodes each line with DecodeRecord
 * and then applies the TV's rules on address order, size and ending. LooksLikeHexText only tells
 * text from binary and checks no record.
 */
#include "pc_hex.h"

#include <ctype.h>
#include <stdio.h>
#include <strings.h>

namespace zz::pc {

namespace {

constexpr uint8_t kDataRecord = 0x00;
constexpr uint8_t kEndRecord = 0x01;
constexpr uint8_t kLastRecordType = 0x05;
constexpr size_t kMaxLineData = 32;
// A line of 32 data bytes has 75 characters, one of 16 has 43: the TV takes
// a line of 51 characters or more as the 32-byte form.
constexpr size_t kLongLineChars = 51;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string Where(size_t lineNumber) { return "line " + std::to_string(lineNumber) + ": "; }

// Decodes ":LLAAAATT...CC" into its bytes; false with a reason.
bool DecodeRecord(const std::string& line, std::vector<uint8_t>* pBytes, std::string* pError) {
    if (line.empty() || line[0] != ':') {
        *pError = "does not begin with ':'";
        return false;
    }
    if (line.size() > kMaxHexLineChars) {
        *pError = "longer than the " + std::to_string(kMaxHexLineChars) + " characters the TV takes";
        return false;
    }
    // The shortest record is ':' and five bytes (count, two of address, type, checksum), 11
    // characters. This lets the code below and ImageFromHexText read b[0] to b[3] without a length
    // test.
    if ((line.size() - 1) % 2 != 0 || line.size() < 11) {
        *pError = "is not a whole record";
        return false;
    }
    pBytes->clear();
    for (size_t i = 1; i + 1 < line.size(); i += 2) {
        int high = HexDigit(line[i]);
        int low = HexDigit(line[i + 1]);
        if (high < 0 || low < 0) {
            *pError = "holds a character that is not a hexadecimal digit";
            return false;
        }
        pBytes->push_back(static_cast<uint8_t>(high * 16 + low));
    }
    const std::vector<uint8_t>& b = *pBytes;
    if (b[0] > kMaxLineData) {
        *pError = "carries more than " + std::to_string(kMaxLineData) + " data bytes";
        return false;
    }
    if (b.size() != b[0] + 5u) {
        *pError = "byte count does not match the record's length";
        return false;
    }
    // The sum takes in the checksum byte, which brings a whole record to 0 modulo 256: 00 00 00 01
    // FF adds up to 0x100, kept as 0.
    uint8_t sum = 0;
    for (uint8_t byte : b) sum = static_cast<uint8_t>(sum + byte);
    if (sum != 0) {
        *pError = "checksum is wrong";
        return false;
    }
    if (b[3] > kLastRecordType) {
        *pError = "has an unknown record type";
        return false;
    }
    return true;
}

}  // namespace

std::string HexRecord(uint8_t type, uint16_t address, const uint8_t* pData, size_t n) {
    char text[8];
    std::string line = ":";
    uint8_t header[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(address >> 8),
                         static_cast<uint8_t>(address & 0xFF), type};
    uint8_t sum = 0;
    for (uint8_t byte : header) {
        snprintf(text, sizeof text, "%02X", byte);
        line += text;
        sum = static_cast<uint8_t>(sum + byte);
    }
    for (size_t i = 0; i < n; ++i) {
        snprintf(text, sizeof text, "%02X", pData[i]);
        line += text;
        sum = static_cast<uint8_t>(sum + pData[i]);
    }
    // The negated sum is the checksum DecodeRecord tests for: a header of 00 00 00 01 without data
    // gets FF.
    snprintf(text, sizeof text, "%02X", static_cast<uint8_t>(0u - sum));
    return line + text;
}

// Both checks come before the first write, so a refusal leaves *pImage as it was.
bool ImageFromBinary(const std::vector<uint8_t>& image, size_t lineBytes, HexImage* pImage,
                     std::string* pError) {
    if (lineBytes != 16 && lineBytes != 32) {
        *pError = "the TV takes lines of 16 or 32 data bytes";
        return false;
    }
    if (image.empty() || image.size() > kMaxKeyImage) {
        *pError = "a key image holds 1 to " + std::to_string(kMaxKeyImage) + " bytes, not " +
                  std::to_string(image.size());
        return false;
    }
    pImage->lines.clear();
    for (size_t offset = 0; offset < image.size(); offset += lineBytes) {
        // The last line takes what is left: 40 bytes in lines of 16 give 16, 16 and 8 at addresses
        // 0000, 0010 and 0020.
        size_t n = image.size() - offset < lineBytes ? image.size() - offset : lineBytes;
        pImage->lines.push_back(
            HexRecord(kDataRecord, static_cast<uint16_t>(offset), image.data() + offset, n));
    }
    pImage->lines.push_back(kHexEndRecord);
    pImage->data = image;
    return true;
}

// Clears *pImage at once and fills it line by line, so after a false it may hold part of an image.
bool ImageFromHexText(const std::string& text, HexImage* pImage, std::string* pError) {
    pImage->lines.clear();
    pImage->data.clear();
    bool sizeKnown = false;
    bool long32 = false;
    bool sequenceStarted = false;
    unsigned expected = 0;
    bool ended = false;
    size_t lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        while (!line.empty() && isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        if (line.empty()) continue;
        if (ended) {
            *pError = Where(lineNumber) + "follows the end record";
            return false;
        }
        std::vector<uint8_t> b;
        std::string reason;
        if (!DecodeRecord(line, &b, &reason)) {
            *pError = Where(lineNumber) + reason;
            return false;
        }
        uint8_t count = b[0];
        unsigned address = b[1] * 256u + b[2];
        uint8_t type = b[3];
        // The TV checks the address of every line whose byte count is
        // neither 0 nor 2; address 0 restarts the sequence.
        if (count != 0 && count != 2) {
            // The first line of 16 or 32 data bytes fixes the address step for the rest of the
            // text; until then the step is 16.
            if ((count == 16 || count == 32) && !sizeKnown) {
                sizeKnown = true;
                long32 = line.size() >= kLongLineChars;
            }
            // The record's type plays no part here: a type 05 record with four bytes at address 0
            // also sets expected back to 0.
            if (address == 0) {
                expected = 0;
            } else {
                // The step ignores this line's own count, so a short last line passes: 0000, 0010,
                // 0020 with 16, 16 and 8 bytes. 0030 straight after 0010 is refused, and so is a
                // first checked line at any address but 0.
                expected = (expected + (long32 ? 32u : 16u)) & 0xFFFFu;
                if (!sequenceStarted || address != expected) {
                    char reasonText[96];
                    snprintf(reasonText, sizeof reasonText,
                             "address %04X does not continue the sequence the TV expects (%04X)", address,
                             sequenceStarted ? expected : 0u);
                    *pError = Where(lineNumber) + reasonText;
                    return false;
                }
            }
            sequenceStarted = true;
        }
        if (type == kDataRecord) {
            if (pImage->data.size() + count > kMaxKeyImage) {
                *pError = Where(lineNumber) + "the image grows beyond the " + std::to_string(kMaxKeyImage) +
                          " bytes the TV holds";
                return false;
            }
            pImage->data.insert(pImage->data.end(), b.begin() + 4, b.end() - 1);
        }
        if (type == kEndRecord) {
            // The whole line is compared, so an end record with another address or with data is
            // refused even when its checksum is right. Lower-case digits pass and are replaced by
            // the constant's spelling; other lines keep their own case.
            if (strcasecmp(line.c_str(), kHexEndRecord) != 0) {
                *pError = Where(lineNumber) + "the end record must read " + kHexEndRecord;
                return false;
            }
            line = kHexEndRecord;
            ended = true;
        }
        pImage->lines.push_back(line);
    }
    // Catches a text cut off between two lines, where each record taken alone is sound.
    if (!ended) {
        *pError = std::string("the image has no end record ") + kHexEndRecord;
        return false;
    }
    if (pImage->data.empty()) {
        *pError = "the image holds no data record";
        return false;
    }
    return true;
}

bool LooksLikeHexText(const std::string& content) {
    size_t first = content.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || content[first] != ':') return false;
    // One control byte such as NUL, wherever it stands, marks the content as binary even if it
    // begins with ':'. The unsigned type keeps bytes past 0x7F from reaching isprint and isspace
    // as negative values.
    for (unsigned char c : content) {
        if (!(isprint(c) || isspace(c))) return false;
    }
    return true;
}

}  // namespace zz::pc
