// The library as a host process sees it: the exported manager, registry and
// suite classes, reached through the public headers and the shared library.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "AT_CmdManager.h"
#include "AT_TestSuiteManager.h"
#include "TestSuite_Timer_Cmd.h"
#include "zz_oracle.h"

namespace {

// Runs fn with file descriptor 2 on a pipe; returns what was written there.
std::string CaptureFd2(const std::function<void()>& fn) {
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return "";
    }
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[1]);
    fn();
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    // Every write end is closed now: read to the end.
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    return out;
}

// A host's own timer suite, overriding one operation of the exported class.
class HostTimerSuite : public TestSuite_Timer_Cmd {
public:
    bool SetSleepModeInMinutes(unsigned long u32Minutes) override {
        m_u32Minutes = u32Minutes;
        return true;
    }
    unsigned long m_u32Minutes = 0;
};

TEST(PublicApi, LanguageNameReachesStandardErrorOnFlush) {
    AT_CmdManager* pManager = AT_CmdManager::GetInstance();
    ASSERT_NE(pManager, nullptr);
    EXPECT_EQ(AT_CmdManager::GetInstance(), pManager);
    // Whatever an earlier step left in the answer block goes out first.
    CaptureFd2([&] { pManager->FlushLog(); });

    pManager->DisplayLanguage(static_cast<MEMBER_LANGUAGE>(156));
    const std::string out = CaptureFd2([&] { pManager->FlushLog(); });
    // A newline, the block, and the sum of its bytes other than CR and LF.
    EXPECT_EQ(out, zz::oracle::Block("UKRAINIAN\n"));
    AT_CmdManager::ReleaseInstance();
}

TEST(PublicApi, HostRegistersTheTimerSuite) {
    AT_TestSuiteManager* pRegistry = AT_TestSuiteManager::GetInstance();
    ASSERT_NE(pRegistry, nullptr);
    const EN_AUTO_TEST_CMD_TYPE eType = static_cast<EN_AUTO_TEST_CMD_TYPE>(41);
    AT_CMD cmd = {};
    cmd.eCmdType = eType;
    cmd.s32SubType = 22;
    cmd.s64Param[0] = 30;

    TestSuite_Timer_Cmd* pTimer = new TestSuite_Timer_Cmd();
    EXPECT_TRUE(pRegistry->SetTestSuite(eType, pTimer));
    EXPECT_EQ(pRegistry->GetTestSuite(eType), pTimer);
    // The library's own timer operations are placeholders.
    EXPECT_FALSE(pRegistry->ProcessATCommand(cmd));

    // A host subclass replaces it; its override is what the command reaches.
    HostTimerSuite* pHost = new HostTimerSuite();
    EXPECT_FALSE(pRegistry->SetTestSuite(eType, pHost));
    EXPECT_NE(dynamic_cast<TestSuite_Timer_Cmd*>(pRegistry->GetTestSuite(eType)), nullptr);
    EXPECT_TRUE(pRegistry->ProcessATCommand(cmd));
    EXPECT_EQ(pHost->m_u32Minutes, 30u);
    AT_TestSuiteManager::ReleaseInstance();
}

}  // namespace
