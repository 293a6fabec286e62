/*
 * Serves the 3D commands of the AT suite from a table. ProcessATCommand passes the command to the
 * shared dispatcher along with rows that tie subtypes 1 to 16 to member functions. Odd subtypes
 * lead to getters and the even number after each leads to the matching setter, for example 5 and 6
 * for the pin.
 */
#include "TestSuite_ThreeDimension_Cmd.h"

#include "suites/SuiteDispatch.h"

namespace {

using zz::suite::Call;
using zz::suite::SuiteRow;
using D = TestSuite_ThreeDimension_Cmd;

// One row per subtype, from 1 on: subtype k calls the k-th operation.
constexpr SuiteRow<D> kRows[] = {
    {1, Call<&D::Get3dAutoStart>},      {2, Call<&D::Set3dAutoStart>},    {3, Call<&D::Get2dTo3dDepth>},
    {4, Call<&D::Set2dTo3dDepth>},      {5, Call<&D::Get3dPin>},          {6, Call<&D::Set3dPin>},
    {7, Call<&D::Get3dStartMsg>},       {8, Call<&D::Set3dStartMsg>},     {9, Call<&D::Get3dLock>},
    {10, Call<&D::Set3dLock>},          {11, Call<&D::Get3dTimerLock>},   {12, Call<&D::Set3dTimerLock>},
    {13, Call<&D::Get3dTimerPeriod>},   {14, Call<&D::Set3dTimerPeriod>}, {15, Call<&D::Get3dImportantInfo>},
    {16, Call<&D::Set3dImportantInfo>},
};
// A new operation goes at the end as row 17; putting it in the middle without renumbering the rows
// after it fails here at compile time.
static_assert(zz::suite::IsDense(kRows), "one row per subtype, in order");

}  // namespace

TestSuite_ThreeDimension_Cmd::TestSuite_ThreeDimension_Cmd() {}

TestSuite_ThreeDimension_Cmd::~TestSuite_ThreeDimension_Cmd() {}

bool TestSuite_ThreeDimension_Cmd::ProcessATCommand(AT_CMD cmd) {
    return zz::suite::Dispatch(*this, kRows, cmd);
}

// The operations are placeholders on this TV: they change nothing and report
// failure.
bool TestSuite_ThreeDimension_Cmd::Get3dAutoStart() { return false; }
// The setters leave their parameter unnamed because the value is not used. Its type still counts:
// it is part of the member pointer given to Call in the table, so changing it here means changing
// the class declaration too.
bool TestSuite_ThreeDimension_Cmd::Set3dAutoStart(EN_AT_3D_AUTO_START) { return false; }
bool TestSuite_ThreeDimension_Cmd::Get2dTo3dDepth() { return false; }
bool TestSuite_ThreeDimension_Cmd::Set2dTo3dDepth(EN_AT_2DTO3D_DEPTH) { return false; }
bool TestSuite_ThreeDimension_Cmd::Get3dPin() { return false; }
bool TestSuite_ThreeDimension_Cmd::Set3dPin(unsigned short) { return false; }
bool TestSuite_ThreeDimension_Cmd::Get3dStartMsg() { return false; }
bool TestSuite_ThreeDimension_Cmd::Set3dStartMsg(bool) { return false; }
bool TestSuite_ThreeDimension_Cmd::Get3dLock() { return false; }
bool TestSuite_ThreeDimension_Cmd::Set3dLock(bool) { return false; }
bool TestSuite_ThreeDimension_Cmd::Get3dTimerLock() { return false; }
bool TestSuite_ThreeDimension_Cmd::Set3dTimerLock(bool) { return false; }
bool TestSuite_ThreeDimension_Cmd::Get3dTimerPeriod() { return false; }
bool TestSuite_ThreeDimension_Cmd::Set3dTimerPeriod(EN_AT_3D_TIMER_PERIOD) { return false; }
bool TestSuite_ThreeDimension_Cmd::Get3dImportantInfo() { return false; }
bool TestSuite_ThreeDimension_Cmd::Set3dImportantInfo(bool) { return false; }
