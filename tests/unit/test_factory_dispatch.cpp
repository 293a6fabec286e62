// Factory frames from check byte to dispatch: acknowledge, refusal,
// unknown commands, the no-operations and the waits of the patterns.
#include <gtest/gtest.h>

#include "test_factory_support.h"

namespace {

using namespace zz::test::factory;

using zz::test::Bytes;

// Feeds raw command frames to Run and compares three records of the exchange: the console bytes,
// the journal of middleware calls and the diagnostic text. A frame passes from the check byte
// through the acknowledge to dispatch, so the console tells how far it came: nothing, the
// acknowledge alone, or the acknowledge and an answer. The journal adds what the console can't
// show, such as the order of calls inside a wait. Tests that script the simulator or raise the
// release flag do so before Run, because the waits consult both while it is running. Two tests
// skip frames and call m_manager directly.
class FactoryDispatchTest : public zz::test::factory::FactoryTest {};

// The journal of a frame that led to no action: the two console log restores and no middleware
// command.
const std::vector<std::string> kRestoreOnly = {kRestoreDmesg, kRestoreRingLog};

TEST_F(FactoryDispatchTest, GoodFrameIsAcknowledgedThenAnswered) {
    // The bytes after the lead byte must sum to zero modulo 256: 05 + 03 + 00 + 00 = 08, and 08 +
    // F8 = 100.
    Outcome out = Run(Bytes({0xEE, 0x05, 0x03, 0x00, 0x00, 0xF8}));
    // In an answer the third byte is the text length plus 4 and the fourth its complement: 13
    // characters give 11 and EE. The last byte is the complement of the sum of all bytes before
    // it, here 67.
    EXPECT_EQ(Hex(out.console),
              Hex(Bytes({0xFF, 0x02, 0x04, 0xFB, 0xFF, 0xFF, 0x01, 0x11, 0xEE, 0x4D, 0x20, 0x6D,
                         0x6F, 0x64, 0x65, 0x20, 0x65, 0x6E, 0x61, 0x62, 0x6C, 0x65, 0x67})));
    EXPECT_EQ(Join(out.journal), Join({"CMD_Handle 40 EE 01 00", zz::test::factory::kAnswerPause,
                                       kRestoreDmesg, kRestoreRingLog}));
    EXPECT_NE(out.diag.find("~~ [MappingIRFactoryCmd] cmd=0x3, idx=0x0, CmdValue[0]=0x0 \n"),
              std::string::npos);
}

TEST_F(FactoryDispatchTest, WalmartAnswerFrameMatchesItsExampleBytes) {
    Outcome out = Run(Bytes({0xEE, 0x05, 0x01, 0x06, 0x03, 0xF1}));
    EXPECT_EQ(Hex(out.console), Hex(AckFrame() + Bytes({0xFF, 0x01, 0x0E, 0xF1, 0x57, 0x61, 0x6C, 0x6D, 0x61,
                                                        0x72, 0x74, 0x20, 0x4F, 0x4B, 0x6E})));
}

TEST_F(FactoryDispatchTest, AnswerWithTrailingNewlineMatchesItsExampleBytes) {
    char text[] = "OK\n";
    char* pBuf = nullptr;
    size_t size = 0;
    // ResponseUART writes to this global stream, so pointing it at memory captures the frame
    // without a request.
    g_pConsoleOut = open_memstream(&pBuf, &size);
    m_manager->ResponseUART(text, UART_STATUS_DONE);
    // The buffer pointer and size are only dependable once the stream is flushed or closed, so
    // this must come before they are read. The buffer then belongs to the test, which frees it.
    fclose(g_pConsoleOut);
    g_pConsoleOut = nullptr;
    // The newline is neither sent nor counted: two characters remain, so the length byte is 2 + 4
    // = 06.
    EXPECT_EQ(Hex(std::string(pBuf, size)), Hex(Bytes({0xFF, 0x01, 0x06, 0xF9, 0x4F, 0x4B, 0x66})));
    free(pBuf);
}

TEST_F(FactoryDispatchTest, BadCheckByteIsNeitherAcknowledgedNorDispatched) {
    // The correct check byte would be F8; F7 is off by one.
    Outcome out = Run(Bytes({0xEE, 0x05, 0x03, 0x00, 0x00, 0xF7}));
    EXPECT_EQ(Hex(out.console), "");
    EXPECT_EQ(Join(out.journal), Join(kRestoreOnly));
    EXPECT_NE(out.diag.find("~~ CheckSum Fail. \n"), std::string::npos);
    EXPECT_EQ(out.diag.find("[MappingIRFactoryCmd]"), std::string::npos);
}

TEST_F(FactoryDispatchTest, LengthByteBelowTheHeaderIsRefusedLikeABadCheckByte) {
    // The frame is Len + 1 bytes long, as the receive loop collects it.
    const std::vector<std::vector<int>> frames = {
        {0xEE, 0x00}, {0xEE, 0x01}, {0xEE, 0x02, 0x03}, {0xEE, 0x03, 0x03, 0xFA}};
    // The shortest frame accepted elsewhere has length 4, for length, command, index and check
    // byte. In the last case 03 + 03 + FA does sum to zero, so a matching check byte doesn't
    // rescue a short frame.
    for (const std::vector<int>& f : frames) {
        std::string bytes;
        for (int b : f) bytes.push_back(static_cast<char>(b));
        SCOPED_TRACE(Hex(bytes));
        Outcome out = Run(bytes);
        EXPECT_EQ(Hex(out.console), "");
        EXPECT_EQ(Join(out.journal), Join(kRestoreOnly));
        EXPECT_EQ(out.diag.find("[MappingIRFactoryCmd]"), std::string::npos);
    }
}

TEST_F(FactoryDispatchTest, FrameWithoutValuesReadsValueZero) {
    // Command 11 index 05 requires value 0 and is refused for 1, so being handled here shows that
    // the absent value was read as zero.
    Outcome out = Run(Bytes({0xEE, 0x04, 0x11, 0x05, 0xE6}));
    EXPECT_EQ(Hex(out.console), Hex(AckFrame()));
    // Handled without answer: the console log stays silenced.
    EXPECT_EQ(Join(out.journal), Join({"SetUARTEnableUIForATCmd 0", "SetUARTEnableUIForATCmd 1"}));
}

TEST_F(FactoryDispatchTest, SerialNumberWriteIsTakenWhateverItsCheckByte) {
    std::vector<int> values;
    for (char c : std::string("ZZTV2024SN000042")) values.push_back(c);
    std::string frame = RequestFrame(0x55, 0x01, values);
    // Spoils the check byte that RequestFrame computed; for other commands this would stop the
    // frame before the acknowledge.
    frame.back() = static_cast<char>(frame.back() + 1);
    Outcome out = Run(frame);
    EXPECT_EQ(Hex(out.console), Hex(AckFrame() + AnswerFrame(1, "SN : ZZTV2024SN000042")));
}

TEST_F(FactoryDispatchTest, FrameInTheAnswerLayoutIsDispatchedWithoutAcknowledge) {
    // FF, command, length, index, value, check byte.
    Outcome good = Run(Bytes({0xFF, 0x03, 0x05, 0x00, 0x00, 0xF8}));
    EXPECT_EQ(Hex(good.console), Hex(AnswerFrame(1, "M mode enable")));
    // Command and length trade places in this layout but the sum rule is the same: 03 + 05 + F8 is
    // zero modulo 256, and F9 is not.
    Outcome bad = Run(Bytes({0xFF, 0x03, 0x05, 0x00, 0x00, 0xF9}));
    EXPECT_EQ(Hex(bad.console), "");
    EXPECT_EQ(Join(bad.journal), Join(kRestoreOnly));
}

TEST_F(FactoryDispatchTest, ValuesTheFrameDoesNotCarryReadAsZero) {
    std::vector<int> longSerial;
    for (char c : std::string("ABCDEFGHIJKLMNOP")) longSerial.push_back(c);
    Run(RequestFrame(0x55, 0x01, longSerial));
    // Were characters of the longer serial number still visible, this answer would run on after
    // WXYZ with EFGH and the rest.
    Outcome out = Run(RequestFrame(0x55, 0x01, {'W', 'X', 'Y', 'Z'}));
    EXPECT_EQ(Hex(out.console), Hex(AckFrame() + AnswerFrame(1, "SN : WXYZ")));
}

TEST_F(FactoryDispatchTest, UnknownCodeIndexOrValueIsAcknowledgedAndNotAnswered) {
    struct Case {
        int cmd, idx, value;
    };
    // Mixes unlisted codes, known codes with an unlisted index, and known pairs with an unlisted
    // value, such as 01/05 with 08 where the shipment rows end at 07.
    const Case cases[] = {{0x00, 0x00, 0},    {0x04, 0x00, 0},    {0xF1, 0x00, 0}, {0xFF, 0x00, 0},
                          {0x01, 0x07, 0},    {0x01, 0x05, 0x08}, {0x02, 0x01, 0}, {0x02, 0x01, 0x02},
                          {0x10, 0x71, 0x04}, {0x10, 0x72, 0x05}, {0x12, 0x07, 0}, {0x24, 0x04, 0},
                          {0x25, 0x00, 0},    {0x40, 0x01, 0},    {0x63, 0x02, 0}, {0xE0, 0x01, 0},
                          {0xF0, 0x15, 0},    {0xF0, 0x71, 0},    {0x80, 0x02, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(RequestFrame(c.cmd, c.idx, {c.value})));
        Outcome out = Run(RequestFrame(c.cmd, c.idx, {c.value}));
        EXPECT_EQ(Hex(out.console), Hex(AckFrame()));
        EXPECT_EQ(Join(out.journal), Join(kRestoreOnly));
    }
    // One unknown code is sent again for its diagnostic line: the command is logged even though no
    // row takes it.
    Outcome out = Run(RequestFrame(0xF1, 0x00, {0}));
    EXPECT_NE(out.diag.find("~~ [MappingIRFactoryCmd] cmd=0xF1, idx=0x0, CmdValue[0]=0x0 \n"),
              std::string::npos);
}

TEST_F(FactoryDispatchTest, NoOperationsAreHandledWithoutAnswer) {
    struct Case {
        int cmd, idx;
        std::vector<std::string> journal;
    };
    const std::vector<std::string> uiToggle = {"SetUARTEnableUIForATCmd 0", "SetUARTEnableUIForATCmd 1"};
    const Case cases[] = {
        {0x02, 0x00, {}}, {0x02, 0x02, {}}, {0xE0, 0x00, {}}, {0x11, 0x05, uiToggle}, {0x12, 0x05, uiToggle}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(RequestFrame(c.cmd, c.idx, {0})));
        Outcome handled = Run(RequestFrame(c.cmd, c.idx, {0}));
        EXPECT_EQ(Hex(handled.console), Hex(AckFrame()));
        // No restore: the console log stays silenced until the next answer.
        EXPECT_EQ(Join(handled.journal), Join(c.journal));
        if (c.cmd == 0x02) continue;  // value 1 is another row of that group
        // Value 1 is refused before any action, so the UI toggle of 11/05 and 12/05 is missing
        // from this journal too.
        Outcome refused = Run(RequestFrame(c.cmd, c.idx, {0x01}));
        EXPECT_EQ(Join(refused.journal), Join(kRestoreOnly));
    }
}

TEST_F(FactoryDispatchTest, WaitPollsEveryHalfSecondAndTimesTheWholeWait) {
    // Two polls read 0 and the third reads 1, which makes three sleeps of 500000 microseconds, or
    // 1.50 seconds.
    zz::sim::State().pollsBeforeResult = 2;
    Outcome out = Run(RequestFrame(0x28, 0x10, {0}));
    // The result is cleared before the command so that an old one can't end the wait. The last
    // read comes after the wait and decides between success and failure.
    EXPECT_EQ(Join(out.journal),
              Join({"SetUARTExecutingResult 0", "CMD_Handle 40 EA 10 EF", "SleepUs 500000",
                    "GetUARTExecutingResult 0", "SleepUs 500000", "GetUARTExecutingResult 0",
                    "SleepUs 500000", "GetUARTExecutingResult 1", "GetUARTExecutingResult 1",
                    zz::test::factory::kAnswerPause, kRestoreDmesg, kRestoreRingLog}));
    EXPECT_NE(out.diag.find("[MappingIRFactoryCmd] Execution time for 9-point pattern: 1.50 seconds"),
              std::string::npos)
        << out.diag;
    EXPECT_EQ(Hex(out.console), Hex(AckFrame() + AnswerFrame(1, "Internal Pattern 9-Point")));
}

TEST_F(FactoryDispatchTest, PlainWaitEndedByTheReleaseRequestIsGivenUpUnanswered) {
    // The middleware never reports; only the release request ends the wait,
    // and a Plain answer would say "done".
    zz::sim::State().executingResultAfterAction = 0;
    // The flag is already up when the wait starts, yet one sleep and one poll still take place
    // before the wait gives up.
    zz::sim::ReleaseFlag() = 1;
    Outcome out = Run(RequestFrame(0x01, 0x05, {0x00}));
    EXPECT_EQ(Hex(out.console), Hex(AckFrame()));
    // The second read happens because a release is pending: it tells a reported action from an
    // abandoned one. The UI is switched back on even though no answer is sent.
    EXPECT_EQ(Join(out.journal),
              Join({"SetUARTEnableUIForATCmd 0", "SetUARTEnablePath 1", "CMD_Handle 40 BF E9 00",
                    "SleepUs 500000", "GetUARTExecutingResult 0", "GetUARTExecutingResult 0",
                    "SetUARTEnableUIForATCmd 1", kRestoreDmesg, kRestoreRingLog}));
}

TEST_F(FactoryDispatchTest, PlainWaitReportedWhileTheReleaseIsPendingIsAnswered) {
    // The middleware reported the action; the pending release does not turn
    // that into silence.
    zz::sim::ReleaseFlag() = 1;
    Outcome out = Run(RequestFrame(0x01, 0x05, {0x05}));
    EXPECT_EQ(Hex(out.console), Hex(AckFrame() + AnswerFrame(1, "USA OK")));
    EXPECT_EQ(Join(out.journal),
              Expect({kUiOff, "CMD_Handle 40 EE C4 00", "SleepUs 500000", "GetUARTExecutingResult 1",
                      "GetUARTExecutingResult 1", "ANSWER", kUiOn}));
}

TEST_F(FactoryDispatchTest, PlainWaitDoesNotClearAResultLeftFromBefore) {
    // A shipment preset waits for the result without clearing it first: a
    // result still set from an earlier action ends the wait at once.
    zz::sim::State().executingResult = 1;
    // The USA preset goes out as 40 EE C4 00, so this makes its command fail and leaves the
    // earlier 1 as the result the wait finds.
    zz::sim::State().failingCodes = {0xEE};
    Outcome out = Run(RequestFrame(0x01, 0x05, {0x05}));
    EXPECT_EQ(Hex(out.console), Hex(AckFrame() + AnswerFrame(1, "USA OK")));
    // An empty list proves the result was never cleared, unlike in the Checked pattern, which
    // writes 0 first.
    EXPECT_EQ(zz::test::factory::Join(zz::test::JournalWith("SetUARTExecutingResult")), "");
}

// The first character gives the high four bits and the second the low four, in either letter case.
// G counts as 0, so G1 becomes 01.
TEST_F(FactoryDispatchTest, HexDigitPairsConvertWithUnknownCharactersAsZero) {
    EXPECT_EQ(m_manager->Cmd2Hex('4', 'f'), 0x4F);
    EXPECT_EQ(m_manager->Cmd2Hex('G', '1'), 0x01);
    EXPECT_EQ(m_manager->Cmd2Hex('A', 'b'), 0xAB);
}

}  // namespace
