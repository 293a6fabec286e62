// The simulator's answer tamperer on the TV's output, byte by byte: which
// answers it spoils, what it leaves alone, and that it holds back only what
// may still become an answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tamperer.h"
#include "zz_oracle.h"

namespace {

using zz::oracle::AckFrame;
using zz::oracle::AnswerFrame;
using zz::oracle::Block;

// Feeds the bytes one at a time; returns what was passed on.
std::string Feed(zz::sim::AnswerTamperer* pTamperer, const std::string& bytes) {
    std::vector<unsigned char> out;
    // The tamperer appends to out whatever it lets go for this byte, which may be nothing, or
    // several held bytes at once.
    for (unsigned char b : bytes) pTamperer->Feed(b, &out);
    // Bytes still held inside the tamperer are missing from the result; there is no final flush.
    // The tests below rely on this to see what is held back.
    return std::string(out.begin(), out.end());
}

// Takes its own copy of the frame, which must not be empty. XOR with a nonzero constant changes
// the last byte whatever its value, so a spoiled frame can't equal the good one.
std::string WithCheckByteSpoiled(std::string frame) {
    frame.back() = static_cast<char>(frame.back() ^ 0x5A);
    return frame;
}

const std::string kKok = "\n*KS*\nKOK\n%KS%\n";

// Each row pairs the TV's output with what the PC must get. Frames are spoiled in their last byte,
// blocks in the value of their checksum line, where 0x1 has to become 0x0; the second argument of
// Block sets that value.
TEST(SimTamperer, SpoilsAnswersAndLeavesEverythingElse) {
    const std::string kDiag = "~~ CheckSum Correct. \n";
    struct Case {
        const char* name;
        std::string fromTv;
        std::string toPc;
    } kCases[] = {
        {"done answer frame", AnswerFrame(1, "M mode enable"),
         WithCheckByteSpoiled(AnswerFrame(1, "M mode enable"))},
        {"failed answer frame", AnswerFrame(0, "Clone Copy NG"),
         WithCheckByteSpoiled(AnswerFrame(0, "Clone Copy NG"))},
        {"acknowledge", AckFrame(), AckFrame()},
        {"acknowledge, then the answer", kDiag + AckFrame() + AnswerFrame(1, "USA OK") + "\n",
         kDiag + AckFrame() + WithCheckByteSpoiled(AnswerFrame(1, "USA OK")) + "\n"},
        {"answer block", Block(kKok), Block(kKok, 0xBE)},
        {"block whose checksum is 1", Block("KER\n%KS%\n", 0x1), Block("KER\n%KS%\n", 0x0)},
        {"frame, then a block", AnswerFrame(1, "OK") + Block(kKok),
         WithCheckByteSpoiled(AnswerFrame(1, "OK")) + Block(kKok, 0xBE)},
        {"block, then a frame", Block(kKok) + AnswerFrame(1, "OK"),
         Block(kKok, 0xBE) + WithCheckByteSpoiled(AnswerFrame(1, "OK"))},
        {"echoed 0xFF and a header-like FF", "at\xFF\n~~ \xFF\x07\x04\xFB noise\n",
         "at\xFF\n~~ \xFF\x07\x04\xFB noise\n"},
        {"end marker without a checksum line", "%KS%\nUart Auto Test Start\n",
         "%KS%\nUart Auto Test Start\n"},
        {"plain text", "Uart Auto Test Start\n", "Uart Auto Test Start\n"},
    };
    for (const Case& c : kCases) {
        // A new tamperer for each row, so bytes held at the end of one row can't reach the next.
        // Since Feed returns only released bytes, equality also shows that nothing is still held
        // when a row ends.
        zz::sim::AnswerTamperer tamperer;
        EXPECT_EQ(Feed(&tamperer, c.fromTv), c.toPc) << c.name;
    }
}

// Each input stops part way, and the output must be exactly its first `passed` bytes. "ab\xFF"
// passes 2 of 3 bytes because 0xFF may start a frame; with 07 04 FB and "xyz" after it, all 9
// pass.
TEST(SimTamperer, HoldsBackOnlyWhatMayStillBecomeAnAnswer) {
    const std::string frame = AnswerFrame(1, "Walmart OK");
    const std::string block = Block(kKok);
    // The last "0x" in the block starts its checksum line. The block's text before this offset may
    // go out at once; only the checksum line has to wait for its line end.
    const size_t checksumLine = block.rfind("0x");
    struct Case {
        const char* name;
        std::string fromTv;
        size_t passed;  // bytes passed on so far
    } kCases[] = {
        {"text without a line end", "Uart Auto", 9},
        {"a frame's start byte", "ab\xFF", 2},
        {"a frame before its check byte", "ab" + frame.substr(0, frame.size() - 1), 2},
        {"a header that no frame has", "ab\xFF\x07\x04\xFBxyz", 9},
        {"a block before its checksum line", block.substr(0, checksumLine), checksumLine},
        {"a checksum line before its line end", block.substr(0, block.size() - 1), checksumLine},
    };
    for (const Case& c : kCases) {
        zz::sim::AnswerTamperer tamperer;
        std::string out = Feed(&tamperer, c.fromTv);
        EXPECT_EQ(out, c.fromTv.substr(0, c.passed)) << c.name;
    }
}

// Long output between answers passes through unchanged, and answers far
// apart are each spoiled.
TEST(SimTamperer, AnswersAmongLongOutputAreEachSpoiled) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "~~ line " + std::to_string(i) + "\n";
    zz::sim::AnswerTamperer tamperer;
    // The acknowledge comes after both answers, so this also checks that having spoiled something
    // does not make the tamperer touch a later acknowledge.
    std::string fromTv = text + AnswerFrame(1, "OK") + text + Block(kKok) + text + AckFrame() + text;
    std::string toPc = text + WithCheckByteSpoiled(AnswerFrame(1, "OK")) + text + Block(kKok, 0xBE) + text +
                       AckFrame() + text;
    EXPECT_EQ(Feed(&tamperer, fromTv), toPc);
}

}  // namespace
