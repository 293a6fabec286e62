// The command channel end to end over a pseudo-terminal console.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "AT_TestSuiteManager.h"
#include "ConsoleFixture.h"

using zz::test::Block;
using zz::test::Bytes;
using zz::test::JournalIndex;
using zz::test::JournalWith;
using zz::test::SameAttributes;

namespace {

const std::string kStartBlock = "\n\n*KS*\nKSTART\n%KS%\n0xb3\n";

class ChannelTest : public zz::test::ConsoleTest {};

TEST_F(ChannelTest, StartBlockThenFactoryModeCommandAnsweredKok) {
    StartChannel();
    EXPECT_NE(Received().find(kStartBlock), std::string::npos) << Received();
    ClearReceived();
    Send("at+wtest=37,5\r");
    std::string block = Block("\n*KS*\nKOK\n%KS%\n");
    ASSERT_TRUE(WaitFor(block)) << Received();
    int mMode = JournalIndex("CMD_Handle 40 EE 01 00");
    ASSERT_GE(mMode, 0);
    EXPECT_GT(JournalIndex("CMD_Handle 40 EB 85 00", mMode), mMode);
}

TEST_F(ChannelTest, CommandOfADoNothingSuiteAnsweredKer) {
    StartChannel();
    Send("at+wtest=30,1\r");
    EXPECT_TRUE(WaitFor(Block("\n*KS*\nKER\n%KS%\n"))) << Received();
}

TEST_F(ChannelTest, LogLevelRunsTheRingLogCommand) {
    StartChannel();
    Send("loglevel 3\r");
    ASSERT_TRUE(WaitFor("~~ This command is belong to Log control\n")) << Received();
    EXPECT_NE(Received().find("Log level = 3\n"), std::string::npos);
    EXPECT_GE(JournalIndex("SystemCmd echo 3 > /sys/class/misc/ringlog/log_level_write"), 0);
    EXPECT_EQ(ReadSandboxFile("/sys/class/misc/ringlog/log_level_write"), "3\n");
}

TEST_F(ChannelTest, LineSplitOverTwoReadsIsHandledOnce) {
    StartChannel();
    ClearReceived();
    Send("at+wtest=3");
    // The loop echoes the last byte of every read: the first piece was read
    // on its own.
    ASSERT_TRUE(WaitFor("3")) << Received();
    Send("0,1\r");
    ASSERT_TRUE(WaitFor("======== FLUSH COMMAND 30 RESULT 0")) << Received();
    EXPECT_EQ(Received().find("FLUSH COMMAND 3 "), std::string::npos);
}

TEST_F(ChannelTest, LineEndingInCrLfWaitsForTheNextCommand) {
    StartChannel();
    ClearReceived();
    Send("at+wtest=30,1\r\n");
    ASSERT_TRUE(WaitFor("\n")) << "the echo of the read's last byte";
    Send("\r");
    EXPECT_TRUE(WaitFor("======== FLUSH COMMAND 30 RESULT 0")) << Received();
    // One read at a time: a line handed over at the LF would have been
    // answered before the CR was read and echoed.
    size_t crEcho = Received().find('\r');
    ASSERT_NE(crEcho, std::string::npos) << Received();
    EXPECT_GT(Received().find("FLUSH COMMAND"), crEcho) << Received();
}

TEST_F(ChannelTest, StopByteEndsTheLoop) {
    StartChannel();
    Send("abc\x03");
    EXPECT_TRUE(WaitFor("END----------\n")) << Received();
    EXPECT_TRUE(LoopEnds()) << "the loop went on after the stop byte";
    EXPECT_TRUE(SameAttributes(ConsoleAttributes(), m_cooked)) << "the saved attributes are not back";
}

TEST_F(ChannelTest, ReleaseRequestEndsTheLoopWithTheExitLine) {
    StartChannel();
    zz::sim::ReleaseFlag() = 1;
    EXPECT_TRUE(WaitFor("\n~~ exit AT_CmdManager Thread ...bExitThread=1\n\n")) << Received();
    EXPECT_TRUE(LoopEnds());
    EXPECT_TRUE(SameAttributes(ConsoleAttributes(), m_cooked)) << "the saved attributes are not back";
}

TEST_F(ChannelTest, FailedReadEndsTheLoopAndGivesTheSavedAttributesBack) {
    // A console whose reads return 0 when nothing is queued (VMIN and VTIME
    // 0), and a second reader on it (as a getty would be) that takes the
    // byte the loop was woken for, between the loop's wait and its read: the
    // loop's read returns 0, and the terminal stays usable to check the
    // attributes afterwards.
    struct termios polling = m_cooked;
    polling.c_cc[VMIN] = 0;
    polling.c_cc[VTIME] = 0;
    ASSERT_EQ(tcsetattr(m_pty.slave, TCSANOW, &polling), 0);
    m_cooked = ConsoleAttributes();
    int rival = open(m_pty.slaveName.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(rival, 0);
    std::atomic<bool> armed{false};
    zz::sim::State().onReleaseCheck = [&armed, rival] {
        char bytes[16];
        if (armed.load() && read(rival, bytes, sizeof bytes) > 0) armed = false;
    };
    StartChannel();
    // The byte can arrive just after a wait ran out; then it is taken
    // without a failed read, and the next one is sent.
    const std::string failed = "AUTO TEST READ FAIL.........Break\n";
    bool ended = false;
    for (int attempt = 0; attempt < 10 && !ended; ++attempt) {
        armed = true;
        Send("x");
        ended = WaitFor(failed, 300);
    }
    EXPECT_TRUE(ended) << Received();
    EXPECT_TRUE(LoopEnds());
    zz::sim::State().onReleaseCheck = nullptr;
    close(rival);
    EXPECT_TRUE(SameAttributes(ConsoleAttributes(), m_cooked)) << "the saved attributes are not back";
}

TEST_F(ChannelTest, ConsoleInputIsRawWhileTheLoopRuns) {
    StartChannel();
    // Exactly the raw-input flags are cleared; output and control modes,
    // speeds and control characters stay as the console had them.
    struct termios raw = m_cooked;
    raw.c_lflag &= ~zz::test::kRawClearsLocal;
    raw.c_iflag &= ~zz::test::kRawClearsInput;
    EXPECT_TRUE(SameAttributes(ConsoleAttributes(), raw));
    // Bytes arrive one read at a time, CR unchanged and not echoed by the
    // terminal.
    ClearReceived();
    Send("at+wtest=30,1\r");
    ASSERT_TRUE(WaitFor("======== FLUSH COMMAND 30 RESULT 0")) << Received();
    // What the PC sees first is the loop's echo of the CR, not the
    // terminal's echo of the line.
    EXPECT_EQ(Received().find("\rInput command : at+wtest=30,1"), 0u) << Received();
}

TEST_F(ChannelTest, FactoryFrameSplitAfterA03ByteIsNotCutShort) {
    // Command code 0x03 right after the length byte: a read ending there
    // must neither stop the channel nor end the frame.
    StartChannel();
    ClearReceived();
    Send(Bytes({0xEE, 0x05, 0x03}));
    // The report of the first read: the frame goes on.
    ASSERT_TRUE(WaitFor("- 0xEE, len=3, u8CmdLen=6, AutoCmdLen=3\n")) << Received();
    Send(Bytes({0x00, 0x00, 0xF8}));
    ASSERT_TRUE(WaitFor("~~ This command is belong to FACTORY\n")) << Received();
    EXPECT_EQ(Received().find("END----------"), std::string::npos);
    EXPECT_NE(Received().find(Bytes({0xFF, 0x02, 0x04, 0xFB, 0xFF})), std::string::npos);
    EXPECT_GE(JournalIndex("SystemCmd dmesg -n1"), 0);
}

TEST_F(ChannelTest, FrameStartByteAloneIsReportedAndWaitsForTheRest) {
    // The length byte has not arrived yet: the report shows the expected
    // length as the zero-filled buffer gives it, and the frame goes on.
    StartChannel();
    Send(Bytes({0xEE}));
    ASSERT_TRUE(WaitFor("- 0xEE, len=1, u8CmdLen=1, AutoCmdLen=1\n")) << Received();
    Send(Bytes({0x05, 0x03, 0x00, 0x00, 0xF8}));
    ASSERT_TRUE(WaitFor("\n~~ Received Cmd= \nEE 05 03 00 00 F8 \n\n")) << Received();
    EXPECT_TRUE(WaitFor(Bytes({0xFF, 0x02, 0x04, 0xFB, 0xFF}))) << Received();
    // The frame was taken only once the second read completed it.
    size_t second = Received().find("- 0xEE, len=6, u8CmdLen=6, AutoCmdLen=3\n");
    ASSERT_NE(second, std::string::npos) << Received();
    EXPECT_GT(Received().find("~~ Received Cmd="), second) << Received();
}

TEST_F(ChannelTest, BadFrameChecksumRestoresTheConsoleLogWithoutAcknowledge) {
    StartChannel();
    Send(Bytes({0xEE, 0x05, 0x03, 0x00, 0x00, 0xF7}));
    ASSERT_TRUE(WaitFor("~~ CheckSum Fail. \n")) << Received();
    ASSERT_TRUE(Settle()) << Received();
    EXPECT_EQ(Received().find(Bytes({0xFF, 0x02, 0x04, 0xFB, 0xFF})), std::string::npos);
    int quiet = JournalIndex("SystemCmd dmesg -n1");
    ASSERT_GE(quiet, 0);
    EXPECT_GT(JournalIndex("SystemCmd dmesg -n4", quiet), quiet);
    EXPECT_GT(JournalIndex("SystemCmd echo 0 > /sys/class/misc/ringlog/log_stop_serial", quiet), quiet);
}

TEST_F(ChannelTest, FullBufferWithoutTerminatorIsDiscardedAndCollectingGoesOn) {
    StartChannel();
    // The tail after the discarded part ends with the next CR as an unknown line.
    ClearReceived();
    Send(std::string(1100, 'x'));
    ASSERT_TRUE(WaitFor("bytes discarded\n")) << Received();
    Send("\r");
    // The echo of the read that ended the unknown line.
    ASSERT_TRUE(WaitFor("\r")) << Received();
    Send("at+wtest=30,1\r");
    ASSERT_TRUE(WaitFor("======== FLUSH COMMAND 30 RESULT 0")) << Received();
    EXPECT_NE(Received().find("receive buffer full without a terminator"), std::string::npos);
}

TEST_F(ChannelTest, AutotestFlagSwitchesSleepTimersOff) {
    StartChannel();
    EXPECT_EQ(JournalWith("SetNoActionSleep 0 0").size(), 1u);
    std::vector<std::string> sleeps = JournalWith("SetAutoSleepState ");
    ASSERT_EQ(sleeps.size(), 42u);
    EXPECT_EQ(sleeps.front(), "SetAutoSleepState 0 0 0");
    EXPECT_EQ(sleeps.back(), "SetAutoSleepState 0 41 0");
}

TEST_F(ChannelTest, NoAutotestFlagLeavesSleepTimersAlone) {
    WriteSandboxFile("/proc/cmdline", "console=ttyS0 autotest=false\n");
    StartChannel();
    EXPECT_TRUE(JournalWith("SetNoActionSleep").empty());
    EXPECT_TRUE(JournalWith("SetAutoSleepState").empty());
}

TEST_F(ChannelTest, SecondStartOnlyReports) {
    StartChannel();
    AT_CmdManager::GetInstance()->Start();
    EXPECT_TRUE(WaitFor("~~ [AT_CmdManager::Already Start] \n")) << Received();
    EXPECT_EQ(JournalWith("SetATCmdStatus").size(), 1u);
}

}  // namespace
