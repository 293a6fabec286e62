/*
 * Maps subtypes 14 to 19 to the setters for country and for on-screen, audio and subtitle
 * language, and returns the chosen setter's bool as the command's outcome.
 */
#include "TestSuite_OSD_Dump_Cmd.h"

#include "suites/SuiteDispatch.h"
#include "suites/SuiteRangeDispatch.h"

namespace {

using zz::suite::Call;
using zz::suite::SuiteRow;
using P = TestSuite_OSD_Dump_Cmd;

// Shared by the static_assert and the dispatch, so the checked start and the used start cannot
// drift apart. Subtype 16, for instance, is row 16 - 14 = 2.
constexpr int32_t kFirstSubType = 14;

// One row per subtype, from 14 on: the operation that serves it.
constexpr SuiteRow<P> kRows[] = {
    {14, Call<&P::SetOSDCountry>},
    {15, Call<&P::SetOSDLanguage>},
    {16, Call<&P::SetAudioPrimaryLanguage>},
    {17, Call<&P::SetAudioSecondaryLanguage>},
    {18, Call<&P::SetSubtitlePrimaryLanguage>},
    {19, Call<&P::SetSubtitleSecondaryLanguage>},
};
static_assert(zz::suite::IsDenseFrom<kFirstSubType>(kRows), "one row per subtype, in order");

}  // namespace

TestSuite_OSD_Dump_Cmd::TestSuite_OSD_Dump_Cmd() {}

TestSuite_OSD_Dump_Cmd::~TestSuite_OSD_Dump_Cmd() {}

bool TestSuite_OSD_Dump_Cmd::ProcessATCommand(AT_CMD cmd) {
    return zz::suite::DispatchFrom<kFirstSubType>(*this, kRows, cmd);
}

// Placeholders: no middleware call; each answers KER.
bool TestSuite_OSD_Dump_Cmd::SetOSDCountry(MEMBER_COUNTRY) { return false; }
// The five language setters share one signature, so the compiler cannot notice two of them swapped
// in the table; the row number alone decides.
bool TestSuite_OSD_Dump_Cmd::SetOSDLanguage(MEMBER_LANGUAGE) { return false; }
bool TestSuite_OSD_Dump_Cmd::SetAudioPrimaryLanguage(MEMBER_LANGUAGE) { return false; }
bool TestSuite_OSD_Dump_Cmd::SetAudioSecondaryLanguage(MEMBER_LANGUAGE) { return false; }
bool TestSuite_OSD_Dump_Cmd::SetSubtitlePrimaryLanguage(MEMBER_LANGUAGE) { return false; }
bool TestSuite_OSD_Dump_Cmd::SetSubtitleSecondaryLanguage(MEMBER_LANGUAGE) { return false; }
