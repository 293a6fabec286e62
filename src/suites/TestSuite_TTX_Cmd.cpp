#include "TestSuite_TTX_Cmd.h"

#include "suites/SuiteDispatch.h"
#include "suites/SuiteRangeDispatch.h"

namespace {

using zz::suite::Call;
using zz::suite::SuiteRow;
using P = TestSuite_TTX_Cmd;

constexpr int32_t kFirstSubType = 8;

// One row per subtype, from 8 on: the operation that serves it.
constexpr SuiteRow<P> kRows[] = {
    {8, Call<&P::GetTTXModeSetting>},
    {9, Call<&P::SetTTXModeSetting>},
};
static_assert(zz::suite::IsDenseFrom<kFirstSubType>(kRows), "one row per subtype, in order");

}  // namespace

TestSuite_TTX_Cmd::TestSuite_TTX_Cmd() {}

TestSuite_TTX_Cmd::~TestSuite_TTX_Cmd() {}

bool TestSuite_TTX_Cmd::ProcessATCommand(AT_CMD cmd) {
    return zz::suite::DispatchFrom<kFirstSubType>(*this, kRows, cmd);
}

// Placeholders: no middleware call; each answers KER.
bool TestSuite_TTX_Cmd::GetTTXModeSetting() { return false; }
bool TestSuite_TTX_Cmd::SetTTXModeSetting(EN_AT_TELETEXT_MODE) { return false; }
