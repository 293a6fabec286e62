// Intel HEX images as the client sends them.
#include <gtest/gtest.h>

#include "pc_hex.h"

namespace {

using zz::pc::HexImage;

// Since 7 is odd, the low byte of i * 7 + 3 takes 256 different values before it repeats (03, 0A,
// 11, ...), so a data line put at the wrong place within such a stretch shows up when the bytes
// are compared.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

// The separator follows the last line too, so the text ends with a complete line.
std::string Join(const std::vector<std::string>& lines, const std::string& separator) {
    std::string text;
    for (const std::string& line : lines) text += line + separator;
    return text;
}

TEST(PcHex, RecordMatchesThePublishedFormat) {
    // Count, address, type and data add up to 0x3C0 here; the check byte is the two's complement
    // of the low byte, 0x100 - 0xC0 = 0x40.
    const uint8_t data[] = {0x21, 0x46, 0x01, 0x36, 0x01, 0x21, 0x47, 0x01,
                            0x36, 0x00, 0x7E, 0xFE, 0x09, 0xD2, 0x19, 0x01};
    EXPECT_EQ(zz::pc::HexRecord(0x00, 0x0100, data, sizeof data),
              ":10010000214601360121470136007EFE09D2190140");
    EXPECT_EQ(zz::pc::HexRecord(0x01, 0x0000, nullptr, 0), zz::pc::kHexEndRecord);
}

TEST(PcHex, BinaryImagesBecomeDenseLinesFromAddressZero) {
    struct Case {
        size_t bytes, lineBytes;
        size_t lines;        // data lines
        size_t lineLength;   // of a full line
        size_t lastLength;   // of the last data line
        const char* lastAt;  // its address
    };
    // A line has 11 characters besides its data (colon, count, address, type, check byte) and two
    // for each byte: 32 bytes give 11 + 64 = 75. For 100 bytes, three full lines end at 0x5F, so
    // the last 4 bytes stand at 0x0060 in 11 + 8 = 19 characters.
    const Case cases[] = {
        {8192, 32, 256, 75, 75, "1FE0"},  // the densest form: 75 characters a line
        {8192, 16, 512, 43, 43, "1FF0"},
        {100, 32, 4, 75, 19, "0060"},  // a short last line of 4 bytes
        {1, 16, 1, 13, 13, "0000"},
    };
    for (const Case& c : cases) {
        HexImage image;
        std::string error;
        ASSERT_TRUE(zz::pc::ImageFromBinary(Pattern(c.bytes), c.lineBytes, &image, &error)) << error;
        // The extra line is the end record. The check is an ASSERT because the indexing below
        // relies on this size.
        ASSERT_EQ(image.lines.size(), c.lines + 1);
        EXPECT_EQ(image.lines.front().size(), c.lineLength);
        EXPECT_EQ(image.lines[c.lines - 1].size(), c.lastLength);
        // The address is the four digits behind the colon and the two count digits.
        EXPECT_EQ(image.lines[c.lines - 1].substr(3, 4), c.lastAt);
        EXPECT_EQ(image.lines.back(), zz::pc::kHexEndRecord);
        EXPECT_EQ(image.data, Pattern(c.bytes));
    }
}

TEST(PcHex, BinaryImagesTheTvCannotHoldAreRefused) {
    HexImage image;
    std::string error;
    EXPECT_FALSE(zz::pc::ImageFromBinary({}, 32, &image, &error));
    EXPECT_FALSE(zz::pc::ImageFromBinary(Pattern(zz::pc::kMaxKeyImage + 1), 32, &image, &error));
    EXPECT_FALSE(zz::pc::ImageFromBinary(Pattern(64), 24, &image, &error));
    EXPECT_NE(error.find("16 or 32"), std::string::npos);
}

TEST(PcHex, HexTextIsReadBackWithAnyLineEnd) {
    HexImage made;
    std::string error;
    // 300 bytes make 18 full lines and one of 12 bytes, so a short line is read back as well.
    ASSERT_TRUE(zz::pc::ImageFromBinary(Pattern(300), 16, &made, &error));
    for (const char* separator : {"\n", "\r\n", "\r"}) {
        HexImage read;
        ASSERT_TRUE(zz::pc::ImageFromHexText(Join(made.lines, separator), &read, &error)) << error;
        EXPECT_EQ(read.lines, made.lines);
        EXPECT_EQ(read.data, Pattern(300));
    }
    EXPECT_TRUE(zz::pc::LooksLikeHexText("\n" + Join(made.lines, "\r\n")));
    // The colon is there, but behind bytes that are not text.
    EXPECT_FALSE(zz::pc::LooksLikeHexText(std::string("\x01\x02:", 3)));
    EXPECT_FALSE(zz::pc::LooksLikeHexText("hello"));
}

TEST(PcHex, HexTextTheTvWouldRefuseIsCaughtBeforeSending) {
    HexImage image;
    std::string error;
    ASSERT_TRUE(zz::pc::ImageFromBinary(Pattern(64), 16, &image, &error));
    const std::vector<std::string> good = image.lines;  // four lines at 0000..0030, then the end
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        const char* reason;
    };
    std::vector<std::string> badChecksum = good;
    // Picks a digit that differs from the present one, so the check byte is wrong whatever it was.
    badChecksum[1].back() = badChecksum[1].back() == '0' ? '1' : '0';
    // After the line at 0000 the next address due is 0010, but good[2] is at 0020; each line's own
    // checksum still fits.
    std::vector<std::string> gap = {good[0], good[2], good[4]};
    std::vector<std::string> notFromZero = {good[1], good[2], good[4]};
    std::vector<std::string> noEnd(good.begin(), good.end() - 1);
    std::vector<std::string> afterEnd = good;
    afterEnd.push_back(good[0]);
    std::vector<std::string> notHex = good;
    // Index 10 is the second digit of the first data byte, behind nine characters of colon, count,
    // address and type.
    notHex[0][10] = 'G';
    uint8_t big[34] = {0};
    // 33 bytes make 77 characters, within the limit of 78, so only the data count can refuse the
    // line; 34 bytes make 79 and break the length limit.
    std::vector<std::string> tooMany = {zz::pc::HexRecord(0, 0, big, 33), zz::pc::kHexEndRecord};
    std::vector<std::string> tooLong = {zz::pc::HexRecord(0, 0, big, 34), zz::pc::kHexEndRecord};
    std::vector<std::string> countWrong = good;
    // States 15 bytes where 16 follow. The sum no longer fits either, yet the reason expected is
    // the byte count.
    countWrong[0].replace(1, 2, "0F");
    const Case cases[] = {
        {"checksum", badChecksum, "checksum"},
        {"gap", gap, "sequence"},
        {"first line not at 0000", notFromZero, "sequence"},
        {"no end record", noEnd, "no end record"},
        {"line after the end", afterEnd, "follows the end"},
        {"not hexadecimal", notHex, "hexadecimal"},
        {"33 data bytes", tooMany, "data bytes"},
        {"79 characters", tooLong, "78 characters"},
        {"byte count", countWrong, "byte count"},
    };
    for (const Case& c : cases) {
        HexImage read;
        EXPECT_FALSE(zz::pc::ImageFromHexText(Join(c.lines, "\n"), &read, &error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

TEST(PcHex, ImageLimitAndEndRecordForm) {
    HexImage image;
    std::string error;
    ASSERT_TRUE(zz::pc::ImageFromBinary(Pattern(zz::pc::kMaxKeyImage), 32, &image, &error));
    std::vector<std::string> lines = image.lines;
    // One more data line at the next address makes the image too large.
    uint8_t more[32] = {0};
    // The full image ends at 0x1FFF, so this line in front of the end record keeps the sequence
    // intact and only the size is wrong.
    lines.insert(lines.end() - 1, zz::pc::HexRecord(0, 0x2000, more, 32));
    HexImage read;
    EXPECT_FALSE(zz::pc::ImageFromHexText(Join(lines, "\n"), &read, &error));
    EXPECT_NE(error.find("8192"), std::string::npos) << error;

    // The end record in lower case is sent in the one form that ends a transfer.
    ASSERT_TRUE(zz::pc::ImageFromBinary(Pattern(16), 16, &image, &error));
    ASSERT_TRUE(zz::pc::ImageFromHexText(image.lines[0] + "\n:00000001ff\n", &read, &error)) << error;
    EXPECT_EQ(read.lines.back(), zz::pc::kHexEndRecord);
}

}  // namespace
