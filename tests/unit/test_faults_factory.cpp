// Faults of the middleware's version record: short, unterminated or
// missing records are answered without reading past what the file holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConsoleFixture.h"
#include "test_faults_util.h"

using zz::faults::AnswersWithStatus;
using zz::faults::kAckFrame;
using zz::faults::RequestFrame;

namespace {

const char kVersionRecord[] = "/OAD/ATCmdVersionCheck.txt";

class VersionRecordFault : public zz::test::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // The middleware reports the record at once but leaves the file as
        // the test wrote it.
        zz::sim::State().managerInformationWritesRecord = 0;
    }
    // Sends the version self-check and returns what followed its acknowledge,
    // once its answers hold `expectedBytes` text bytes in `expectedAnswers`
    // frames or more (a long answer comes in several frames, one by one).
    std::string SelfCheck(size_t expectedAnswers, size_t expectedBytes = 0) {
        StartChannel();
        ClearReceived();
        Send(RequestFrame(0x80, 0x00));
        EXPECT_TRUE(WaitFor(kAckFrame)) << Received();
        auto complete = [&](const std::string& after) {
            std::vector<std::string> answers = AnswersWithStatus(after, 1);
            size_t bytes = 0;
            for (const std::string& text : answers) bytes += text.size();
            return answers.size() >= expectedAnswers && bytes >= expectedBytes;
        };
        std::string after = Received().substr(Received().find(kAckFrame) + kAckFrame.size());
        // At most 20 s of a quiet line: a loaded machine may hold the TV's
        // thread for a while between two frames.
        for (int i = 0; i < 400 && !complete(after); ++i) {
            Drain(50);
            after = Received().substr(Received().find(kAckFrame) + kAckFrame.size());
        }
        return after;
    }
};

TEST_F(VersionRecordFault, ShortRecordAnswersOnlyWhatTheFileHolds) {
    // Slot 1 fills its 20 bytes without a terminating zero; slot 2 starts
    // and the file ends in the middle of it.
    std::string record = std::string(20, 'A') + "V2";
    WriteSandboxFile(kVersionRecord, record);
    std::string after = SelfCheck(5);
    std::vector<std::string> answers = AnswersWithStatus(after, 1);
    ASSERT_EQ(answers.size(), 5u) << after;
    EXPECT_EQ(answers[0], std::string(20, 'A') + "V2");
    for (size_t i = 1; i < answers.size(); ++i) EXPECT_EQ(answers[i], "") << "answer " << i + 1;
    EXPECT_NE(Received().find("version record shorter than 1230 bytes"), std::string::npos) << Received();
}

TEST_F(VersionRecordFault, UnterminatedSlotsStayWithinTheirSize) {
    // Every slot full to its last byte: each answer is exactly its slots.
    std::string record(1230, 'x');
    WriteSandboxFile(kVersionRecord, record);
    std::string after = SelfCheck(5, record.size());
    std::vector<std::string> answers = AnswersWithStatus(after, 1);
    // Slot sizes summed per answer: 270, 150, 180, 300, 330 bytes, sent in
    // frames of at most 251 text bytes.
    std::string joined;
    for (const std::string& text : answers) joined += text;
    EXPECT_EQ(joined, std::string(1230, 'x'));
    for (const std::string& text : answers) EXPECT_LE(text.size(), 251u);
}

TEST_F(VersionRecordFault, MissingRecordGetsNoAnswerAndTheConsoleIsRestored) {
    std::string after = SelfCheck(0);
    ASSERT_TRUE(Settle()) << Received();
    after = Received().substr(Received().find(kAckFrame) + kAckFrame.size());
    EXPECT_NE(Received().find("~~ File2 open failed !!  \n"), std::string::npos) << Received();
    EXPECT_TRUE(AnswersWithStatus(after, 1).empty());
    EXPECT_TRUE(AnswersWithStatus(after, 0).empty());
    EXPECT_GE(zz::test::JournalIndex("SystemCmd dmesg -n4"), 0);
}

}  // namespace
