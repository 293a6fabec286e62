#include "TestSuite_SI_Cmd.h"

#include <stdio.h>
#include <string.h>

#include "AT_CmdManager.h"
#include "suites/SuiteDispatch.h"
#include "suites/SuiteRangeDispatch.h"

namespace {

using zz::suite::AsDeclared;
using zz::suite::Call;
using zz::suite::CallWith;
using zz::suite::kGap;
using zz::suite::SuiteRow;
using P = TestSuite_SI_Cmd;

constexpr int32_t kFirstSubType = 8;
constexpr size_t kMessageSize = 514;
// Parental control exists for the digital TV source only.
constexpr KAPI_INPUT_SOURCE_TYPE kDTVSource = static_cast<KAPI_INPUT_SOURCE_TYPE>(28);

// The lock flag of a programme lock counts only the parameter's low byte.
struct AsLowByteFlag {
    static bool From(int64_t s64Param) { return static_cast<uint8_t>(s64Param) != 0; }
};

// The whole 64-bit P0 chooses: 0 reads the setting, 1 writes the low byte
// of P1, anything else is refused without a call.
bool ReadOrWrite(P& s, const AT_CMD& cmd, bool (P::*pRead)(), bool (P::*pWrite)(unsigned char*)) {
    if (cmd.s64Param[0] == 0) {
        return (s.*pRead)();
    }
    if (cmd.s64Param[0] == 1) {
        unsigned char u8Value = static_cast<unsigned char>(cmd.s64Param[1]);
        return (s.*pWrite)(&u8Value);
    }
    return false;
}

// One row per subtype, from 8 on: the operation that serves it.
constexpr SuiteRow<P> kRows[] = {
    {8, Call<&P::GetOSDLanguage>},
    {9, kGap<P>},
    {10, kGap<P>},
    {11, kGap<P>},
    {12, Call<&P::GetOSDCountry>},
    {13, CallWith<&P::SetProgramLock, AsDeclared<unsigned short>, AsDeclared<unsigned char>,
                  AsDeclared<unsigned long>, AsLowByteFlag>},
    {14, Call<&P::GetProgramPassword>},
    {15, Call<&P::SetProgramPassword>},
    {16, [](P& s, const AT_CMD& cmd) { return ReadOrWrite(s, cmd, &P::GetSystemLock, &P::SetSystemLock); }},
    {17,
     [](P& s, const AT_CMD& cmd) {
         KAPI_INPUT_SOURCE_TYPE eSource{};
         s.GetCurrentInputSource(eSource);
         return eSource == kDTVSource && ReadOrWrite(s, cmd, &P::GetParentalControl, &P::SetParentalControl);
     }},
};
static_assert(zz::suite::IsDenseFrom<kFirstSubType>(kRows), "one row per subtype, in order");

// Names an unknown subtype in the command's answer block.
bool ReportUnknown(int32_t s32SubType) {
    char acText[kMessageSize];
    memset(acText, 0, sizeof(acText));
    snprintf(acText, sizeof(acText), "unknown SI ccommand:%d\n", s32SubType);
    AT_CmdManager::GetInstance()->WriteLog(acText, false);
    return false;
}

}  // namespace

TestSuite_SI_Cmd::TestSuite_SI_Cmd() {}

TestSuite_SI_Cmd::~TestSuite_SI_Cmd() {}

bool TestSuite_SI_Cmd::ProcessATCommand(AT_CMD cmd) {
    const uint32_t u32Index = static_cast<uint32_t>(cmd.s32SubType) - static_cast<uint32_t>(kFirstSubType);
    if (u32Index >= sizeof(kRows) / sizeof(kRows[0]) || kRows[u32Index].pInvoke == nullptr) {
        return ReportUnknown(cmd.s32SubType);
    }
    return kRows[u32Index].pInvoke(*this, cmd);
}

// Placeholders: no middleware call; each answers KER.
bool TestSuite_SI_Cmd::GetOSDLanguage() { return false; }
bool TestSuite_SI_Cmd::GetOSDCountry() { return false; }
bool TestSuite_SI_Cmd::SetProgramLock(unsigned short, unsigned char, unsigned long, bool) { return false; }
bool TestSuite_SI_Cmd::GetProgramPassword() { return false; }
bool TestSuite_SI_Cmd::SetProgramPassword(unsigned short) { return false; }
bool TestSuite_SI_Cmd::GetSystemLock() { return false; }
bool TestSuite_SI_Cmd::SetSystemLock(unsigned char*) { return false; }
bool TestSuite_SI_Cmd::GetCurrentInputSource(KAPI_INPUT_SOURCE_TYPE&) { return false; }
bool TestSuite_SI_Cmd::GetParentalControl() { return false; }
bool TestSuite_SI_Cmd::SetParentalControl(unsigned char*) { return false; }
