// Framing and parsing of the client against known frames and blocks.
#include <gtest/gtest.h>

#include "pc_protocol.h"
#include "zz_oracle.h"

namespace {

using zz::pc::AnswerBlock;
using zz::pc::AnswerFrame;
using zz::pc::Scan;

std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out += static_cast<char>(b);
    return out;
}

TEST(PcFrame, RequestFramesCarryLengthAndCheckByte) {
    struct Case {
        uint8_t cmd, idx;
        std::vector<uint8_t> values;
        std::string expected;
    };
    const Case cases[] = {
        {0x03, 0x00, {0x00}, "EE 05 03 00 00 F8"},  // M mode
        {0x11, 0x05, {}, "EE 04 11 05 E6"},         // no value bytes
        {0x01, 0x06, {0x03}, "EE 05 01 06 03 F1"},  // Walmart store setting
        {0x25, 0x01, {0xFF}, "EE 05 25 01 FF D6"},  // the sum wraps modulo 256
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zz::pc::HexBytes(zz::pc::BuildRequestFrame(c.cmd, c.idx, c.values)), c.expected);
    }
    EXPECT_EQ(zz::pc::BuildRequestFrame(0x55, 0x01, std::vector<uint8_t>(zz::pc::kMaxFrameValues)).size(),
              zz::pc::kMaxFrameValues + 5);
    EXPECT_TRUE(
        zz::pc::BuildRequestFrame(0x55, 0x01, std::vector<uint8_t>(zz::pc::kMaxFrameValues + 1)).empty());
}

TEST(PcFrame, AnswerFramesAreFoundAndDecodedInNoise) {
    struct Case {
        uint8_t status;
        std::string text;
        std::string wire;
    };
    const Case cases[] = {
        {1, "Walmart OK", "FF 01 0E F1 57 61 6C 6D 61 72 74 20 4F 4B 6E"},
        {1, "OK", "FF 01 06 F9 4F 4B 66"},
        {1, "", "FF 01 04 FB 00"},
        {1, "M mode enable", "FF 01 11 EE 4D 20 6D 6F 64 65 20 65 6E 61 62 6C 65 67"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> frame = zz::pc::BuildAnswerFrame(c.status, c.text);
        EXPECT_EQ(zz::pc::HexBytes(frame), c.wire);
        // Diagnostics, an echoed 0xFF and a header-like FF with a status
        // that no frame has come before the frame.
        std::string stream = "~~ CheckSum Correct. \n" + Bytes({0xFF, '-', 0xFF, 0x07, 0x04, 0xFB}) +
                             std::string(frame.begin(), frame.end()) + "~~ after\n";
        AnswerFrame found;
        ASSERT_EQ(zz::pc::FindAnswerFrame(stream, 0, &found), Scan::kFound) << c.wire;
        EXPECT_EQ(found.status, c.status);
        EXPECT_EQ(found.text, c.text);
        EXPECT_EQ(zz::pc::HexBytes(found.Bytes(stream)), c.wire);
        EXPECT_EQ(stream.substr(found.end), "~~ after\n");
    }
}

TEST(PcFrame, AcknowledgeComesFirstThenTheAnswer) {
    std::string stream =
        zz::oracle::AckFrame() + "~~ Speaker Type IEC\n" + Bytes({0xFF, 0x01, 0x0E, 0xF1}) + "SPK IEC OKX";
    AnswerFrame ack;
    ASSERT_EQ(zz::pc::FindAnswerFrame(stream, 0, &ack), Scan::kFound);
    EXPECT_EQ(ack.status, zz::pc::kStatusAck);
    EXPECT_TRUE(ack.text.empty());
    AnswerFrame answer;
    Scan second = zz::pc::FindAnswerFrame(stream, ack.end, &answer);
    // "SPK IEC OK" has 10 bytes: "X" stands where the check byte belongs.
    EXPECT_EQ(second, Scan::kCorrupt);
    EXPECT_EQ(answer.text, "SPK IEC OK");
    EXPECT_EQ(answer.check, 'X');
}

TEST(PcFrame, CorruptAndIncompleteFrames) {
    std::string good = "\xFF\x01\x06\xF9OKf";
    struct Case {
        std::string stream;
        Scan expected;
    };
    const Case cases[] = {
        {good, Scan::kFound},
        {"\xFF\x01\x06\xF9OKg", Scan::kCorrupt},                           // check byte off by one
        {"\xFF\x01\x06\xF9OJf", Scan::kCorrupt},                           // a text byte changed
        {Bytes({0xFF, 0x00, 0x06, 0xF9, 'O', 'K', 'f'}), Scan::kCorrupt},  // status changed
        {"\xFF\x01\x06\xF9OK", Scan::kNotYet},                             // check byte still to come
        {"\xFF\x01\x06", Scan::kNotYet},                                   // header still arriving
        {"\xFF\x01\x06\xF8OKf", Scan::kNotYet},                            // complement wrong: not a frame
        {"\xFF\x01\x03\xFCOK", Scan::kNotYet},                             // length below 4: not a frame
        {"no frame here\n", Scan::kNotYet},
    };
    for (const Case& c : cases) {
        AnswerFrame frame;
        EXPECT_EQ(zz::pc::FindAnswerFrame(c.stream, 0, &frame), c.expected) << zz::pc::Printable(c.stream);
    }
}

TEST(PcBlock, ChecksumSkipsCarriageReturnAndLineFeed) {
    EXPECT_EQ(zz::pc::BlockChecksum("ab\r\n", 4), 0xC3u);
    EXPECT_EQ(zz::pc::BlockChecksum("", 0), 0u);
    // "*KS*" 242, "KOK" 229, "%KS%" 232: 703 modulo 256.
    std::string kok = "\n*KS*\nKOK\n%KS%\n";
    EXPECT_EQ(zz::pc::BlockChecksum(kok.data(), kok.size()), 0xBFu);
}

TEST(PcBlock, AtAnswerFoundAmongDiagnostics) {
    std::string stream = "\r" + std::string("Input command : at+wtest=17,3\n") +
                         "======== FLUSH COMMAND 17 SUBTYPE 3 ======== \n" +
                         "======== FLUSH COMMAND 17 RESULT 1 ======== \n" +
                         zz::oracle::Block("\n*KS*\nvolume 30\r\nKOK\n%KS%\n", 0) + "Uart trailing noise";
    AnswerBlock block;
    Scan scan = zz::pc::FindAnswerBlock(stream, 0, &block);
    // The stated checksum 0 is wrong; what the block sums to is reported.
    EXPECT_EQ(scan, Scan::kCorrupt);
    std::string text = "\n*KS*\nvolume 30\r\nKOK\n%KS%\n";
    unsigned sum = zz::pc::BlockChecksum(text.data(), text.size());
    EXPECT_EQ(block.computed, sum);
    std::string fixed = stream;
    fixed.replace(fixed.find("0x0\n"), 4, zz::oracle::ChecksumLine(sum));
    ASSERT_EQ(zz::pc::FindAnswerBlock(fixed, 0, &block), Scan::kFound);
    EXPECT_EQ(block.status, "KOK");
    EXPECT_EQ(block.lines, std::vector<std::string>({"volume 30"}));
    EXPECT_TRUE(block.IsVerdict());
    EXPECT_EQ(fixed.substr(block.end), "Uart trailing noise");
}

TEST(PcBlock, BlockForms) {
    auto summed = [](const std::string& text) {
        return zz::oracle::Block(text, zz::pc::BlockChecksum(text.data(), text.size()));
    };
    struct Case {
        const char* name;
        std::string stream;
        Scan expected;
        std::string status;
        size_t lines;
    };
    const Case cases[] = {
        {"start marker", zz::oracle::Block("\n*KS*\nKSTART\n%KS%\n", 0xB3), Scan::kFound, "KSTART", 0},
        {"KOK", zz::oracle::Block("\n*KS*\nKOK\n%KS%\n", 0xBF), Scan::kFound, "KOK", 0},
        {"tampered checksum", zz::oracle::Block("\n*KS*\nKOK\n%KS%\n", 0xBE), Scan::kCorrupt, "KOK", 0},
        // "KER" 226 + "%KS%" 232 = 458: no begin marker, as after set_mac.
        {"status line only", "~~ noise\n" + zz::oracle::Block("KER\n%KS%\n", 0xCA), Scan::kFound, "KER", 0},
        // Text the TV kept from a rejected line goes out in front: 242 + 703;
        // the empty lines around the held marker are not text.
        {"held begin marker", zz::oracle::Block("\n*KS*\n\n*KS*\nKOK\n%KS%\n", 0xB1), Scan::kFound, "KOK", 0},
        // Kernel lines are not the TV's: not in the checksum, not text.
        {"kernel line between end marker and checksum line",
         "\n*KS*\nKOK\n%KS%\n[   12.345678] usb 1-1: new device\r\n0xbf\n", Scan::kFound, "KOK", 0},
        {"kernel line inside the block", "\n*KS*\nvolume 30\n[    3.000001] eth0: link up\nKOK\n%KS%\n0xda\n",
         Scan::kFound, "KOK", 1},
        {"kernel line still arriving behind the end marker", "\n*KS*\nKOK\n%KS%\n[   12.34", Scan::kNotYet,
         "", 0},
        {"checksum line arriving", "\n\n*KS*\nKOK\n%KS%\n0xb", Scan::kNotYet, "", 0},
        {"end marker arriving", "\n\n*KS*\nKOK\n%K", Scan::kNotYet, "", 0},
        {"end marker without checksum line", "\n*KS*\nKOK\n%KS%\nhello\n", Scan::kNotYet, "", 0},
        // The media suites label their action without a line end: the
        // verdict follows the label on the status line.
        {"label in front of KER", summed("\n*KS*\nEN_AUTO_TEST_MM_MUSIC_INIT:KER\n%KS%\n"), Scan::kFound,
         "KER", 1},
        {"label in front of KOK", summed("\n*KS*\nplaying\nEN_AUTO_TEST_MM_PHOTO_PREV:KOK\n%KS%\n"),
         Scan::kFound, "KOK", 2},
        {"a status that is no verdict", summed("\n*KS*\nKOKO\n%KS%\n"), Scan::kFound, "KOKO", 0},
    };
    for (const Case& c : cases) {
        AnswerBlock block;
        EXPECT_EQ(zz::pc::FindAnswerBlock(c.stream, 0, &block), c.expected) << c.name;
        if (c.expected == Scan::kNotYet) continue;
        EXPECT_EQ(block.status, c.status) << c.name;
        EXPECT_EQ(block.lines.size(), c.lines) << c.name;
    }
}

TEST(PcBlock, ConsecutiveBlocksAreTakenInOrder) {
    std::string stream = zz::oracle::Block("\n*KS*\nKSTART\n%KS%\n", 0xB3) + "Uart Auto Test Start\n" +
                         zz::oracle::Block("\n*KS*\nKOK\n%KS%\n", 0xBF);
    AnswerBlock first, second;
    ASSERT_EQ(zz::pc::FindAnswerBlock(stream, 0, &first), Scan::kFound);
    EXPECT_EQ(first.status, "KSTART");
    EXPECT_FALSE(first.IsVerdict());
    ASSERT_EQ(zz::pc::FindAnswerBlock(stream, first.end, &second), Scan::kFound);
    EXPECT_EQ(second.status, "KOK");
    EXPECT_EQ(second.end, stream.size());
}

TEST(PcLines, LinesStartAfterAnyLineEnd) {
    std::string stream = "\rciph 0011223344556677\ncip 8899AABB\npartial hc2r 0102";
    std::string line;
    size_t end = 0;
    ASSERT_TRUE(zz::pc::FindLine(stream, 0, "cip ", &line, &end));
    EXPECT_EQ(line, "cip 8899AABB");
    ASSERT_TRUE(zz::pc::FindLine(stream, 0, "ciph ", &line, &end));
    EXPECT_EQ(line, "ciph 0011223344556677");
    EXPECT_FALSE(zz::pc::FindLine(stream, 0, "hc2r ", &line, &end));     // not at a line start
    EXPECT_FALSE(zz::pc::FindLine("pvr 1a2b", 0, "pvr ", &line, &end));  // line not complete
}

TEST(PcTables, FactoryAnswerCounts) {
    struct Case {
        uint8_t cmd, idx, value;
        int count;
        bool untilQuiet, silentOnFailure;
    };
    const Case cases[] = {
        {0x03, 0x00, 0x00, 1, false, false},  // M mode: one answer
        {0x02, 0x00, 0x00, 0, false, false},  // channel preset 0: handled, no answer
        {0x02, 0x00, 0x01, 1, false, false},  // channel preset 1 answers
        {0x40, 0x00, 0x00, 3, false, false},  // ADC data: three answers
        {0x80, 0x00, 0x00, 5, false, false},  // versions: five
        {0x12, 0x06, 0x00, 0, true, false},   // access-point scan: as many as come
        {0x28, 0x01, 0x00, 1, false, true},   // pattern: silent on failure
        {0x28, 0x0A, 0x00, 1, false, false},  // white window answers either way
        {0xF0, 0x61, 0x00, 1, false, true},   // HDMI 2 selection
        {0xF0, 0x20, 0x00, 1, false, false},  // composite selection answers either way
    };
    for (const Case& c : cases) {
        zz::pc::FactoryAnswers a = zz::pc::LookUpFactoryAnswers(c.cmd, c.idx, c.value);
        EXPECT_EQ(a.count, c.count) << std::hex << +c.cmd << " " << +c.idx;
        EXPECT_EQ(a.untilQuiet, c.untilQuiet) << std::hex << +c.cmd << " " << +c.idx;
        EXPECT_EQ(a.silentOnFailure, c.silentOnFailure) << std::hex << +c.cmd << " " << +c.idx;
    }
}

TEST(PcText, PrintableEscapesWhatXmlAndTerminalsCannotTake) {
    EXPECT_EQ(zz::pc::Printable("A\x1b[0;35mB"), "A\\x1B[0;35mB");
    EXPECT_EQ(zz::pc::Printable("a\r\nb\xff"), "a\\x0D\\x0Ab\\xFF");
    EXPECT_EQ(zz::pc::Printable("a\r\nb", true), "a\nb");
}

}  // namespace
