/*
 * Runs direct commands such as source selection, tuning, signal checks and channel counts.
 * ProcessATCommand looks the subtype up in kRows; a row either calls one operation with converted
 * parameters or is a small function that combines several, for instance reading the source and
 * then asking for its signal. Rows that answer with a number write it to the command manager's
 * log, while the returned bool tells success. The operations here are empty or return false and
 * leave their reference arguments untouched.
 */
#include "TestSuite_Direct_Cmd.h"

#include <stdio.h>
#include <string.h>

#include "AT_CmdManager.h"
#include "suites/SuiteDispatch.h"
#include "zz_os.h"

namespace {

using zz::suite::Call;
using zz::suite::CallWith;
using zz::suite::kGap;
using zz::suite::SuiteRow;
using P = TestSuite_Direct_Cmd;

// The digital scan gets this long before the current source is read.
constexpr unsigned long kDTVScanSettleUs = 5UL * 1000UL * 1000UL;

// Manual analogue tuning takes the command's value in thousands.
struct AsThousandfold {
    // The return type must be exactly that of the operation's argument, since InvokeWith compares
    // the two at compile time.
    static unsigned long From(int64_t s64Param) {
        // The product is kept to 32 bits, also where long is wider: 500 becomes 500000, while
        // 4294968 wraps round to 704.
        return static_cast<uint32_t>(static_cast<uint32_t>(s64Param) * 1000u);
    }
};

// Appends a number line to the command's answer block.
void PrintNumber(char* pText, size_t size, int s32Value) {
    // The longest line, "-2147483648" with its newline and terminator, needs 13 bytes; snprintf
    // cuts the text rather than write past size.
    snprintf(pText, size, "%d\n", s32Value);
    AT_CmdManager::GetInstance()->WriteLog(pText, false);
}

bool PrintChannelCount(P& s, EN_AT_SERVICE_TYPE eServiceType) {
    unsigned long u32Count = 0;
    // The count starts at 0 and is printed whatever the result, so a failed query that sets
    // nothing still writes "0" before false is returned.
    const bool bResult = s.GetTVChannelCount(eServiceType, u32Count);
    // The count passes through 32 bits into a signed int, so values above 2147483647 print as
    // negative numbers.
    PrintNumber(s.m_OutBuffer, sizeof(s.m_OutBuffer), static_cast<int>(static_cast<uint32_t>(u32Count)));
    return bResult;
}

// One row per subtype, from 1 on: the operation that serves it.
constexpr SuiteRow<P> kRows[] = {
    {1, Call<&P::SetInputSource>},
    {2,
     [](P& s, const AT_CMD&) {
         EN_AT_INPUT_SOURCE_TYPE eSource{};
         // The result is not examined; because eSource starts at zero, HaveSignal gets a defined
         // value even when the read stores nothing.
         s.GetInputSource(eSource);
         return s.HaveSignal(eSource);
     }},
    {3,
     [](P& s, const AT_CMD&) {
         s.StartDTVAutoTuning();
         // The start call returns nothing, so the outcome is judged afterwards from source and
         // signal. The wait has to stand between the two, and the command does not return until it
         // is over.
         zz::os::SleepUs(kDTVScanSettleUs);
         EN_AT_INPUT_SOURCE_TYPE eSource{};
         s.GetInputSource(eSource);
         // The signal is asked for only when the current source is the digital one; any other
         // source fails the command at once.
         return eSource == E_AT_INPUT_SOURCE_DTV && s.HaveSignal(E_AT_INPUT_SOURCE_DTV);
     }},
    {4, Call<&P::StartATVAutoTuning>},
    {5, kGap<P>},
    {6, kGap<P>},
    {7, kGap<P>},
    {8,
     [](P& s, const AT_CMD&) {
         EN_AT_INPUT_SOURCE_TYPE eSource{};
         const bool bResult = s.GetInputSource(eSource);
         // A local buffer is used, so m_OutBuffer keeps its text from the last channel count.
         char acText[AT_DIRECT_OUT_BUFFER_SIZE] = {};
         PrintNumber(acText, sizeof(acText), eSource);
         return bResult;
     }},
    {9, kGap<P>},
    {10, kGap<P>},
    {11, Call<&P::StartDTVManualTuning>},
    {12, CallWith<&P::StartATVManualTuning, AsThousandfold>},
    {13, kGap<P>},
    {14, kGap<P>},
    {15, kGap<P>},
    {16, kGap<P>},
    {17, kGap<P>},
    {18, kGap<P>},
    {19, kGap<P>},
    {20, Call<&P::SetATSCAirCableType>},
    {21, Call<&P::GetATSCAirCableType>},
    {22, kGap<P>},
    {23, kGap<P>},
    {24, kGap<P>},
    {25, kGap<P>},
    {26, kGap<P>},
    {27, kGap<P>},
    {28, [](P& s, const AT_CMD&) { return s.HaveSignal(E_AT_INPUT_SOURCE_DTV); }},
    {29, [](P& s, const AT_CMD&) { return s.HaveSignal(E_AT_INPUT_SOURCE_ATV); }},
    {30, kGap<P>},
    {31, kGap<P>},
    {32, kGap<P>},
    {33, kGap<P>},
    {34, kGap<P>},
    {35, kGap<P>},
    {36, kGap<P>},
    {37, kGap<P>},
    {38, kGap<P>},
    {39, kGap<P>},
    {40, kGap<P>},
    {41, kGap<P>},
    {42, kGap<P>},
    {43, kGap<P>},
    {44, [](P& s, const AT_CMD&) { return PrintChannelCount(s, E_AT_SERVICE_TYPE_ATV); }},
    {45, [](P& s, const AT_CMD&) { return PrintChannelCount(s, E_AT_SERVICE_TYPE_DTV); }},
    {46, kGap<P>},
    {47, kGap<P>},
    {48, kGap<P>},
    {49, kGap<P>},
    {50, kGap<P>},
    {51, kGap<P>},
    {52, kGap<P>},
    {53, kGap<P>},
    {54, kGap<P>},
    {55, kGap<P>},
    {56, kGap<P>},
    {57, kGap<P>},
    {58, kGap<P>},
    {59, kGap<P>},
    {60, kGap<P>},
    {61, kGap<P>},
    {62, kGap<P>},
    {63, kGap<P>},
    {64, kGap<P>},
    {65, kGap<P>},
    {66, kGap<P>},
    {67, kGap<P>},
    {68, kGap<P>},
    {69, kGap<P>},
    {70, Call<&P::GetTimeZone>},
    {71, Call<&P::SetTimeZone>},
    {72, kGap<P>},
    {73, kGap<P>},
    {74, kGap<P>},
    {75, kGap<P>},
    {76, kGap<P>},
    {77, kGap<P>},
    {78, kGap<P>},
    {79, kGap<P>},
    {80, kGap<P>},
    {81, kGap<P>},
    {82, kGap<P>},
    {83, kGap<P>},
    {84, kGap<P>},
    {85, kGap<P>},
    {86, kGap<P>},
    {87, kGap<P>},
    {88,
     [](P& s, const AT_CMD&) {
         // The route is received only because the operation needs somewhere to store it; this row
         // passes on success or failure and prints no number.
         EN_AT_TV_ROUTE_TYPE eRoute{};
         return s.GetDTVRoute(eRoute);
     }},
    {89, Call<&P::SwitchDTVRoute>},
    {90, kGap<P>},
    {91, kGap<P>},
    {92, [](P& s, const AT_CMD&) { return s.TVSignalCheck(E_AT_INPUT_SOURCE_DTV, true); }},
};
static_assert(zz::suite::IsDense(kRows), "one row per subtype, in order");
// Pins the end of the table, which the order check cannot do: a lost last row would make subtype
// 92 unknown.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 92, "subtypes 1 to 92");

}  // namespace

// sizeof covers the whole text only while m_OutBuffer is an array member; the same holds where its
// size is passed to PrintNumber.
TestSuite_Direct_Cmd::TestSuite_Direct_Cmd() { memset(m_OutBuffer, 0, sizeof(m_OutBuffer)); }

TestSuite_Direct_Cmd::~TestSuite_Direct_Cmd() {}

bool TestSuite_Direct_Cmd::ProcessATCommand(AT_CMD cmd) { return zz::suite::Dispatch(*this, kRows, cmd); }

// Placeholders: no middleware call; each answers KER.
bool TestSuite_Direct_Cmd::SetInputSource(EN_AT_INPUT_SOURCE_TYPE) { return false; }
bool TestSuite_Direct_Cmd::GetInputSource(EN_AT_INPUT_SOURCE_TYPE&) { return false; }
bool TestSuite_Direct_Cmd::HaveSignal(EN_AT_INPUT_SOURCE_TYPE) { return false; }
bool TestSuite_Direct_Cmd::StartATVAutoTuning() { return false; }
void TestSuite_Direct_Cmd::StartDTVAutoTuning() {}
bool TestSuite_Direct_Cmd::GetDTVRoute(EN_AT_TV_ROUTE_TYPE&) { return false; }
bool TestSuite_Direct_Cmd::SwitchDTVRoute(EN_AT_TV_ROUTE_TYPE) { return false; }
bool TestSuite_Direct_Cmd::GetTVChannelCount(EN_AT_SERVICE_TYPE, unsigned long&) { return false; }
bool TestSuite_Direct_Cmd::ReturnChannel() { return false; }
// The value arrives already multiplied by 1000, unlike the digital variant, which gets the low 32
// bits of P0 unchanged: P0 = 500 gives 500000 here and 500 there.
bool TestSuite_Direct_Cmd::StartATVManualTuning(unsigned long) { return false; }
bool TestSuite_Direct_Cmd::StartDTVManualTuning(unsigned long) { return false; }
bool TestSuite_Direct_Cmd::GetTimeZone() { return false; }
bool TestSuite_Direct_Cmd::SetTimeZone(EN_AUTO_TEST_TIME_ZONE) { return false; }
bool TestSuite_Direct_Cmd::SetATSCAirCableType(unsigned char) { return false; }
bool TestSuite_Direct_Cmd::GetATSCAirCableType() { return false; }
bool TestSuite_Direct_Cmd::TVSignalCheck(EN_AT_INPUT_SOURCE_TYPE, bool) { return false; }
