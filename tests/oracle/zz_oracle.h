// The test side's own encoder of everything the PC and the TV exchange on
// the serial console: factory request frames, answer frames and the
// acknowledge frame, text answer blocks with their checksum line, and Intel
// HEX records. It is written apart from the library and from the PC client,
// from the layouts as the two sides agree on them, so that a mistake made on
// one side is not repeated in the bytes its tests expect. Nothing here
// decodes; every function returns the bytes as they travel.
#ifndef ZZ_TESTS_ORACLE_H
#define ZZ_TESTS_ORACLE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace zz::oracle {

// ---- Factory frames ---------------------------------------------------------
//
// PC to TV:  EE, Len = N + 4, Cmd, Idx, N values, check byte (Len + 1 bytes).
// TV to PC:  FF, status, L = n + 4, the complement of L, n text bytes, check
//            byte.
// In both, every byte after the first adds up to 0 modulo 256.

// Status byte of an answer frame.
constexpr int kStatusFailed = 0;
constexpr int kStatusDone = 1;
constexpr int kStatusAcknowledge = 2;

// The value that brings the 8-bit sum of n bytes to 0.
inline uint8_t CheckByte(const uint8_t* pBytes, size_t n) {
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i) sum += pBytes[i];
    return static_cast<uint8_t>((256u - sum % 256u) % 256u);
}
inline uint8_t CheckByte(const std::string& bytes) {
    return CheckByte(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A request frame from the PC. Most commands read one value, so one value 0
// is what a frame carries unless told otherwise. The length byte is N + 4
// modulo 256, as a PC that does not check would send it.
inline std::string RequestFrame(int cmd, int idx, const std::vector<int>& values = {0}) {
    std::string frame(1, '\xEE');
    frame += static_cast<char>((values.size() + 4) % 256);
    frame += static_cast<char>(cmd & 0xFF);
    frame += static_cast<char>(idx & 0xFF);
    for (int v : values) frame += static_cast<char>(v & 0xFF);
    frame += static_cast<char>(CheckByte(frame.substr(1)));
    return frame;
}

// An answer frame of the TV with the text as given (the TV drops one
// trailing LF before it frames a text; pass the text as it goes out). The
// check byte is computed as 0 - L - status - complement - text sum; the
// length byte is n + 4 modulo 256, so a text above 251 bytes does not frame
// truthfully.
inline std::string AnswerFrame(int status, const std::string& text) {
    const unsigned length = static_cast<unsigned>(text.size() + 4) % 256u;
    const unsigned complement = 255u - length;
    unsigned textSum = 0;
    for (unsigned char c : text) textSum += c;
    const unsigned check =
        (256u * 4u - length - static_cast<unsigned>(status & 0xFF) - complement - textSum % 256u) % 256u;
    std::string frame(1, '\xFF');
    frame += static_cast<char>(status & 0xFF);
    frame += static_cast<char>(length);
    frame += static_cast<char>(complement);
    frame += text;
    frame += static_cast<char>(check);
    return frame;
}

// The acknowledge the TV sends for a request frame with a good check byte:
// an answer frame with status 2 and no text (FF 02 04 FB FF).
inline std::string AckFrame() { return AnswerFrame(kStatusAcknowledge, ""); }

// ---- Text answer blocks -----------------------------------------------------
//
// A block goes out as LF, its text, and a checksum line "0x<sum>\n": the
// 8-bit sum of every text byte other than CR and LF, in lower-case
// hexadecimal without leading zeros.

inline unsigned BlockChecksum(const std::string& text) {
    unsigned sum = 0;
    for (unsigned char c : text) {
        if (c != '\r' && c != '\n') sum = (sum + c) % 256u;
    }
    return sum;
}

inline std::string ChecksumLine(unsigned checksum) {
    char line[16];
    snprintf(line, sizeof line, "0x%x\n", checksum);
    return line;
}

// A block with the checksum line it states, right or wrong.
inline std::string Block(const std::string& text, unsigned statedChecksum) {
    return "\n" + text + ChecksumLine(statedChecksum);
}

// A block as the TV flushes it.
inline std::string Block(const std::string& text) { return Block(text, BlockChecksum(text)); }

// ---- Intel HEX records ------------------------------------------------------
//
// ':', then byte pairs: count, address (high byte first), type, data, and a
// checksum that brings the sum of all the bytes to 0 modulo 256.

// The bytes as pairs of hexadecimal digits, upper case unless `lower`.
inline std::string HexPairs(const uint8_t* pBytes, size_t n, bool lower = false) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(pair, sizeof pair, lower ? "%02x" : "%02X", pBytes[i]);
        text += pair;
    }
    return text;
}
inline std::string HexPairs(const std::vector<uint8_t>& bytes, bool lower = false) {
    return HexPairs(bytes.data(), bytes.size(), lower);
}
inline std::string HexPairs(const std::string& bytes, bool lower = false) {
    return HexPairs(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), lower);
}

inline std::string HexRecord(unsigned type, unsigned address, const std::vector<uint8_t>& data,
                             bool lower = false) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size() % 256),
                                  static_cast<uint8_t>((address >> 8) & 0xFF),
                                  static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(type & 0xFF)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.push_back(CheckByte(bytes.data(), bytes.size()));
    return ":" + HexPairs(bytes, lower);
}

// A data record (type 00).
inline std::string DataRecord(unsigned address, const std::vector<uint8_t>& data, bool lower = false) {
    return HexRecord(0, address, data, lower);
}

// The end-of-file record (type 01, no data), ":00000001FF": upper case, the
// one spelling that ends a key transfer.
const std::string kEndRecord = HexRecord(1, 0, {});

}  // namespace zz::oracle

#endif
