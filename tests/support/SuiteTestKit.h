// Tools for tests of the AT command suites: a call log that recording
// subclasses write to, the virtual table slot of an operation, and command
// records built from a subtype and parameters.
#ifndef ZZ_TESTS_SUITE_TEST_KIT_H
#define ZZ_TESTS_SUITE_TEST_KIT_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "AT_CMD.h"
#include "AT_CmdManager.h"
#include "TestSuite.h"

namespace zz::test {

// Unsigned values carry a "u" and enumerations an "e" in front, so a value
// of the wrong type does not pass for the right one.
inline std::string ArgText(bool b) { return b ? "true" : "false"; }
inline std::string ArgText(signed char v) { return std::to_string(static_cast<int>(v)); }
inline std::string ArgText(unsigned char v) { return "u" + std::to_string(static_cast<unsigned>(v)); }
inline std::string ArgText(unsigned short v) { return "u" + std::to_string(static_cast<unsigned>(v)); }
inline std::string ArgText(long v) { return std::to_string(v); }
inline std::string ArgText(unsigned long v) { return "u" + std::to_string(v); }
inline std::string ArgText(unsigned long long v) { return "u" + std::to_string(v); }
// A byte handed over by address: "*" and the byte.
inline std::string ArgText(const unsigned char* p) { return p == nullptr ? "null" : "*" + ArgText(*p); }
template <class E, class = typename std::enable_if<std::is_enum<E>::value>::type>
std::string ArgText(E e) {
    static_assert(sizeof(E) == 4, "the suites' enumerations are 32-bit");
    return "e" + std::to_string(static_cast<int32_t>(e));
}

// Each call as "Name(arg,arg)". Operations answer m_bVerdict, except those
// named in m_Refusing, which answer false.
class CallLog {
public:
    // m_s64Stored holds this when out-parameters are to be left untouched.
    static constexpr int64_t kUntouched = INT64_MIN;

    std::vector<std::string> m_Calls;
    bool m_bVerdict = true;
    std::set<std::string> m_Refusing;
    // What operations with an out-parameter store there.
    int64_t m_s64Stored = kUntouched;

    template <class T>
    void Store(T& out) const {
        if (m_s64Stored != kUntouched) out = static_cast<T>(m_s64Stored);
    }

    template <class... Args>
    bool Note(const char* pName, Args... args) {
        std::string call = std::string(pName) + '(';
        [[maybe_unused]] const char* pSep = "";
        ((call += pSep, call += ArgText(args), pSep = ","), ...);
        call += ')';
        m_Calls.push_back(call);
        return m_bVerdict && m_Refusing.count(pName) == 0;
    }

    // The calls in order, separated by blanks.
    std::string Calls() const {
        std::string all;
        for (const std::string& call : m_Calls) all += (all.empty() ? "" : " ") + call;
        return all;
    }
};

// The virtual table slot a pointer to a virtual member function designates
// (Itanium C++ ABI; the ARM variant keeps the virtual flag in the adjustment).
// -1 for a function that is not virtual.
template <class Pmf>
long VtableSlot(Pmf pmf) {
    static_assert(sizeof(Pmf) == 2 * sizeof(uintptr_t), "pointer to member function of two words");
    uintptr_t rep[2];
    memcpy(rep, &pmf, sizeof rep);
#if defined(__arm__) || defined(__aarch64__)
    return (rep[1] & 1) != 0 ? static_cast<long>(rep[0] / sizeof(void*)) : -1;
#else
    return (rep[0] & 1) != 0 ? static_cast<long>((rep[0] - 1) / sizeof(void*)) : -1;
#endif
}

struct OpSlot {
    const char* pName;
    long s32Slot;
};

// OpSlot of operation `name` of the class named Suite in the current scope.
#define ZZ_OP_SLOT(name) \
    ::zz::test::OpSlot { #name, ::zz::test::VtableSlot(&Suite::name) }

// A record of the given subtype; parameters not given are 0. The suites do
// not read the type, so it is left 0.
inline AT_CMD MakeCmd(int32_t s32SubType, const std::vector<int64_t>& params = {}) {
    AT_CMD cmd;
    memset(&cmd, 0, sizeof cmd);
    cmd.s32SubType = s32SubType;
    for (size_t i = 0; i < params.size() && i < AT_CMD_PARAM_COUNT; ++i) {
        cmd.s64Param[i] = params[i];
    }
    return cmd;
}

constexpr int64_t k2Pow32 = INT64_C(1) << 32;

// Subtypes from two below s32First to two beyond s32Last, and the 32-bit extremes.
inline std::vector<int32_t> SweepSubtypes(int32_t s32First, int32_t s32Last) {
    std::vector<int32_t> subtypes = {INT32_MIN, INT32_MIN + 1, INT32_MAX};
    for (int32_t s = s32First - 2; s <= s32Last + 2; ++s) subtypes.push_back(s);
    return subtypes;
}

// One command for a recording suite and what it must do: the calls it makes,
// its verdict while the operations succeed, and the text it adds to the
// answer block. While every operation fails, the calls and the text stay
// the same and the verdict is false.
struct SuiteCase {
    int32_t s32SubType;
    std::vector<int64_t> params;
    std::string calls;  // CallLog::Calls(); empty when nothing is called
    bool bVerdict;
    std::string log = "";
    int64_t s64Stored = CallLog::kUntouched;  // for CallLog::m_s64Stored
    std::string refusing = "";                // one operation that answers false
};

// The text the manager's answer block gained since u32From.
inline std::string LogSince(uint32_t u32From) {
    const AT_CmdManager* pManager = AT_CmdManager::GetInstance();
    return std::string(pManager->m_LogBuf + u32From, pManager->m_u32LogLen - u32From);
}

// Runs each case through a TestSuite pointer on a fresh Recorder.
template <class Recorder>
void RunSuiteCases(const std::vector<SuiteCase>& cases) {
    for (const SuiteCase& c : cases) {
        SCOPED_TRACE("subtype " + std::to_string(c.s32SubType));
        for (bool bSucceed : {true, false}) {
            Recorder recorder;
            recorder.m_bVerdict = bSucceed;
            recorder.m_s64Stored = c.s64Stored;
            if (!c.refusing.empty()) recorder.m_Refusing.insert(c.refusing);
            TestSuite* pSuite = &recorder;
            const uint32_t u32LogStart = AT_CmdManager::GetInstance()->m_u32LogLen;
            const bool bVerdict = pSuite->ProcessATCommand(MakeCmd(c.s32SubType, c.params));
            EXPECT_EQ(recorder.Calls(), c.calls);
            EXPECT_EQ(bVerdict, bSucceed && c.bVerdict)
                << (bSucceed ? "operations succeed" : "operations fail");
            EXPECT_EQ(LogSince(u32LogStart), c.log);
        }
    }
}

// Checks for every subtype of the sweep that it calls exactly the operation
// that numberOf(subtype) names in ops (1 for the first; 0: none), with the
// operation's verdict.
template <class Recorder, class NumberOf>
void SweepSubtypesAgainstOps(const std::vector<OpSlot>& ops, int32_t s32First, int32_t s32Last,
                             NumberOf numberOf) {
    for (int32_t s32SubType : SweepSubtypes(s32First, s32Last)) {
        SCOPED_TRACE("subtype " + std::to_string(s32SubType));
        const int no = numberOf(s32SubType);
        for (bool bSucceed : {true, false}) {
            Recorder recorder;
            recorder.m_bVerdict = bSucceed;
            TestSuite* pSuite = &recorder;
            const bool bVerdict = pSuite->ProcessATCommand(MakeCmd(s32SubType));
            if (no == 0) {
                EXPECT_FALSE(bVerdict);
                EXPECT_EQ(recorder.Calls(), "");
                continue;
            }
            EXPECT_EQ(bVerdict, bSucceed);
            ASSERT_EQ(recorder.m_Calls.size(), 1u) << recorder.Calls();
            const std::string& call = recorder.m_Calls.front();
            EXPECT_EQ(call.substr(0, call.find('(')), ops[static_cast<size_t>(no - 1)].pName);
        }
    }
}

// The suite itself refuses every subtype of the sweep, whatever the parameters.
template <class Suite>
void ExpectEverySubtypeRefused(int32_t s32First, int32_t s32Last) {
    Suite suite;
    TestSuite* pSuite = &suite;
    for (int32_t s32SubType : SweepSubtypes(s32First, s32Last)) {
        for (const std::vector<int64_t>& params :
             {std::vector<int64_t>{}, std::vector<int64_t>{1, 1, k2Pow32, -1},
              std::vector<int64_t>{-1, 255}}) {
            EXPECT_FALSE(pSuite->ProcessATCommand(MakeCmd(s32SubType, params))) << "subtype " << s32SubType;
        }
    }
}

}  // namespace zz::test

#endif
