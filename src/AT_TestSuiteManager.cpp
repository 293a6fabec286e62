/*
 * Routes each test command to the suite object registered for its type. A singleton, built on
 * first use, holds a map from command type to heap-allocated suite; the map owns the suites, so
 * replacing an entry or destroying the manager deletes them. The constructor registers the
 * factory-mode suite, and SetupAllTestSuite adds the others from a fixed table. A command whose
 * type has no suite yet is answered with false and has no other effect.
 */
#include "AT_TestSuiteManager.h"

#include "TestSuite_Audio_Cmd.h"
#include "TestSuite_CC_Cmd.h"
#include "TestSuite_CI_Cmd.h"
#include "TestSuite_Direct_Cmd.h"
#include "TestSuite_FactoryMode_Cmd.h"
#include "TestSuite_KeyShortPress_Cmd.h"
#include "TestSuite_MISC_Cmd.h"
#include "TestSuite_MM_Movie_Cmd.h"
#include "TestSuite_MM_Music_Cmd.h"
#include "TestSuite_MM_Photo_Cmd.h"
#include "TestSuite_NoOp_Cmd.h"
#include "TestSuite_ORV_Customer_Cmd.h"
#include "TestSuite_OSD_Dump_Cmd.h"
#include "TestSuite_PVR_Cmd.h"
#include "TestSuite_Picture_Cmd.h"
#include "TestSuite_SI_Cmd.h"
#include "TestSuite_Subtitle_Cmd.h"
#include "TestSuite_TTX_Cmd.h"

AT_TestSuiteManager* AT_TestSuiteManager::m_instance = nullptr;

namespace {

// Gives each suite constructor the same plain function signature, so the table below can store
// them as pointers and no suite is built until its row is used.
template <class Suite>
TestSuite* MakeSuite() {
    return new Suite();
}

// Every registered command type and the suite that serves it, in the order
// in which SetupAllTestSuite registers them.
struct SuiteRow {
    EN_AUTO_TEST_CMD_TYPE eType;
    TestSuite* (*pMake)();
};

const SuiteRow kSuiteRows[] = {
    {E_AUTO_TEST_CMD_KEY_SHORT_PRESS, MakeSuite<TestSuite_KeyShortPress_Cmd>},
    {E_AUTO_TEST_CMD_KEY_LONG_PRESS, MakeSuite<TestSuite_KeyLongPress_Cmd>},
    {E_AUTO_TEST_CMD_DIRECT, MakeSuite<TestSuite_Direct_Cmd>},
    {E_AUTO_TEST_CMD_SI, MakeSuite<TestSuite_SI_Cmd>},
    {E_AUTO_TEST_CMD_TTX, MakeSuite<TestSuite_TTX_Cmd>},
    {E_AUTO_TEST_CMD_AUDIO, MakeSuite<TestSuite_Audio_Cmd>},
    {E_AUTO_TEST_CMD_MISC, MakeSuite<TestSuite_MISC_Cmd>},
    {E_AUTO_TEST_CMD_SUBTITLE, MakeSuite<TestSuite_Subtitle_Cmd>},
    {E_AUTO_TEST_CMD_CI, MakeSuite<TestSuite_CI_Cmd>},
    {E_AUTO_TEST_CMD_OSD_DUMP, MakeSuite<TestSuite_OSD_Dump_Cmd>},
    {E_AUTO_TEST_CMD_EPG, MakeSuite<TestSuite_EPG_Cmd>},
    {E_AUTO_TEST_CMD_PVR, MakeSuite<TestSuite_PVR_Cmd>},
    {E_AUTO_TEST_CMD_MM_MOVIE, MakeSuite<TestSuite_MM_Movie_Cmd>},
    {E_AUTO_TEST_CMD_MM_MUSIC, MakeSuite<TestSuite_MM_Music_Cmd>},
    {E_AUTO_TEST_CMD_MM_PHOTO, MakeSuite<TestSuite_MM_Photo_Cmd>},
    {E_AUTO_TEST_CMD_APP, MakeSuite<TestSuite_APP_Cmd>},
    {E_AUTO_TEST_CMD_HBBTV, MakeSuite<TestSuite_HBBTV_Cmd>},
    {E_AUTO_TEST_CMD_OAD, MakeSuite<TestSuite_OAD_Cmd>},
    {E_AUTO_TEST_CMD_CLOCK, MakeSuite<TestSuite_Clock_Cmd>},
    {E_AUTO_TEST_CMD_CC, MakeSuite<TestSuite_CC_Cmd>},
    {E_AUTO_TEST_CMD_NETWORK, MakeSuite<TestSuite_Network_Cmd>},
    {E_AUTO_TEST_CMD_VIDEO, MakeSuite<TestSuite_Video_Cmd>},
    {E_AUTO_TEST_CMD_FACTORY_MODE, MakeSuite<TestSuite_FactoryMode_Cmd>},
    {E_AUTO_TEST_CMD_HSL_IFILE, MakeSuite<TestSuite_HSL_IFILE_Cmd>},
    {E_AUTO_TEST_CMD_ORV_CUSTOMER, MakeSuite<TestSuite_ORV_Customer_Cmd>},
    {E_AUTO_TEST_CMD_PICTURE, MakeSuite<TestSuite_Picture_Cmd>},
};

}  // namespace

AT_TestSuiteManager* AT_TestSuiteManager::GetInstance() {
    if (m_instance == nullptr) {
        m_instance = new AT_TestSuiteManager();
    }
    return m_instance;
}

// Deletes the suites along with the manager, so pointers from GetInstance or GetTestSuite dangle
// afterwards. Resetting m_instance makes a second call do nothing and lets the next GetInstance
// build a new manager, again with factory mode alone.
void AT_TestSuiteManager::ReleaseInstance() {
    if (m_instance != nullptr) {
        delete m_instance;
        m_instance = nullptr;
    }
}

AT_TestSuiteManager::AT_TestSuiteManager() {
    // Factory-mode commands are served even before SetupAllTestSuite runs.
    SetTestSuite(E_AUTO_TEST_CMD_FACTORY_MODE, new TestSuite_FactoryMode_Cmd());
}

AT_TestSuiteManager::~AT_TestSuiteManager() {
    for (auto& entry : m_TestSuiteMap) {
        if (entry.second != nullptr) {
            delete entry.second;
            entry.second = nullptr;
        }
    }
    m_TestSuiteMap.clear();
}

void AT_TestSuiteManager::SetupAllTestSuite() {
    // Factory mode already has a suite from the constructor, so its row replaces that one. A
    // second run replaces all the table's suites in the same way.
    for (const SuiteRow& row : kSuiteRows) {
        SetTestSuite(row.eType, row.pMake());
    }
}

// Takes ownership of pSuite. False means that an existing entry was replaced, not that the call
// failed. pSuite must not be the suite already registered for eType, because the old one is
// deleted before the new pointer is stored.
bool AT_TestSuiteManager::SetTestSuite(EN_AUTO_TEST_CMD_TYPE eType, TestSuite* pSuite) {
    auto it = m_TestSuiteMap.find(eType);
    if (it == m_TestSuiteMap.end()) {
        m_TestSuiteMap.emplace(eType, pSuite);
        return true;
    }
    if (it->second != nullptr) {
        delete it->second;
    }
    it->second = pSuite;
    return false;
}

TestSuite* AT_TestSuiteManager::GetTestSuite(EN_AUTO_TEST_CMD_TYPE eType) {
    auto it = m_TestSuiteMap.find(eType);
    return it == m_TestSuiteMap.end() ? nullptr : it->second;
}

bool AT_TestSuiteManager::ProcessATCommand(AT_CMD cmd) {
    TestSuite* pSuite = GetTestSuite(cmd.eCmdType);
    // Covers an unregistered type as well as one registered with a null suite; the caller cannot
    // tell this false from one returned by the suite.
    if (pSuite == nullptr) {
        return false;
    }
    return pSuite->ProcessATCommand(cmd);
}
