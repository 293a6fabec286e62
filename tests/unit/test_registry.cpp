// The suite registry: what it holds after construction and set-up, how it
// replaces and deletes suites, and what an unserved command type gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AT_TestSuiteManager.h"
#include "ConsoleFixture.h"
#include "TestSuite_FactoryMode_Cmd.h"

namespace {

// Records the commands it receives and, on destruction, its own type.
class RecordingSuite : public TestSuite {
public:
    // The vector is borrowed, not owned. The destructor writes through the pointer, so the list
    // has to outlive the suite; the test below therefore releases the registry while its list is
    // still in scope.
    RecordingSuite(int type, std::vector<int>* pDeleted) : m_type(type), m_pDeleted(pDeleted) {}
    bool ProcessATCommand(AT_CMD cmd) override {
        m_received.push_back(cmd);
        return true;
    }
    // The number recorded is the one given to the constructor, not the key the suite is registered
    // under. A suite made with 140 but stored under key 40 can thus be told from the 40 it
    // replaces.
    ~RecordingSuite() override { m_pDeleted->push_back(m_type); }
    int m_type;
    std::vector<int>* m_pDeleted;
    std::vector<AT_CMD> m_received;
};

// The empty braces set all parameters to zero, and a later test relies on that when it expects the
// parameters it did not fill to arrive as 0.
AT_CMD Command(int type, int subtype) {
    AT_CMD cmd = {};
    cmd.eCmdType = static_cast<EN_AUTO_TEST_CMD_TYPE>(type);
    cmd.s32SubType = subtype;
    return cmd;
}

EN_AUTO_TEST_CMD_TYPE Type(int value) { return static_cast<EN_AUTO_TEST_CMD_TYPE>(value); }

class RegistryTest : public zz::test::SandboxTest {
protected:
    // The order matters: the sandbox is set up first, then a registry left by an earlier test is
    // released, then a new one is created. Without the release, suites registered by another test
    // would still be counted here.
    void SetUp() override {
        SandboxTest::SetUp();
        AT_TestSuiteManager::ReleaseInstance();
        m_pRegistry = AT_TestSuiteManager::GetInstance();
    }
    AT_TestSuiteManager* m_pRegistry = nullptr;
};

TEST_F(RegistryTest, BeforeSetUpOnlyTheFactoryModeSuiteServes) {
    EXPECT_EQ(m_pRegistry->GetTestSuiteCount(), 1u);
    EXPECT_NE(
        dynamic_cast<TestSuite_FactoryMode_Cmd*>(m_pRegistry->GetTestSuite(E_AUTO_TEST_CMD_FACTORY_MODE)),
        nullptr);
    // Type 37 is answered by the one suite present, while type 17 is refused because no suite is
    // registered for it yet.
    EXPECT_TRUE(m_pRegistry->ProcessATCommand(Command(37, 5)));
    EXPECT_FALSE(m_pRegistry->ProcessATCommand(Command(17, 1)));
    EXPECT_EQ(m_pRegistry->GetTestSuite(E_AUTO_TEST_CMD_DIRECT), nullptr);
    EXPECT_EQ(m_pRegistry->GetTestSuiteCount(), 1u) << "a lookup never adds an entry";
}

TEST_F(RegistryTest, SetUpRegistersTheTwentySixTypesAndARerunReplacesThem) {
    // This pointer is kept for its address alone. Set-up replaces the suite and deletes it, so it
    // must not be dereferenced afterwards.
    TestSuite* pFirstFactory = m_pRegistry->GetTestSuite(E_AUTO_TEST_CMD_FACTORY_MODE);
    m_pRegistry->SetupAllTestSuite();
    std::vector<int> expected;
    // 15 to 39 gives 25 types and 43 is the last one, which makes the 26 counted below.
    for (int t = 15; t <= 39; ++t) expected.push_back(t);
    expected.push_back(43);
    std::vector<int> served;
    // The sweep runs past both ends of the served range, so a type registered by mistake shows up
    // as well as a missing one.
    for (int t = 0; t <= 50; ++t) {
        if (m_pRegistry->GetTestSuite(Type(t)) != nullptr) served.push_back(t);
    }
    EXPECT_EQ(served, expected);
    EXPECT_EQ(m_pRegistry->GetTestSuiteCount(), 26u);
    EXPECT_NE(m_pRegistry->GetTestSuite(E_AUTO_TEST_CMD_FACTORY_MODE), pFirstFactory);

    TestSuite* pDirect = m_pRegistry->GetTestSuite(E_AUTO_TEST_CMD_DIRECT);
    m_pRegistry->SetupAllTestSuite();
    EXPECT_EQ(m_pRegistry->GetTestSuiteCount(), 26u);
    EXPECT_NE(m_pRegistry->GetTestSuite(E_AUTO_TEST_CMD_DIRECT), pDirect);

    for (int t : {0, 14, 40, 41, 42, 44}) {
        EXPECT_FALSE(m_pRegistry->ProcessATCommand(Command(t, 1))) << "type " << t;
    }
    // These types were found registered above, so a false result here comes from the suite itself
    // and not from a missing entry.
    for (int t : {16, 25, 30, 31, 32, 33, 35, 36, 38}) {
        AT_CMD cmd = Command(t, 1);
        cmd.s64Param[0] = 7;
        EXPECT_FALSE(m_pRegistry->ProcessATCommand(cmd)) << "do-nothing type " << t;
    }
    EXPECT_EQ(m_pRegistry->GetTestSuiteCount(), 26u);
}

TEST_F(RegistryTest, ReplacingDeletesTheOldSuiteOnceAndReleaseDeletesInAscendingOrder) {
    std::vector<int> deleted;
    RecordingSuite* pFirst = new RecordingSuite(40, &deleted);
    EXPECT_TRUE(m_pRegistry->SetTestSuite(Type(40), pFirst));
    // The result tells whether the key was new, not whether the suite was stored: false still
    // means that the new suite took the place of the old.
    EXPECT_FALSE(m_pRegistry->SetTestSuite(Type(40), new RecordingSuite(140, &deleted)));
    EXPECT_EQ(deleted, std::vector<int>{40});

    // A null entry serves nothing and is replaced without a deletion.
    EXPECT_TRUE(m_pRegistry->SetTestSuite(Type(42), nullptr));
    EXPECT_FALSE(m_pRegistry->ProcessATCommand(Command(42, 0)));
    // The result is false although the old entry was null, because the key was already present.
    EXPECT_FALSE(m_pRegistry->SetTestSuite(Type(42), new RecordingSuite(42, &deleted)));
    EXPECT_EQ(deleted, std::vector<int>{40});

    EXPECT_TRUE(m_pRegistry->SetTestSuite(Type(20), new RecordingSuite(20, &deleted)));
    // Adding -3 last makes insertion order differ from key order, so the deletion order checked at
    // the end can come only from the keys.
    EXPECT_TRUE(m_pRegistry->SetTestSuite(Type(-3), new RecordingSuite(-3, &deleted)));

    AT_CMD cmd = Command(40, 9);
    cmd.s64Param[0] = 1;
    cmd.s64Param[1] = 2;
    cmd.s64Param[2] = -3;
    // The serving suite is looked up again because pFirst was deleted when it was replaced.
    auto* pServing = static_cast<RecordingSuite*>(m_pRegistry->GetTestSuite(Type(40)));
    EXPECT_TRUE(m_pRegistry->ProcessATCommand(cmd));
    ASSERT_EQ(pServing->m_received.size(), 1u);
    EXPECT_EQ(pServing->m_received[0].s32SubType, 9);
    EXPECT_EQ(pServing->m_received[0].s64Param[2], -3);
    for (int i = 3; i < AT_CMD_PARAM_COUNT; ++i) EXPECT_EQ(pServing->m_received[0].s64Param[i], 0);

    deleted.clear();
    AT_TestSuiteManager::ReleaseInstance();
    // Types -3, 20, 40 (the replacement, 140) and 42, in that order.
    EXPECT_EQ(deleted, (std::vector<int>{-3, 20, 140, 42}));
    AT_TestSuiteManager::ReleaseInstance();  // no instance: nothing happens
    EXPECT_EQ(deleted.size(), 4u);
    EXPECT_EQ(AT_TestSuiteManager::GetInstance()->GetTestSuiteCount(), 1u);
}

}  // namespace
