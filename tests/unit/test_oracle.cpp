// The test side's encoder against byte sequences worked out by hand, so a
// mistake in it shows here and not as a fault of the library or the client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zz_oracle.h"

namespace {

// Gives the bytes as hex pairs with single spaces between them, so a mismatch can be read off the
// failure message. The loop variable is unsigned because a signed 0xFF would be widened to -1 and
// print as FFFFFFFF.
std::string Spelled(const std::string& bytes) {
    std::string out;
    // Room for a space, two digits and the NUL.
    char pair[4];
    for (unsigned char c : bytes) {
        snprintf(pair, sizeof pair, out.empty() ? "%02X" : " %02X", c);
        out += pair;
    }
    return out;
}

// Check bytes bring the sum after the start byte to zero modulo 256: 05 + 25 + 01 + FF = 0x12A, so
// D6 follows. An answer's length is its text plus four, hence 06 for "OK". Without a value list a
// request carries one 00 byte; with {} it carries none.
TEST(Oracle, FramesMatchWorkedExamples) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* expected;
    } kCases[] = {
        {"M mode request", zz::oracle::RequestFrame(0x03, 0x00), "EE 05 03 00 00 F8"},
        {"request without values", zz::oracle::RequestFrame(0x11, 0x05, {}), "EE 04 11 05 E6"},
        {"request sum wraps", zz::oracle::RequestFrame(0x25, 0x01, {0xFF}), "EE 05 25 01 FF D6"},
        {"acknowledge", zz::oracle::AckFrame(), "FF 02 04 FB FF"},
        {"empty answer", zz::oracle::AnswerFrame(zz::oracle::kStatusDone, ""), "FF 01 04 FB 00"},
        {"OK answer", zz::oracle::AnswerFrame(1, "OK"), "FF 01 06 F9 4F 4B 66"},
        {"failed answer keeps an inner LF", zz::oracle::AnswerFrame(0, "A\n"), "FF 00 06 F9 41 0A B6"},
        {"store answer", zz::oracle::AnswerFrame(1, "Walmart OK"),
         "FF 01 0E F1 57 61 6C 6D 61 72 74 20 4F 4B 6E"},
        {"M mode answer", zz::oracle::AnswerFrame(1, "M mode enable"),
         "FF 01 11 EE 4D 20 6D 6F 64 65 20 65 6E 61 62 6C 65 67"},
    };
    for (const Case& c : kCases) EXPECT_EQ(Spelled(c.bytes), c.expected) << c.name;
}

// A block's checksum is the low byte of the sum without CR and LF: 61 + 62 = c3, and the start
// block's 0x3b3 becomes 0xb3. A HEX record's last byte brings its sum to zero: 03 + 10 + 01 + 02 +
// 03 = 0x19, so E7.
TEST(Oracle, BlocksAndHexRecordsMatchWorkedExamples) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    } kCases[] = {
        {"empty block", zz::oracle::Block(""), "\n0x0\n"},
        {"CR and LF not summed", zz::oracle::Block("ab\r\n"), "\nab\r\n0xc3\n"},
        {"start block", zz::oracle::Block("\n*KS*\nKSTART\n%KS%\n"), "\n\n*KS*\nKSTART\n%KS%\n0xb3\n"},
        {"stated checksum", zz::oracle::Block("KER\n%KS%\n", 0x1), "\nKER\n%KS%\n0x1\n"},
        {"end record", zz::oracle::kEndRecord, ":00000001FF"},
        {"extended address record", zz::oracle::HexRecord(4, 0, {0x00, 0x01}), ":020000040001F9"},
        {"data record", zz::oracle::DataRecord(0x0010, {0x01, 0x02, 0x03}), ":03001000010203E7"},
        {"lower case", zz::oracle::DataRecord(0x00AB, {0xCD}, true), ":0100ab00cd87"},
    };
    for (const Case& c : kCases) EXPECT_EQ(c.text, c.expected) << c.name;
}

}  // namespace
