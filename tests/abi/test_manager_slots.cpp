// The manager's virtual operations occupy their fixed slots: each slot of
// the virtual table, called through the base class, reaches the operation
// declared for it. A recording subclass sees which operation ran. Built
// against the shared library, so the exported interface is what is used.
#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>

#include <future>
#include <new>
#include <string>
#include <vector>

#include "AT_CmdManager.h"

namespace {

std::vector<std::string> g_calls;

class RecordingManager : public AT_CmdManager {
public:
    void WriteLog(const char* pText, bool bFlag) override {
        g_calls.push_back(std::string("WriteLog ") + pText + (bFlag ? " 1" : " 0"));
    }
    void FlushLog() override { g_calls.push_back("FlushLog"); }
    void Log(const char* pFormat, ...) override {
        char text[64];
        va_list args;
        va_start(args, pFormat);
        vsnprintf(text, sizeof text, pFormat, args);
        va_end(args);
        g_calls.push_back(std::string("Log ") + text);
    }
    void DisplayCountry(MEMBER_COUNTRY eCountry) override {
        g_calls.push_back("DisplayCountry " + std::to_string(eCountry));
    }
    void DisplayLanguage(MEMBER_LANGUAGE eLanguage) override {
        g_calls.push_back("DisplayLanguage " + std::to_string(eLanguage));
    }
    BOOL SendIRKey(U8 u8KeyCode, U8 u8Second) override {
        g_calls.push_back("SendIRKey " + std::to_string(u8KeyCode) + " " + std::to_string(u8Second));
        return 7;
    }
    ~RecordingManager() override { g_calls.push_back("~RecordingManager"); }
    AT_TestSuiteManager* CreateTestSuiteManager() override {
        g_calls.push_back("CreateTestSuiteManager");
        return nullptr;
    }
    void CmdReceiver() override { g_calls.push_back("CmdReceiver"); }
};

// The virtual table as the Itanium C++ ABI (x86-64 and ARM alike) lays it
// out: the object starts with a pointer to the first slot.
void* Slot(AT_CmdManager* pManager, int index) { return (*reinterpret_cast<void***>(pManager))[index]; }

template <typename Fn>
Fn SlotAs(AT_CmdManager* pManager, int index) {
    return reinterpret_cast<Fn>(Slot(pManager, index));
}

struct SlotCase {
    int index;
    const char* expected;
    void (*call)(AT_CmdManager* pManager, int index);
};

// One row per operation, in declared order; the destructor's two entries
// (slots 6 and 7) are checked below.
const SlotCase kSlots[] = {
    {0, "WriteLog text 1",
     [](AT_CmdManager* p, int i) {
         SlotAs<void (*)(AT_CmdManager*, const char*, bool)>(p, i)(p, "text", true);
     }},
    {1, "FlushLog", [](AT_CmdManager* p, int i) { SlotAs<void (*)(AT_CmdManager*)>(p, i)(p); }},
    {2, "Log 42-x",
     [](AT_CmdManager* p, int i) {
         SlotAs<void (*)(AT_CmdManager*, const char*, ...)>(p, i)(p, "%d-%s", 42, "x");
     }},
    {3, "DisplayCountry 17",
     [](AT_CmdManager* p, int i) {
         SlotAs<void (*)(AT_CmdManager*, MEMBER_COUNTRY)>(p, i)(p, static_cast<MEMBER_COUNTRY>(17));
     }},
    {4, "DisplayLanguage 301",
     [](AT_CmdManager* p, int i) {
         SlotAs<void (*)(AT_CmdManager*, MEMBER_LANGUAGE)>(p, i)(p, static_cast<MEMBER_LANGUAGE>(301));
     }},
    {5, "SendIRKey 200 3",
     [](AT_CmdManager* p, int i) {
         EXPECT_EQ(SlotAs<BOOL (*)(AT_CmdManager*, U8, U8)>(p, i)(p, 200, 3), 7);
     }},
    {8, "CreateTestSuiteManager",
     [](AT_CmdManager* p, int i) {
         EXPECT_EQ(SlotAs<AT_TestSuiteManager* (*)(AT_CmdManager*)>(p, i)(p), nullptr);
     }},
    {9, "CmdReceiver", [](AT_CmdManager* p, int i) { SlotAs<void (*)(AT_CmdManager*)>(p, i)(p); }},
};

class ManagerSlotsTest : public ::testing::Test {
protected:
    void SetUp() override { g_calls.clear(); }
};

TEST_F(ManagerSlotsTest, EachSlotReachesItsDeclaredOperation) {
    RecordingManager manager;
    AT_CmdManager* pBase = &manager;
    for (const SlotCase& slot : kSlots) {
        g_calls.clear();
        slot.call(pBase, slot.index);
        EXPECT_EQ(g_calls, std::vector<std::string>{slot.expected}) << "slot " << slot.index;
    }
    g_calls.clear();
}

TEST_F(ManagerSlotsTest, SlotSixDestroysWithoutFreeing) {
    alignas(RecordingManager) static unsigned char storage[sizeof(RecordingManager)];
    AT_CmdManager* pBase = new (storage) RecordingManager();
    SlotAs<void (*)(AT_CmdManager*)>(pBase, 6)(pBase);
    EXPECT_EQ(g_calls, std::vector<std::string>{"~RecordingManager"});
}

TEST_F(ManagerSlotsTest, SlotSevenDestroysAndFrees) {
    AT_CmdManager* pBase = new RecordingManager();
    SlotAs<void (*)(AT_CmdManager*)>(pBase, 7)(pBase);
    EXPECT_EQ(g_calls, std::vector<std::string>{"~RecordingManager"});
}

// The library's own code calls the operations virtually: Start asks the
// subclass for the registry, the receive thread runs the subclass's loop on
// the instance GetInstance returns, and an answer goes through its WriteLog.
TEST_F(ManagerSlotsTest, LibraryCallsReachTheSubclass) {
    static std::promise<void> s_loopRan;
    s_loopRan = std::promise<void>();
    class StartingManager : public RecordingManager {
    public:
        AT_TestSuiteManager* CreateTestSuiteManager() override {
            g_calls.push_back("CreateTestSuiteManager");
            return AT_TestSuiteManager::GetInstance();
        }
        void CmdReceiver() override {
            g_calls.push_back("CmdReceiver");
            s_loopRan.set_value();
        }
    };
    StartingManager* pManager = new StartingManager();
    AT_CmdManager::m_instance = pManager;
    pManager->ResponseATStatus(true);
    pManager->Start();
    // The thread must be done with the object before it is destroyed.
    s_loopRan.get_future().wait();
    AT_CmdManager::ReleaseInstance();
    AT_TestSuiteManager::ReleaseInstance();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"WriteLog KOK\n 0", "CreateTestSuiteManager", "CmdReceiver",
                                                 "~RecordingManager"}));
}

}  // namespace
