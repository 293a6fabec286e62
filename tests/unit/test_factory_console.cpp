// Factory frames end to end: sent by the PC over the console of the
// simulated TV, answered by the running receive thread.
#include <gtest/gtest.h>

#include "ConsoleFixture.h"
#include "test_factory_support.h"

namespace {

using namespace zz::test::factory;

using zz::test::Bytes;
using zz::test::JournalIndex;

// The line shares the console with the frames. Tests wait for it as the end of a command: the
// dmesg restore is expected in the journal by then, while the answer alone comes too early for
// that.
const char kHandled[] = "~~ This command is belong to FACTORY\n";

class FactoryConsoleTest : public zz::test::ConsoleTest {
protected:
    // Positions of the pieces in what the PC received, each after the one
    // before; npos for a piece that is missing or out of order.
    std::vector<size_t> InOrder(const std::vector<std::string>& pieces) {
        std::vector<size_t> at;
        size_t from = 0;
        for (const std::string& p : pieces) {
            size_t pos = Received().find(p, from);
            at.push_back(pos);
            // Stopping at the first miss leaves the vector shorter than the list, unless the
            // missing piece was the last one, so a caller must check both the size and the last
            // position.
            if (pos == std::string::npos) break;
            from = pos + p.size();
        }
        return at;
    }
    void ExpectInOrder(const std::vector<std::string>& pieces) {
        // The size check finds a miss before the last piece, the npos check a miss of the last.
        // The list must not be empty, because back() on an empty vector is undefined. A failing
        // ASSERT leaves only this helper; the test goes on.
        std::vector<size_t> at = InOrder(pieces);
        ASSERT_EQ(at.size(), pieces.size()) << Hex(Received());
        EXPECT_NE(at.back(), std::string::npos) << Hex(Received());
    }
};

TEST_F(FactoryConsoleTest, MModeFrameIsAcknowledgedThenAnswered) {
    StartChannel();
    // The second byte counts itself and what follows, here 5. The last makes the bytes after 0xEE
    // sum to zero modulo 256: 05 + 03 + 00 + 00 + F8 = 0x100.
    Send(Bytes({0xEE, 0x05, 0x03, 0x00, 0x00, 0xF8}));
    // Status 01, length 0x11, its complement 0xEE, 13 bytes of text and a checksum. The length is
    // the text plus 4. The bytes after 0xFF sum to zero modulo 256, so 0x67 offsets the text's
    // 0x99.
    const std::string answer = Bytes({0xFF, 0x01, 0x11, 0xEE, 0x4D, 0x20, 0x6D, 0x6F, 0x64, 0x65, 0x20, 0x65,
                                      0x6E, 0x61, 0x62, 0x6C, 0x65, 0x67});
    ASSERT_TRUE(WaitFor(answer)) << Hex(Received());
    ExpectInOrder({Bytes({0xFF, 0x02, 0x04, 0xFB, 0xFF}), answer});
    // The restore follows the pause after the answer.
    ASSERT_TRUE(WaitFor(kHandled)) << Hex(Received());
    int action = JournalIndex("CMD_Handle 40 EE 01 00");
    ASSERT_GE(action, 0);
    EXPECT_GT(JournalIndex("SystemCmd dmesg -n4", action), action);
}

TEST_F(FactoryConsoleTest, WalmartStoreSettingAnswersItsExampleFrame) {
    StartChannel();
    Send(Bytes({0xEE, 0x05, 0x01, 0x06, 0x03, 0xF1}));
    const std::string answer =
        Bytes({0xFF, 0x01, 0x0E, 0xF1, 0x57, 0x61, 0x6C, 0x6D, 0x61, 0x72, 0x74, 0x20, 0x4F, 0x4B, 0x6E});
    ASSERT_TRUE(WaitFor(answer)) << Hex(Received());
    ExpectInOrder({AckFrame(), answer});
    EXPECT_GE(JournalIndex("CMD_Handle 40 EE D1 00"), 0);
}

TEST_F(FactoryConsoleTest, FrameSentInTwoPiecesIsAnsweredLikeOneSentWhole) {
    StartChannel();
    const std::string frame = RequestFrame(0x01, 0x06, {0x01});
    // The first piece ends before the frame is complete. Without the wait below, both pieces could
    // arrive in one read and the joining would go untested.
    Send(frame.substr(0, 3));
    // The loop's report of the first piece: it was read on its own.
    ASSERT_TRUE(WaitFor("- 0xEE, len=3, u8CmdLen=6, AutoCmdLen=3\n")) << Hex(Received());
    Send(frame.substr(3));
    ASSERT_TRUE(WaitFor(AnswerFrame(1, "Best Buy OK"))) << Hex(Received());
    ExpectInOrder({AckFrame(), AnswerFrame(1, "Best Buy OK")});
}

TEST_F(FactoryConsoleTest, UnknownCodeIsAcknowledgedAndNotAnswered) {
    StartChannel();
    ClearReceived();
    Send(RequestFrame(0xF1, 0x00, {0x00}));
    ASSERT_TRUE(WaitFor(kHandled)) << Hex(Received());
    ASSERT_TRUE(Settle()) << Hex(Received());
    size_t ack = Received().find(AckFrame());
    ASSERT_NE(ack, std::string::npos) << Hex(Received());
    // Looking only behind the acknowledge also keeps its closing 0xFF from pairing with the next
    // byte as a false frame start.
    const std::string after = Received().substr(ack + AckFrame().size());
    EXPECT_EQ(after.find("\xFF\x01"), std::string::npos) << Hex(after);
    // The explicit length 2 keeps the zero byte in the search text; a plain literal would end at
    // it and match a lone 0xFF.
    EXPECT_EQ(after.find(std::string("\xFF\x00", 2)), std::string::npos) << Hex(after);
    int quiet = JournalIndex("SystemCmd dmesg -n1");
    ASSERT_GE(quiet, 0);
    EXPECT_GT(JournalIndex("SystemCmd dmesg -n4", quiet), quiet);
}

TEST_F(FactoryConsoleTest, AdcDataReadSendsThreeFrames) {
    const char* getters[] = {"Y_Gain",        "Y_Offset",        "Cb_Gain",        "Cb_Offset",
                             "Cr_Gain",       "Cr_Offset",       "R_Gain",         "R_Offset",
                             "G_Gain",        "G_Offset",        "B_Gain",         "B_Offset",
                             "CVBS_Gain_PAL", "CVBS_Offset_PAL", "CVBS_Gain_NTSC", "CVBS_Offset_NTSC"};
    int n = 0;
    // Counting from 100 in list order ties each text to its place in the answers: Y_Gain gives
    // 100, R_Gain 106, CVBS_Offset_NTSC 115. The comma belongs to the text, since the TV puts
    // nothing between them.
    for (const char* g : getters) zz::sim::State().adcTexts[g] = std::to_string(100 + n++) + ",";
    StartChannel();
    Send(RequestFrame(0x40, 0x00, {0x00}));
    const std::string comp = AnswerFrame(1, "ADC COMP data : 100,101,102,103,104,105,");
    const std::string rgb = AnswerFrame(1, "ADC RGB data : 106,107,108,109,110,111,");
    const std::string cvbs = AnswerFrame(1, "ADC PAL data : 112,113,ADC NTSC data : 114,115,");
    ASSERT_TRUE(WaitFor(cvbs)) << Hex(Received());
    ExpectInOrder({AckFrame(), comp, rgb, cvbs});
}

TEST_F(FactoryConsoleTest, VersionSelfCheckSendsFiveFramesFromTheRecordTheTvWrote) {
    StartChannel();
    ClearReceived();
    Send(RequestFrame(0x80, 0x00, {0x00}));
    ASSERT_TRUE(WaitFor(kHandled)) << Hex(Received());
    std::string record = ReadSandboxFile("/OAD/ATCmdVersionCheck.txt");
    ASSERT_EQ(record.size(), 1230u);
    // Slot sizes and the answer each slot belongs to.
    const int sizes[] = {20, 30, 30, 50, 50, 50, 40, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30,
                         30, 30, 30, 50, 50, 40, 40, 30, 30, 30, 50, 50, 50, 50, 50, 50};
    const int answerOf[] = {1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3,
                            3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5};
    std::vector<std::string> answers(5);
    size_t offset = 0;
    for (size_t i = 0; i < 33; ++i) {
        // c_str() drops the zero padding of a slot. The temporary holds just that slot, so a full
        // one without a zero byte ends at its own size.
        answers[static_cast<size_t>(answerOf[i] - 1)] +=
            record.substr(offset, static_cast<size_t>(sizes[i])).c_str();
        offset += static_cast<size_t>(sizes[i]);
    }
    std::vector<std::string> expected = {AckFrame()};
    for (const std::string& a : answers) expected.push_back(AnswerFrame(1, a));
    ExpectInOrder(expected);
    EXPECT_GE(JournalIndex("GetManagerInformation"), 0);
}

TEST_F(FactoryConsoleTest, SerialNumberWrittenIsReadBack) {
    StartChannel();
    std::vector<int> serial;
    for (char c : std::string("ZZ43FHD0EU998877")) serial.push_back(c);
    Send(RequestFrame(0x55, 0x01, serial));
    const std::string answer = AnswerFrame(1, "SN : ZZ43FHD0EU998877");
    ASSERT_TRUE(WaitFor(answer)) << Hex(Received());
    // Write and read give the same answer, so the first one must go before the second WaitFor,
    // which would otherwise return at once.
    ClearReceived();
    Send(RequestFrame(0x55, 0x00, {0x00}));
    ASSERT_TRUE(WaitFor(answer)) << Hex(Received());
    ExpectInOrder({AckFrame(), answer});
    EXPECT_GE(JournalIndex("ReadSerialNumForATCmd"), 0);
}

}  // namespace
