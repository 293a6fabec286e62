// Intel HEX line check and conversion, checked against binutils' objcopy,
// and the CRC-32 of the PVR identity.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>

#include "keys/KeyStore.h"
#include "test_keys_util.h"

using namespace zz::test::keys;

namespace {

// Runs the steps that turn Intel HEX text into a key image, first one by one and then joined up.
// The digit, line and record tests call the decoding methods directly; the conversion tests follow
// the bytes into btDataBin, whose fill level is u16DataBinLen. The sequence test drives the line
// check, which remembers the last address and line size between calls, so it sets that state
// before each case. The last test feeds whole transfers and compares what they leave behind with
// the output of objcopy.
TEST(KeyCrc32, MatchesPublishedCheckValues) {
    const struct {
        const char* text;
        uint32_t crc;
    } kCases[] = {
        {"123456789", 0xCBF43926u},
        {"", 0x00000000u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& c : kCases) {
        // The length goes in separately and leaves out the terminating zero, so the empty text
        // hands over no bytes and expects a CRC of 0.
        EXPECT_EQ(zz::keys::Crc32(reinterpret_cast<const uint8_t*>(c.text), strlen(c.text)), c.crc) << c.text;
    }
}

class HexCodecTest : public KeyLineTest {};

TEST_F(HexCodecTest, HexDigitValues) {
    // 255 marks a character that is not a hex digit. It lies outside 0 to 15, so a caller can tell
    // it from a digit, and the CR that ends a line gives it too.
    const struct {
        char c;
        U8 value;
    } kDigits[] = {{'0', 0},  {'9', 9},   {'a', 10},  {'f', 15},  {'A', 10},
                   {'F', 15}, {'g', 255}, {'G', 255}, {':', 255}, {'\r', 255}};
    for (const auto& d : kDigits) EXPECT_EQ(m->GetHexValue(d.c), d.value) << d.c;
    // The first character is the high digit: 7 * 16 + 15 = 127. A bad digit is not reported here,
    // because the result still looks like an ordinary byte; a caller that cares must test the
    // digits itself.
    EXPECT_EQ(m->GetFirstByte("7f"), 0x7F);
    EXPECT_EQ(m->GetFirstByte("A0"), 0xA0);
    EXPECT_EQ(m->GetFirstByte("G1"), 0xF1);  // 16 * 255 + 1, modulo 256
}

TEST_F(HexCodecTest, GetLineTakesOneLineFromTheFirstColon) {
    // GetLine has three kinds of result: -1 without a colon, 0 when no complete line can be taken,
    // otherwise the number of characters copied, CR LF included. ":10\r\n" therefore gives 5. On
    // both failures the copy is an empty string.
    const struct {
        const char* name;
        std::string text;
        int result;
        std::string copy;
    } kCases[] = {
        {"no colon", "abc\r\n", -1, ""},
        {"no CR LF after the colon", "x:1234\r", 0, ""},
        {"from the colon up to the LF", "xx:10\r\nyy", 5, ":10\r\n"},
        {"a lone CR does not end the line", ":ab\r:cd\r\n:ef\r\n", 9, ":ab\r:cd\r\n"},
        {"longer than the line buffer", ":" + std::string(90, 'A') + "\r\n", 0, ""},
    };
    for (const auto& c : kCases) {
        char out[200];
        // The filler makes stray writes visible. The array is larger than the longest input, 93
        // characters, so a copy that ignored the limit would overwrite a Z at or after
        // kHexTextLineSize and fail the loop below.
        memset(out, 'Z', sizeof out);
        EXPECT_EQ(m->GetLine(c.text.c_str(), out), c.result) << c.name;
        EXPECT_EQ(std::string(out), c.copy) << c.name;
        for (size_t i = zz::keys::kHexTextLineSize; i < sizeof out; ++i) ASSERT_EQ(out[i], 'Z') << c.name;
    }
}

TEST_F(HexCodecTest, GetHexLineDataDecodesOnlyWhatTheLineHolds) {
    std::vector<uint8_t> data16;
    // The bytes run from 0xF0 to 0xFF, so the lower-case record holds letters in the high digits
    // and every digit value in the low ones.
    for (int i = 0; i < 16; ++i) data16.push_back(static_cast<uint8_t>(0xF0 + i));
    HexLinData record;
    ASSERT_EQ(m->GetHexLineData((DataRecord(0x1230, data16, true) + "\r\n").c_str(), &record), 0);
    EXPECT_EQ(record.u8ByteCount, 16);
    EXPECT_EQ(record.u32Address, 0x1230u);
    EXPECT_EQ(record.u8RecordType, 0);
    EXPECT_EQ(std::vector<uint8_t>(record.u8Data, record.u8Data + 16), data16);

    // An extended-address record is decoded like any other: type 4 with the two data bytes 00 01.
    // Acting on the type is left to the caller.
    ASSERT_EQ(m->GetHexLineData(":020000040001F9\r\n", &record), 0);
    EXPECT_EQ(record.u8RecordType, 4);
    EXPECT_EQ(record.u8Data[1], 0x01);

    // The header takes nine characters with its colon, so ":1000" ends inside it. In the last line
    // the count 0x10 asks for 32 data digits, but only four follow. A record holds at most 32 data
    // bytes, which makes 33 the first refused count.
    const struct {
        const char* name;
        std::string line;
    } kRefused[] = {
        {"no colon", DataRecord(0, data16).substr(1) + "\r\n"},
        {"shorter than the header", ":1000\r\n"},
        {"more data bytes than a record holds", DataRecord(0, std::vector<uint8_t>(33, 1)) + "\r\n"},
        {"fewer data characters than the count", ":10000000AABB\r\n"},
    };
    for (const auto& c : kRefused) EXPECT_EQ(m->GetHexLineData(c.line.c_str(), &record), -1) << c.name;
}

TEST_F(HexCodecTest, ConvertHexToBinAppendsTheRecordsOfATextAfterItsFirstDataRecord) {
    std::string text = ":020000040001F9\r\n" + DataRecord(0x0100, {1, 2, 3, 4}) + "\r\n" +
                       DataRecord(0x0104, {5, 6, 7}) + "\r\n" + kEndRecord + "\r\n";
    // Starting at 2 shows that the conversion appends instead of starting over. The records add 2,
    // 4, 3 and 0 bytes, so the length must end at 2 + 9 = 11.
    u16DataBinLen = 2;
    HexToBinData data = {0, 0, 0};
    EXPECT_EQ(m->ConvertHexToBin(text.c_str(), &data), 0);
    // The start address comes from the first data record, not from the extended-address record
    // before it, whose own address field is 0.
    EXPECT_EQ(data.u32StartAddress, 0x0100u);
    // Every record of the text adds its data bytes, the extended-address
    // record's included; the file is converted a line at a time, where only
    // a data record gets this far.
    ASSERT_EQ(u16DataBinLen, 11);
    EXPECT_EQ(std::vector<uint8_t>(btDataBin + 2, btDataBin + 11),
              (std::vector<uint8_t>{0, 1, 1, 2, 3, 4, 5, 6, 7}));

    // The last text is a good record that lacks only its CR LF, so whoever stores lines for this
    // conversion has to add that ending.
    const struct {
        const char* name;
        std::string text;
    } kNothing[] = {
        {"empty text", ""},
        {"no data record", kEndRecord + "\r\n"},
        {"a line without CR LF", DataRecord(0, {1, 2})},
    };
    for (const auto& c : kNothing) {
        // The length is reset so that a failed conversion can be seen to add nothing.
        u16DataBinLen = 0;
        EXPECT_EQ(m->ConvertHexToBin(c.text.c_str(), &data), -1) << c.name;
        EXPECT_EQ(u16DataBinLen, 0) << c.name;
    }
}

TEST_F(HexCodecTest, ConvertHexToBinNeverWritesPastTheImage) {
    // These two bytes mark the last free places of the image. The record brings four bytes, so two
    // would fit; it has to be refused whole, with the markers and the length unchanged, and not
    // stored in part.
    btDataBin[AT_DATA_BIN_SIZE - 2] = 0xAA;
    btDataBin[AT_DATA_BIN_SIZE - 1] = 0xBB;
    u16DataBinLen = AT_DATA_BIN_SIZE - 2;
    HexToBinData data = {0, 0, 0};
    EXPECT_EQ(m->ConvertHexToBin((DataRecord(0, {1, 2, 3, 4}) + "\r\n").c_str(), &data), -1);
    EXPECT_EQ(u16DataBinLen, AT_DATA_BIN_SIZE - 2);
    EXPECT_EQ(btDataBin[AT_DATA_BIN_SIZE - 2], 0xAA);
    EXPECT_EQ(btDataBin[AT_DATA_BIN_SIZE - 1], 0xBB);
}

// Makes a repeatable run of bytes: 5, 16, 27 and so on. The cast wraps at 256, so index 23 gives
// 258 - 256 = 2.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(i * 11 + 5));
    return out;
}
std::string D16(unsigned address) { return DataRecord(address, Pattern(16)); }
std::string D32(unsigned address) { return DataRecord(address, Pattern(32)); }

TEST_F(HexCodecTest, LineCheckFollowsTheAddressSequence) {
    // Only the last checksum digit changes, and to another valid digit, so the length and the
    // characters stay good and the sum alone is wrong.
    std::string badSum = D16(0);
    badSum.back() = badSum.back() == '0' ? '1' : '0';
    std::string shortLine = D16(0);
    // Index 9 is the first data digit, after the colon and eight header digits. Removing two
    // characters takes out one byte: the count still says 16 while 15 are left.
    shortLine.erase(9, 2);
    // Each line is judged against the address of the line before it. With 0x30 carried over, a
    // 16-byte line must stand at 0x40, and 0x10 is refused; address 0 is accepted from anywhere.
    // In the 33-byte case the refused record at 0x10 still moves the address on, which is why 0x20
    // passes next.
    const struct {
        const char* name;
        uint16_t carriedAddress;
        bool line32Before;
        std::vector<std::pair<std::string, int>> lines;
    } kCases[] = {
        {"16-byte lines step by 0x10", 0, false, {{D16(0), 1}, {D16(0x10), 1}, {D16(0x20), 1}}},
        {"a gap fails", 0, false, {{D16(0), 1}, {D16(0x20), 0}}},
        {"32-byte lines step by 0x20", 0, false, {{D32(0), 1}, {D32(0x20), 1}, {D32(0x40), 1}}},
        {"32-byte lines do not step by 0x10", 0, false, {{D32(0), 1}, {D32(0x10), 0}}},
        {"address 0 restarts the sequence",
         0,
         false,
         {{D16(0), 1}, {D16(0x10), 1}, {D16(0), 1}, {D16(0x10), 1}}},
        {"end-of-file and extended-address records are exempt",
         0,
         false,
         {{D16(0), 1}, {":020000040001F9", 1}, {D16(0x10), 1}, {kEndRecord, 1}}},
        {"a short last line continues the sequence",
         0,
         false,
         {{D16(0), 1}, {DataRecord(0x10, Pattern(5)), 1}}},
        {"lower-case digits",
         0,
         false,
         {{DataRecord(0, Pattern(16), true), 1}, {DataRecord(0x10, Pattern(16), true), 1}}},
        {"wrong checksum", 0, false, {{badSum, 0}}},
        {"fewer bytes than the count says", 0, false, {{shortLine, 0}}},
        {"two characters or fewer are not checked", 0, false, {{"", 1}, {":", 1}, {"zz", 1}}},
        {"more than 32 data bytes", 0, false, {{DataRecord(0, Pattern(33)), 0}}},
        {"a refused record of more than 32 data bytes still takes its place in the sequence",
         0,
         false,
         {{D16(0), 1}, {DataRecord(0x10, Pattern(33)), 0}, {D16(0x20), 1}}},
        {"the carried-over address is continued", 0x30, false, {{D16(0x40), 1}}},
        {"the carried-over address must be continued", 0x30, false, {{D16(0x10), 0}}},
        {"16-byte lines after a 32-byte transfer step by 0x10", 0, true, {{D16(0), 1}, {D16(0x10), 1}}},
    };
    for (const auto& c : kCases) {
        m->m_u16HexAddr = c.carriedAddress;
        m->m_bHexLine32 = c.line32Before ? 1 : 0;
        // With this flag at 0 the size left by an earlier transfer does not count, and the first
        // data line settles the step anew. The last case relies on it: m_bHexLine32 is 1, yet
        // 16-byte lines step by 0x10.
        m->m_bHexLineSizeKnown = 0;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            const std::string& line = c.lines[i].first;
            // The check reads its text from this static buffer and is given only the length,
            // without the CR. Clearing it first keeps the tail of a longer earlier line from
            // completing a shorter one.
            memset(AT_CmdManager::m_tmpCmdLine, 0, AT_CMD_LINE_SIZE);
            memcpy(AT_CmdManager::m_tmpCmdLine, line.data(), line.size());
            AT_CmdManager::m_tmpCmdLine[line.size()] = '\r';
            int result = m->ChecksumForIntelHEXFormat(static_cast<U8>(line.size()));
            EXPECT_EQ(result, c.lines[i].second) << c.name << ", line " << i;
            // A refusal also forgets the line size, so the next data line is free to set it again.
            if (result == 0) {
                EXPECT_EQ(m->m_bHexLineSizeKnown, 0) << c.name;
            }
        }
    }
}

// binutils' own reading of a HEX file, or "" when it fails.
std::string ObjcopyImage(const std::vector<std::string>& lines, const std::string& dir) {
    std::string hex = dir + "/oracle.hex";
    std::string bin = dir + "/oracle.bin";
    std::ofstream out(hex);
    for (const std::string& line : lines) out << line << "\n";
    // Closing writes out what the stream still buffers. Without it objcopy, a separate process,
    // could read a file that is cut short.
    out.close();
    std::string command = "objcopy -I ihex -O binary '" + hex + "' '" + bin + "'";
    if (system(command.c_str()) != 0) return "";
    std::ifstream in(bin, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class HexOracleTest : public KeyLineTest {};

TEST_F(HexOracleTest, ImageHandedOverEqualsObjcopyOutput) {
    if (system("objcopy --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "objcopy (binutils) is not installed: the conversion cannot be compared with it";
    }
    const struct {
        size_t lineSize;
        size_t imageSize;
        size_t linesPerChunk;
    } kCases[] = {
        {16, 16, 1},         {16, 4096, 1}, {16, 1000, 3}, {16, 8192, 5},
        {32, 32 * 7 + 5, 2}, {32, 3000, 3}, {32, 8192, 3},
    };
    std::mt19937 random(20240611);
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.lineSize << "-byte lines, " << c.imageSize << " bytes");
        std::vector<uint8_t> image = RandomBytes(c.imageSize, &random);
        std::vector<std::string> lines = HexLinesOf(image, c.lineSize, &random);
        std::string oracle = ObjcopyImage(lines, m_root);
        ASSERT_EQ(oracle.size(), c.imageSize) << "objcopy failed on the test's own file";

        ASSERT_EQ(Feed("write hc2\r").acks, 1);
        int chunks = 0;
        int acks = 0;
        for (size_t at = 0; at < lines.size(); at += c.linesPerChunk) {
            std::string chunk;
            for (size_t i = at; i < at + c.linesPerChunk && i < lines.size(); ++i) chunk += lines[i] + "\r";
            // The most the TV's 8-bit command length carries.
            ASSERT_LE(chunk.size(), 255u);
            acks += Feed(chunk).acks;
            ++chunks;
        }
        EXPECT_EQ(acks, chunks);
        EXPECT_FALSE(InTransfer());
        EXPECT_EQ(ReadSandboxFile("/ciplus/hdcp2.bin"), oracle);
        EXPECT_EQ(ReadSandboxFile("/OAD/BIN_tmp.bin"), oracle);
        ASSERT_EQ(u16DataBinLen, c.imageSize);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(btDataBin), u16DataBinLen), oracle);
    }
}

}  // namespace
