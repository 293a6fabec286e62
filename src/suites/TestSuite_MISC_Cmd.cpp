#include "TestSuite_MISC_Cmd.h"

#include "suites/SuiteDispatch.h"

namespace {

using zz::suite::Call;
using zz::suite::SuiteRow;
using M = TestSuite_MISC_Cmd;

// One row per subtype, from 1 on: the operation that serves it.
constexpr SuiteRow<M> kRows[] = {
    {1, Call<&M::ProgramDbReset>},
    {2, Call<&M::ResetToFactoryDefault>},
    // A reboot reports nothing; the command counts as done once it is asked for.
    {3,
     [](M& suite, const AT_CMD&) {
         suite.SystemReboot();
         return true;
     }},
    {4, Call<&M::ClearProgram>},
    {5, Call<&M::ReplaceLocalstorage>},
    {6, Call<&M::JumpToAutoscan>},
    {7, Call<&M::ToogleMufDebug>},
};
static_assert(zz::suite::IsDense(kRows), "one row per subtype, in order");

}  // namespace

TestSuite_MISC_Cmd::TestSuite_MISC_Cmd() {}

TestSuite_MISC_Cmd::~TestSuite_MISC_Cmd() {}

bool TestSuite_MISC_Cmd::ProcessATCommand(AT_CMD cmd) { return zz::suite::Dispatch(*this, kRows, cmd); }

// The operations are placeholders on this TV: they change nothing and report
// failure; the reboot does not happen.
bool TestSuite_MISC_Cmd::ProgramDbReset() { return false; }
bool TestSuite_MISC_Cmd::ResetToFactoryDefault() { return false; }
void TestSuite_MISC_Cmd::SystemReboot() {}
bool TestSuite_MISC_Cmd::ClearProgram() { return false; }
bool TestSuite_MISC_Cmd::ReplaceLocalstorage() { return false; }
bool TestSuite_MISC_Cmd::JumpToAutoscan() { return false; }
bool TestSuite_MISC_Cmd::ToogleMufDebug() { return false; }
