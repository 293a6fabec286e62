// Faults of the console and of the middleware's waits: the receive loop
// ends cleanly, the host can always release the channel, and an action
// the middleware never reports is never answered as done.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "AT_CmdManager.h"
#include "ConsoleFixture.h"
#include "console.h"
#include "test_faults_util.h"

using zz::faults::AnswersWithStatus;
using zz::faults::Eventually;
using zz::faults::kAckFrame;
using zz::faults::RequestFrame;
using zz::faults::ReturnsWithin;

namespace {

// Room for a loaded machine: a release that has not returned by then hangs.
const int kReleaseTimeoutMs = 15000;

// The host releases the manager; true when that returned (the receive
// thread had ended or ended on the request).
bool HostReleases() {
    zz::sim::ReleaseFlag() = 1;
    return ReturnsWithin([] { AT_CmdManager::ReleaseInstance(); }, kReleaseTimeoutMs);
}

// ---- The console cannot be opened ------------------------------------------

class ConsoleOpenFault : public zz::test::ConsoleTest {};

TEST_F(ConsoleOpenFault, LoopEndsWithoutAnswersAndAFreshStartWorks) {
    zz::sim::FailOpen("/dev/console");
    AT_CmdManager::GetInstance()->Start();
    ASSERT_TRUE(WaitFor("error open /dev/console\n")) << Received();
    // The thread has ended on its own: releasing does not wait for a request.
    EXPECT_TRUE(ReturnsWithin([] { AT_CmdManager::ReleaseInstance(); }, kReleaseTimeoutMs));
    // Whatever the thread wrote is on the terminal now.
    Drain(0);
    EXPECT_EQ(Received().find("KSTART"), std::string::npos) << "no start block without a console";
    EXPECT_EQ(Received().find("auto test loop start"), std::string::npos);

    // Once the console can be opened again, a new manager serves it.
    zz::sim::FailOpen("/dev/console", false);
    StartChannel();
    Send("at+wtest=30,1\r");
    EXPECT_TRUE(WaitFor(zz::test::Block("\n*KS*\nKER\n%KS%\n"))) << Received();
}

// ---- A read of the console fails -------------------------------------------

// Open descriptors of this process on the device at `path` (also once the
// device node is gone with the terminal).
int DescriptorsOn(const std::string& path) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (target == path || target == path + " (deleted)") ++count;
    }
    return count;
}

// The console terminal's other end goes away (the PC's cable is pulled):
// reads fail. Standard error goes to a file, as the terminal is gone.
class ConsoleReadFault : public zz::test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        ASSERT_TRUE(zz::sim::OpenBinaryPty(&m_pty));
        zz::test::CookConsole(m_pty.slave);
        ASSERT_TRUE(zz::sim::LinkConsole(m_pty.slaveName));
        m_errPath = m_root + "/stderr.txt";
        fflush(stderr);
        m_savedStderr = dup(STDERR_FILENO);
        FILE* pErr = fopen(m_errPath.c_str(), "w");
        ASSERT_NE(pErr, nullptr);
        dup2(fileno(pErr), STDERR_FILENO);
        fclose(pErr);
    }
    void TearDown() override {
        zz::sim::ReleaseFlag() = 1;
        AT_CmdManager::ReleaseInstance();
        fflush(stderr);
        dup2(m_savedStderr, STDERR_FILENO);
        close(m_savedStderr);
        zz::sim::ClosePty(&m_pty);
        SandboxTest::TearDown();
    }
    std::string Err() {
        fflush(stderr);
        std::ifstream in(m_errPath);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    zz::sim::Pty m_pty;
    std::string m_errPath;
    int m_savedStderr = -1;
};

TEST_F(ConsoleReadFault, LoopEndsWithTheReadFailureLineAndTheHostCanRelease) {
    AT_CmdManager::GetInstance()->Start();
    ASSERT_TRUE(Eventually(
        [this] { return Err().find("######auto test loop start##########\n") != std::string::npos; }));
    close(m_pty.master);
    m_pty.master = -1;
    ASSERT_TRUE(Eventually([this] {
        return Err().find("AUTO TEST READ FAIL.........Break\n") != std::string::npos;
    })) << Err();
    EXPECT_TRUE(ReturnsWithin([] { AT_CmdManager::ReleaseInstance(); }, kReleaseTimeoutMs));
    // Nothing was taken for a command.
    EXPECT_EQ(Err().find("FLUSH COMMAND"), std::string::npos);
    // A hung-up terminal has no attributes to read back; the loop's
    // descriptor and output stream on it are closed.
    EXPECT_EQ(g_pConsoleOut, nullptr);
    EXPECT_EQ(DescriptorsOn(m_pty.slaveName), 1) << "only the test's own descriptor is left";
}

// ---- The middleware never reports an executing result ----------------------

class NeverReported : public zz::test::SandboxTest {};

TEST_F(NeverReported, WaitForExecutionKeepsWaitingUntilReleaseIsRequested) {
    zz::sim::State().executingResult = 0;
    AT_CmdManager* pManager = AT_CmdManager::GetInstance();
    std::atomic<bool> returned{false};
    std::atomic<float> elapsed{0.0f};
    std::thread waiter([&] {
        elapsed = pManager->WaitForExecution();
        returned = true;
    });
    // An hour of virtual time: the wait does not give up on its own. Its
    // polls cost real time (tens of thousands of them), a lot of it under a
    // sanitizer on a busy machine: up to 50 s are given.
    const uint64_t kHourUs = 3600ull * 1000000ull;
    bool waitedLong = Eventually([] { return zz::sim::VirtualMicros() >= kHourUs; }, 50000);
    EXPECT_TRUE(waitedLong);
    EXPECT_FALSE(returned.load());
    zz::sim::ReleaseFlag() = 1;
    bool ended = Eventually([&] { return returned.load(); }, kReleaseTimeoutMs);
    EXPECT_TRUE(ended);
    if (!ended) {
        waiter.detach();
        return;
    }
    waiter.join();
    EXPECT_GE(elapsed.load(), 3600.0f);
}

// A factory command whose action is never reported: acknowledged, then
// waiting, and once the host requests the release the thread ends and no
// answer frame says "done".
struct WaitingCommand {
    const char* name;
    int cmd, idx, value;
    // Journal line that shows the command has started waiting.
    const char* waitLine;
};

const WaitingCommand kWaitingCommands[] = {
    {"ContinentalShipout", 0x01, 0x05, 0x00, "GetUARTExecutingResult 0"},
    {"UsaShipout", 0x01, 0x05, 0x05, "GetUARTExecutingResult 0"},
    {"InternalPattern9Point", 0x28, 0x10, 0x00, "GetUARTExecutingResult 0"},
    {"VgaEdid", 0x43, 0x06, 0x00, "GetUARTExecutingResult 0"},
    {"PolarizationH", 0x45, 0x00, 0x00, "GetUARTExecutingResult 0"},
    {"InputAntenna", 0xF0, 0x13, 0x00, "GetUARTExecutingResult 0"},
    {"AtvManualTuning", 0x64, 0x00, 0x00, "GetATVManualTuneFinishChannel"},
    {"VersionSelfCheck", 0x80, 0x00, 0x00, "GetManagerInformation"},
};

void PrintTo(const WaitingCommand& c, std::ostream* pOut) { *pOut << c.name; }

class WaitNeverReported : public zz::test::ConsoleTest,
                          public ::testing::WithParamInterface<WaitingCommand> {};

TEST_P(WaitNeverReported, ReleaseEndsTheWaitWithoutADoneAnswer) {
    const WaitingCommand& c = GetParam();
    zz::sim::SimState& s = zz::sim::State();
    s.executingResultAfterAction = 0;
    s.scripted["GetATVManualTuneFinishChannel"] = [] { return 0; };
    s.atCmdInfoValue = 0;
    StartChannel();
    ClearReceived();
    Send(RequestFrame(c.cmd, c.idx, {c.value}));
    ASSERT_TRUE(WaitFor(kAckFrame)) << Received();
    size_t afterAck = Received().find(kAckFrame) + kAckFrame.size();
    // Still waiting after many polls, that is after a long virtual time;
    // its polls cost real time, a lot of it under a sanitizer on a busy
    // machine.
    const uint64_t kMinuteUs = 60ull * 1000000ull;
    ASSERT_TRUE(Eventually(
        [&] { return !zz::test::JournalWith(c.waitLine).empty() && zz::sim::VirtualMicros() > kMinuteUs; },
        50000))
        << "the command does not wait";
    Drain(20);
    EXPECT_TRUE(AnswersWithStatus(Received(), 1, afterAck).empty())
        << "answered before the middleware reported";

    ASSERT_TRUE(HostReleases()) << "the receive thread did not end on the release request";
    m_started = false;
    Drain(50);
    std::vector<std::string> done = AnswersWithStatus(Received(), 1, afterAck);
    EXPECT_TRUE(done.empty()) << "answered as done although the middleware never reported: " << done.front();
}

INSTANTIATE_TEST_SUITE_P(Faults, WaitNeverReported, ::testing::ValuesIn(kWaitingCommands),
                         [](const ::testing::TestParamInfo<WaitingCommand>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
