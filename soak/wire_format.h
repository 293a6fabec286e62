// The PC's side of the serial wire format: factory request frames, answer
// frames and Intel HEX lines, built as a factory jig builds them. Used by
// the soak program and by the fault-injection tests.
#ifndef ZZ_SOAK_WIRE_FORMAT_H
#define ZZ_SOAK_WIRE_FORMAT_H

#include <stdio.h>

#include <string>
#include <vector>

namespace zz::wire {

// A PC frame; its check byte is spoiled when good is false.
inline std::string Frame(int cmd, int idx, const std::vector<int>& values = {0}, bool good = true) {
    std::string frame(1, static_cast<char>(0xEE));
    frame.push_back(static_cast<char>(values.size() + 4));
    frame.push_back(static_cast<char>(cmd));
    frame.push_back(static_cast<char>(idx));
    for (int v : values) frame.push_back(static_cast<char>(v));
    unsigned sum = 0;
    for (size_t i = 1; i < frame.size(); ++i) sum += static_cast<unsigned char>(frame[i]);
    unsigned check = (0x100 - (sum & 0xFF)) & 0xFF;
    frame.push_back(static_cast<char>(good ? check : check ^ 0x5A));
    return frame;
}

// The acknowledge frame of a good PC frame.
inline std::string AckFrame() { return std::string("\xFF\x02\x04\xFB\xFF", 5); }

// One answer frame of the TV (text up to 251 bytes).
inline std::string AnswerFrame(const std::string& text, int status) {
    unsigned length = static_cast<unsigned>(text.size() + 4);
    unsigned complement = 0xFFFF - length;
    unsigned sum = 0;
    for (unsigned char c : text) sum += c;
    std::string frame(1, static_cast<char>(0xFF));
    frame.push_back(static_cast<char>(status));
    frame.push_back(static_cast<char>(length & 0xFF));
    frame.push_back(static_cast<char>(complement & 0xFF));
    frame += text;
    frame.push_back(
        static_cast<char>((0x1000 - length - static_cast<unsigned>(status) - complement - sum) & 0xFF));
    return frame;
}

// Upper-case hexadecimal digit pairs of bytes[from, from + count).
inline std::string Hex(const std::string& bytes, size_t from, size_t count) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < count; ++i) {
        snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(bytes[from + i]));
        text += pair;
    }
    return text;
}

// An Intel HEX data record (type 00) with its checksum.
inline std::string HexLine(unsigned address, const std::string& data) {
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF);
    for (unsigned char c : data) sum += c;
    char head[16];
    snprintf(head, sizeof head, ":%02X%04X00", static_cast<unsigned>(data.size()), address & 0xFFFF);
    char check[3];
    snprintf(check, sizeof check, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return head + Hex(data, 0, data.size()) + check;
}

}  // namespace zz::wire

#endif
