/*
 * Serves the clock and timer commands of the AT suite from a table. ProcessATCommand gives the
 * shared dispatcher the suite object, the rows and the command, and the row of the subtype selects
 * the member function. The 24 subtypes form getter and setter pairs, the getter on the odd number
 * and its setter on the next even one. The operations share no state, so no order of calls is
 * needed between them.
 */
#include "TestSuite_Timer_Cmd.h"

#include "suites/SuiteDispatch.h"

namespace {

using zz::suite::Call;
using zz::suite::SuiteRow;
using T = TestSuite_Timer_Cmd;

// One row per subtype, from 1 on: subtype k calls the k-th operation.
constexpr SuiteRow<T> kRows[] = {
    {1, Call<&T::GetTimeZone>},
    {2, Call<&T::SetTimeZone>},
    {3, Call<&T::GetDaylightSavingState>},
    {4, Call<&T::SetDaylightSavingState>},
    {5, Call<&T::GetOnTimerState>},
    {6, Call<&T::SetOnTimerState>},
    {7, Call<&T::GetOnTimerDtvClock>},
    {8, Call<&T::SetOnTimerDtvClock>},
    {9, Call<&T::GetOnTimerPowerOnTime>},
    {10, Call<&T::SetOnTimerPowerOnTime>},
    {11, Call<&T::GetOnTimerRepeat>},
    {12, Call<&T::SetOnTimerRepeat>},
    {13, Call<&T::GetOnTimerInput>},
    {14, Call<&T::SetOnTimerInput>},
    {15, Call<&T::GetDVBOnTimerChannel>},
    {16, Call<&T::SetDVBOnTimerChannel>},
    {17, Call<&T::GetATSCOnTimerChannel>},
    {18, Call<&T::SetATSCOnTimerChannel>},
    {19, Call<&T::GetOnTimerVolume>},
    {20, Call<&T::SetOnTimerVolume>},
    {21, Call<&T::GetSleepModeInMinutes>},
    {22, Call<&T::SetSleepModeInMinutes>},
    {23, Call<&T::GetGameTimer>},
    {24, Call<&T::SetGameTimer>},
};
// The rows are written by hand, so this compile-time check is what catches a number skipped or
// used twice, such as 15 followed by 17.
static_assert(zz::suite::IsDense(kRows), "one row per subtype, in order");

}  // namespace

TestSuite_Timer_Cmd::TestSuite_Timer_Cmd() {}

TestSuite_Timer_Cmd::~TestSuite_Timer_Cmd() {}

// The dispatcher's result is passed on unchanged; this suite adds no handling of its own before or
// after it.
bool TestSuite_Timer_Cmd::ProcessATCommand(AT_CMD cmd) { return zz::suite::Dispatch(*this, kRows, cmd); }

// The operations are placeholders on this TV: they change nothing and report
// failure.
bool TestSuite_Timer_Cmd::GetTimeZone() { return false; }
bool TestSuite_Timer_Cmd::SetTimeZone(EN_AT_TIMEZONE) { return false; }
bool TestSuite_Timer_Cmd::GetDaylightSavingState() { return false; }
bool TestSuite_Timer_Cmd::SetDaylightSavingState(bool) { return false; }
bool TestSuite_Timer_Cmd::GetOnTimerState() { return false; }
bool TestSuite_Timer_Cmd::SetOnTimerState(bool) { return false; }
bool TestSuite_Timer_Cmd::GetOnTimerDtvClock() { return false; }
bool TestSuite_Timer_Cmd::SetOnTimerDtvClock(bool) { return false; }
bool TestSuite_Timer_Cmd::GetOnTimerPowerOnTime() { return false; }
// The operation with the longest parameter list here: one 16-bit value followed by five single
// bytes. The order and widths belong to the signature that Call receives for row 10, so they must
// stay in step with the class declaration.
bool TestSuite_Timer_Cmd::SetOnTimerPowerOnTime(unsigned short, unsigned char, unsigned char, unsigned char,
                                                unsigned char, unsigned char) {
    return false;
}
bool TestSuite_Timer_Cmd::GetOnTimerRepeat() { return false; }
bool TestSuite_Timer_Cmd::SetOnTimerRepeat(EN_AT_Timer_Period) { return false; }
bool TestSuite_Timer_Cmd::GetOnTimerInput() { return false; }
bool TestSuite_Timer_Cmd::SetOnTimerInput(EN_AT_TIME_OnTimer_Source) { return false; }
bool TestSuite_Timer_Cmd::GetDVBOnTimerChannel() { return false; }
bool TestSuite_Timer_Cmd::SetDVBOnTimerChannel(unsigned short) { return false; }
bool TestSuite_Timer_Cmd::GetATSCOnTimerChannel() { return false; }
// Takes two numbers where the DVB setter of row 16 takes one, so the two channel setters cannot
// share a signature.
bool TestSuite_Timer_Cmd::SetATSCOnTimerChannel(unsigned short, unsigned short) { return false; }
bool TestSuite_Timer_Cmd::GetOnTimerVolume() { return false; }
bool TestSuite_Timer_Cmd::SetOnTimerVolume(unsigned char) { return false; }
bool TestSuite_Timer_Cmd::GetSleepModeInMinutes() { return false; }
bool TestSuite_Timer_Cmd::SetSleepModeInMinutes(unsigned long) { return false; }
bool TestSuite_Timer_Cmd::GetGameTimer() { return false; }
bool TestSuite_Timer_Cmd::SetGameTimer(EN_AT_GAME_TIMER) { return false; }
