// The firmware subclasses AT_CmdManager in its own binary and overrides its
// virtual operations; the library's own code must reach those overrides
// through the virtual table, never call its own versions directly. Built
// against the shared library, so the exported interface is what is used.
// (Where each operation sits in the virtual table is checked by the ABI
// baseline, abi_baseline.py.)
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "AT_CmdManager.h"
#include "AT_TestSuiteManager.h"

namespace {

std::vector<std::string> g_calls;
std::promise<void> g_loopRan;

// Records the overridden operations the library calls.
class RecordingManager : public AT_CmdManager {
public:
    void WriteLog(const char* pText, bool bFlag) override {
        g_calls.push_back(std::string("WriteLog ") + pText + (bFlag ? " 1" : " 0"));
    }
    AT_TestSuiteManager* CreateTestSuiteManager() override {
        g_calls.push_back("CreateTestSuiteManager");
        return AT_TestSuiteManager::GetInstance();
    }
    void CmdReceiver() override {
        g_calls.push_back("CmdReceiver");
        g_loopRan.set_value();
    }
    ~RecordingManager() override { g_calls.push_back("~RecordingManager"); }
};

// An answer goes through the subclass's WriteLog, Start asks the subclass
// for the registry, the receive thread runs the subclass's loop on the
// instance GetInstance returns, and ReleaseInstance destroys it through the
// virtual destructor.
TEST(SubclassCalls, LibraryCallsReachTheOverrides) {
    g_calls.clear();
    g_loopRan = std::promise<void>();
    RecordingManager* pManager = new RecordingManager();
    AT_CmdManager::m_instance = pManager;
    pManager->ResponseATStatus(true);
    pManager->Start();
    // The thread must be done with the object before it is destroyed.
    g_loopRan.get_future().wait();
    AT_CmdManager::ReleaseInstance();
    AT_TestSuiteManager::ReleaseInstance();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"WriteLog KOK\n 0", "CreateTestSuiteManager", "CmdReceiver",
                                                 "~RecordingManager"}));
}

}  // namespace
