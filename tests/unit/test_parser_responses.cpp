// The AT parser, the log-control commands and the answer formats, called
// directly on the manager.
#include <gtest/gtest.h>
#include <string.h>

#include "AT_CmdManager.h"
#include "Capture.h"
#include "ConsoleFixture.h"

using zz::test::Bytes;
using zz::test::CaptureConsoleOut;
using zz::test::CaptureStderr;
using zz::test::JournalWith;

namespace {

// Gives each test the manager in a fresh sandbox and calls its methods directly. The command
// buffer and its byte count are static members, so SetLine has to run before a parser is called.
class ManagerTest : public zz::test::SandboxTest {
protected:
    void SetUp() override {
        // The sandbox is set up first, so that the manager is obtained inside it.
        SandboxTest::SetUp();
        m = AT_CmdManager::GetInstance();
    }
    // Places a line in the command buffer as the receive loop does.
    void SetLine(const std::string& line) {
        // The buffer is shared by all lines and memcpy adds no NUL, so it is reset before each
        // copy.
        m->CmdBufferReset();
        memcpy(AT_CmdManager::m_CmdLine, line.data(), line.size());
        // The count is a single byte and wraps: a line of 300 bytes would be announced as 44.
        AT_CmdManager::m_ReceivedBytes = static_cast<U8>(line.size() % 256);
    }
    int Parse(const std::string& line, AT_CMD* pCmd) {
        SetLine(line);
        // Parameters the parser leaves alone then read as 0, which the comparison of the unused
        // slots relies on.
        memset(pCmd, 0, sizeof *pCmd);
        int result = 0;
        // The echoed line is captured only to keep it out of the test output; its text is dropped
        // here and has a test of its own.
        CaptureStderr([&] { result = m->CmdParser(pCmd, AT_CmdManager::m_ReceivedBytes); });
        return result;
    }
    // What the parser has put into the log buffer and not yet flushed, taken by the recorded
    // length.
    std::string PendingLog() const { return std::string(m->m_LogBuf, m->m_u32LogLen); }
    AT_CmdManager* m = nullptr;
};

struct ParseCase {
    const char* line;
    int result;
    // The type, subtype and params are compared only where result is 1.
    int type;
    int subtype;
    std::vector<int64_t> params;
    const char* pending;
};

// Empty fields are skipped, so ",,20,,3,,9" reads as 20, 3, 9. A -1 is accepted as the type but
// ends the parameters: "5,-1,7" leaves just 5. With blanks after the commas the type and subtype
// are still read, but the parameter 4 is not. The prefix has to be in lower case. A line that has
// the prefix but lacks a subtype fails with the opening marker already pending.
TEST_F(ManagerTest, AtParserFillsTheRecord) {
    const std::vector<ParseCase> cases = {
        {"at+wtest=20,3,100,2\r", 1, 20, 3, {100, 2}, "\n*KS*\n"},
        {"at+wtest=20,3\r", 1, 20, 3, {}, "\n*KS*\n"},
        {"at+wtest=20,3,5,-1,7\r", 1, 20, 3, {5}, "\n*KS*\n"},
        {"at+wtest=-1,2\r", 1, -1, 2, {}, "\n*KS*\n"},
        {"at+wtest= 20, 3, 4\r", 1, 20, 3, {}, "\n*KS*\n"},
        {"at+wtest=,,20,,3,,9\r", 1, 20, 3, {9}, "\n*KS*\n"},
        {"at+wtest=1,2,9223372036854775807\r", 1, 1, 2, {INT64_MAX}, "\n*KS*\n"},
        {"at+wtest=\r", 0, 0, 0, {}, "\n*KS*\n"},
        {"at+wtest=,,,", 0, 0, 0, {}, "\n*KS*\nKER\n%KS%\n"},
        {"at+wtest=20\r", 0, 20 * 0, 0, {}, "\n*KS*\n"},
        {"AT+WTEST=20,3\r", 0, 0, 0, {}, ""},
        {"hello\r", 0, 0, 0, {}, ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.line);
        // The manager lives on through the loop, so text left by the previous case would otherwise
        // show up in this one's pending log.
        m->m_u32LogLen = 0;
        memset(m->m_LogBuf, 0, sizeof m->m_LogBuf);
        AT_CMD cmd;
        EXPECT_EQ(Parse(c.line, &cmd), c.result);
        EXPECT_EQ(PendingLog(), c.pending);
        if (c.result != 1) continue;
        EXPECT_EQ(cmd.eCmdType, c.type);
        EXPECT_EQ(cmd.s32SubType, c.subtype);
        // Every slot is checked, and those beyond the listed values must have stayed 0.
        for (size_t i = 0; i < AT_CMD_PARAM_COUNT; ++i) {
            EXPECT_EQ(cmd.s64Param[i], i < c.params.size() ? c.params[i] : 0) << "param " << i;
        }
    }
}

// Each value is its position plus one, so a skipped or shifted slot would show. The surplus values
// are dropped without failing the parse.
TEST_F(ManagerTest, AtParserKeepsOnlySixteenParameters) {
    std::string line = "at+wtest=1,2";
    for (int i = 1; i <= 18; ++i) line += "," + std::to_string(i);
    AT_CMD cmd;
    ASSERT_EQ(Parse(line + "\r", &cmd), 1);
    for (int i = 0; i < AT_CMD_PARAM_COUNT; ++i) EXPECT_EQ(cmd.s64Param[i], i + 1);
}

TEST_F(ManagerTest, AtParserEchoesTheLineWithoutItsTerminator) {
    SetLine("at+wtest=20,3\r");
    AT_CMD cmd;
    memset(&cmd, 0, sizeof cmd);
    // Calls the parser directly, because Parse throws the captured text away.
    std::string err = CaptureStderr([&] { m->CmdParser(&cmd, AT_CmdManager::m_ReceivedBytes); });
    EXPECT_EQ(err, "Input command : at+wtest=20,3\n");
}

struct LogControlCase {
    const char* line;
    int result;
    const char* stderrText;
    std::vector<std::string> commands;
};

// Levels 1, 3 and 4 are written to the ring log, while 0 and 5 are reported but refused without a
// command. Both targets write 0 to log_stop_write and differ in log_stop_serial, 0 for tty and 1
// for ram. The carriage return stays in the printed target, and a longer word that merely starts
// with tty is refused.
TEST_F(ManagerTest, LogControlCommands) {
    const std::string ring = " > /sys/class/misc/ringlog/";
    const std::vector<LogControlCase> cases = {
        {"loglevel 3\r", 1, "Log level = 3\n", {"SystemCmd echo 3" + ring + "log_level_write"}},
        {"loglevel 1\r", 1, "Log level = 1\n", {"SystemCmd echo 1" + ring + "log_level_write"}},
        {"loglevel 0\r", 0, "Log level = 0\n", {}},
        {"loglevel 5\r", 0, "Log level = 5\n", {}},
        {"loglevel\r", 0, "Unknown log level!!!\n", {}},
        {"loglevelx   4\r", 1, "Log level = 4\n", {"SystemCmd echo 4" + ring + "log_level_write"}},
        {"logtarget tty\r",
         1,
         "Log target : [tty\r]\nlog target change to tty!!!\n",
         {"SystemCmd echo 0" + ring + "log_stop_write", "SystemCmd echo 0" + ring + "log_stop_serial"}},
        {"logtarget ram\r",
         1,
         "Log target : [ram\r]\nlog target change to ram!!!\n",
         {"SystemCmd echo 0" + ring + "log_stop_write", "SystemCmd echo 1" + ring + "log_stop_serial"}},
        {"logtarget tty ram\r", 0, "Log target : [tty]\nUnknown log target!!!\n", {}},
        {"logtarget ttyttyttyt\r", 0, "Log target : [ttyttyttyt\r]\nUnknown log target!!!\n", {}},
        {"logtarget\r", 0, "Log target : []\nUnknown log target!!!\n", {}},
    };
    for (const LogControlCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Without this the commands of earlier cases would be counted for this line too.
        zz::sim::ClearJournal();
        SetLine(c.line);
        ASSERT_TRUE(m->IsLogControlCmd());
        // A value no case expects, so a result that was never set cannot pass.
        int result = -1;
        std::string err =
            CaptureStderr([&] { result = m->LogControlCmdParser(AT_CmdManager::m_CmdLine, 0); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(err, c.stderrText);
        EXPECT_EQ(JournalWith("SystemCmd"), c.commands);
    }
}

TEST_F(ManagerTest, FlushLogSendsTheBlockWithItsChecksumLine) {
    // An empty log still sends a block: a line feed and a checksum of zero.
    EXPECT_EQ(CaptureStderr([&] { m->FlushLog(); }), "\n0x0\n");
    m->WriteLog("ab\r\n", false);
    EXPECT_EQ(CaptureStderr([&] { m->FlushLog(); }), "\nab\r\n0xc3\n");
    // The flush has to empty the log, or the next block would repeat this text.
    EXPECT_EQ(m->m_u32LogLen, 0u);
    EXPECT_EQ(m->m_LogBuf[0], 0);
}

// The log holds at most one byte less than the buffer size. From two bytes short of it, "b" still
// fits without a warning. "c" is refused, leaves the length as it was and prints the warning three
// times.
TEST_F(ManagerTest, WriteLogRefusesTextThatWouldFillTheBuffer) {
    std::string almost(AT_LOG_BUF_SIZE - 2, 'a');
    m->WriteLog(almost.c_str(), false);
    std::string err = CaptureStderr([&] { m->WriteLog("b", false); });
    EXPECT_EQ(m->m_u32LogLen, AT_LOG_BUF_SIZE - 1u);
    EXPECT_EQ(err, "");
    err = CaptureStderr([&] { m->WriteLog("c", false); });
    EXPECT_EQ(m->m_u32LogLen, AT_LOG_BUF_SIZE - 1u);
    const std::string warn = "Warring : AutoTest Buffer Overflow\n";
    EXPECT_EQ(err, warn + warn + warn);
}

// The formatted text is 401 characters long; the first 255 come out, and the closing exclamation
// mark is lost with the rest.
TEST_F(ManagerTest, LogCutsTextLongerThanItsBuffer) {
    std::string longText(400, 'z');
    std::string err = CaptureStderr([&] { m->Log("%s!", longText.c_str()); });
    EXPECT_EQ(err, std::string(255, 'z'));
}

struct FrameCase {
    std::string text;
    int status;
    std::string frame;
};

// A single trailing line feed is dropped, so "A\n\n" keeps one. For "OK" the length is 2 + 4 = 06,
// F9 is its complement, and 01 + 06 + F9 + 4F + 4B = 0x19A makes the check byte 66.
TEST_F(ManagerTest, ResponseUartFrames) {
    const std::vector<FrameCase> cases = {
        {"OK\n", 1, Bytes({0xFF, 0x01, 0x06, 0xF9, 0x4F, 0x4B, 0x66})},
        {"", 1, Bytes({0xFF, 0x01, 0x04, 0xFB, 0x00})},
        {"Walmart OK", 1,
         Bytes({0xFF, 0x01, 0x0E, 0xF1, 0x57, 0x61, 0x6C, 0x6D, 0x61, 0x72, 0x74, 0x20, 0x4F, 0x4B, 0x6E})},
        {"A\n\n", 0, Bytes({0xFF, 0x00, 0x06, 0xF9, 0x41, 0x0A, 0xB6})},
    };
    for (const FrameCase& c : cases) {
        // A copy, because the method takes a writable buffer and the case is const.
        std::string text = c.text;
        zz::sim::ClearJournal();
        std::string out =
            CaptureConsoleOut([&] { m->ResponseUART(&text[0], static_cast<UART_Status>(c.status)); });
        EXPECT_EQ(out, c.frame) << c.text;
        EXPECT_EQ(JournalWith("SystemCmd"),
                  (std::vector<std::string>{"SystemCmd dmesg -n4",
                                            "SystemCmd echo 0 > /sys/class/misc/ringlog/log_stop_serial"}));
    }
    // Each of the four answers takes one second of the simulated clock, so the test itself does
    // not wait.
    EXPECT_EQ(zz::sim::VirtualMicros(), 4u * 1000000u);
}

// Every frame of a split answer must carry a truthful length and a check
// byte that makes the bytes after the start add up to zero.
TEST_F(ManagerTest, ResponseUartSplitsLongTextsIntoWellFormedFrames) {
    std::string text;
    // The alphabet repeats every 26 letters, so a piece lost or swapped between frames would
    // normally change the rebuilt text.
    for (int i = 0; i < 600; ++i) text.push_back(static_cast<char>('a' + i % 26));
    std::string out = CaptureConsoleOut([&] { m->ResponseUART(&text[0], UART_STATUS_DONE); });
    std::string rebuilt;
    size_t pos = 0;
    int frames = 0;
    while (pos < out.size()) {
        // An assertion that ends the test, since the walk finds the next frame through these bytes
        // and would go astray after a bad one.
        ASSERT_EQ(static_cast<unsigned char>(out[pos]), 0xFF);
        unsigned len = static_cast<unsigned char>(out[pos + 2]);
        ASSERT_EQ(static_cast<unsigned char>(out[pos + 3]), static_cast<unsigned char>(~len));
        unsigned char sum = 0;
        // The length covers everything after the start byte, so the check byte sits at pos + len
        // and the next frame begins one further on.
        for (size_t i = pos + 1; i <= pos + len; ++i) sum = static_cast<unsigned char>(sum + out[i]);
        EXPECT_EQ(sum, 0);
        // Four of the counted bytes are the status, the length, its complement and the check byte;
        // the rest is text.
        rebuilt += out.substr(pos + 4, len - 4);
        pos += len + 1;
        ++frames;
    }
    // A one-byte length leaves at most 255 - 4 = 251 text bytes for each frame, so 600 need three.
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(rebuilt, text);
    // The system is prepared once for the whole answer and not again for each frame.
    EXPECT_EQ(JournalWith("SystemCmd dmesg -n4").size(), 1u);
}

TEST_F(ManagerTest, WaitForExecutionPollsEveryHalfSecondUntilDone) {
    zz::sim::State().executingResult = 0;
    int polls = 0;
    // The third poll reports completion, and three steps of half a second give 1.5, both as the
    // returned seconds and on the simulated clock.
    zz::sim::State().scripted["GetUARTExecutingResult"] = [&] { return ++polls == 3 ? 1 : 0; };
    EXPECT_FLOAT_EQ(m->WaitForExecution(), 1.5f);
    EXPECT_EQ(zz::sim::VirtualMicros(), 1500000u);
}

TEST_F(ManagerTest, WaitForExecutionEndsOnReleaseRequest) {
    int polls = 0;
    zz::sim::State().scripted["GetUARTExecutingResult"] = [&] {
        // Raised from inside the poll, because the wait holds the test's own thread. The tenth
        // poll still answers 0, so the flag alone ends the wait, in the same round: 10 * 0.5 = 5
        // seconds.
        if (++polls == 10) zz::sim::ReleaseFlag() = 1;
        return 0;
    };
    EXPECT_FLOAT_EQ(m->WaitForExecution(), 5.0f);
}

TEST_F(ManagerTest, ConstructionClearsTheImageAndTellsTheMiddleware) {
    // SetUp has already created the instance, so it is released first; otherwise GetInstance would
    // construct nothing.
    AT_CmdManager::ReleaseInstance();
    // Leftover values, so that the zeros expected below can only come from the construction.
    btDataBin[10] = 7;
    u16DataBinLen = 3;
    // Cleared after the release, so the journal holds the entries of the construction alone.
    zz::sim::ClearJournal();
    m = AT_CmdManager::GetInstance();
    EXPECT_EQ(u16DataBinLen, 0);
    EXPECT_EQ(btDataBin[10], 0);
    EXPECT_EQ(zz::sim::Journal(), std::vector<std::string>{"OpenAT_CMDFlag 1"});
    AT_CmdManager::ReleaseInstance();
    // A second release without an instance must be harmless. The fixture's pointer is stale from
    // here on.
    AT_CmdManager::ReleaseInstance();
    EXPECT_EQ(AT_CmdManager::m_instance, nullptr);
}

}  // namespace
