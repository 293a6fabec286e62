/*
 * Routes common interface module commands, subtypes 1 to 19, through Dispatch and the table kRows
 * to operations that here return false without doing anything.
 */
#include "TestSuite_CI_Cmd.h"

#include "suites/SuiteDispatch.h"

namespace {

using zz::suite::Call;
using zz::suite::kGap;
using zz::suite::SuiteRow;
using P = TestSuite_CI_Cmd;

// One row per subtype, from 1 on: the operation that serves it. Insertion
// and removal report the module's new presence.
constexpr SuiteRow<P> kRows[] = {
    {1, [](P& s, const AT_CMD&) { return s.CICardInsert(true); }},
    {2, [](P& s, const AT_CMD&) { return s.CICardRemove(false); }},
    {3, Call<&P::CIEnterMenu>},
    {4, Call<&P::CIGetCIMMI>},
    {5, Call<&P::CIAnswerMenu>},
    {6, Call<&P::CIExitMenu>},
    {7, kGap<P>},
    {8, kGap<P>},
    {9, kGap<P>},
    {10, kGap<P>},
    {11, kGap<P>},
    {12, kGap<P>},
    {13, kGap<P>},
    {14, kGap<P>},
    {15, kGap<P>},
    {16, kGap<P>},
    {17, kGap<P>},
    {18, kGap<P>},
    {19, Call<&P::CIGetCardState>},
};
// Position decides which operation runs, so the gap rows 7 to 18 must stay: without them subtype
// 19 would not sit at index 18.
static_assert(zz::suite::IsDense(kRows), "one row per subtype, in order");

}  // namespace

TestSuite_CI_Cmd::TestSuite_CI_Cmd() {}

TestSuite_CI_Cmd::~TestSuite_CI_Cmd() {}

bool TestSuite_CI_Cmd::ProcessATCommand(AT_CMD cmd) { return zz::suite::Dispatch(*this, kRows, cmd); }

// Placeholders: no middleware call; each answers KER.
bool TestSuite_CI_Cmd::CICardInsert(bool) { return false; }
// The flag comes from the table row, true for insertion and false for removal; P0 of the command
// is ignored for both.
bool TestSuite_CI_Cmd::CICardRemove(bool) { return false; }
bool TestSuite_CI_Cmd::CIEnterMenu() { return false; }
bool TestSuite_CI_Cmd::CIGetCIMMI() { return false; }
// Receives the low 8 bits of P0, so 2 and 258 both arrive as 2.
bool TestSuite_CI_Cmd::CIAnswerMenu(unsigned char) { return false; }
bool TestSuite_CI_Cmd::CIExitMenu() { return false; }
bool TestSuite_CI_Cmd::CIGetCardState() { return false; }
