/*
 * Routes the subtitle commands of the AT suite. ProcessATCommand hands the suite object, the row
 * table and the command to the shared dispatcher, and the row of the command's subtype names the
 * member function to run. The operations keep no state, so the table alone decides which subtype
 * reaches which of them.
 */
#include "TestSuite_Subtitle_Cmd.h"

#include "suites/SuiteDispatch.h"

namespace {

using zz::suite::Call;
using zz::suite::kGap;
using zz::suite::SuiteRow;
using P = TestSuite_Subtitle_Cmd;

// One row per subtype, from 1 on: the operation that serves it.
constexpr SuiteRow<P> kRows[] = {
    {1, Call<&P::OpenSubtitle>},
    {2, Call<&P::CloseSubtitle>},
    {3, Call<&P::OpenSubtitleHH>},
    {4, Call<&P::CloseSubtitleHH>},
    {5, Call<&P::GetSubtitleLanguage>},
    {6, Call<&P::GetSubtitleLanguageList>},
    {7, Call<&P::GetSubtitlePrimaryLanguage>},
    {8, Call<&P::GetSubtitleSecondaryLanguage>},
    {9, kGap<P>},
    {10, Call<&P::GetSubtitleType>},
};
// Checked while compiling, so a row left out or out of order stops the build. Subtype 9 has no
// operation but still needs its gap row: without it 10 would follow 8 and the check would fail.
static_assert(zz::suite::IsDense(kRows), "one row per subtype, in order");

}  // namespace

TestSuite_Subtitle_Cmd::TestSuite_Subtitle_Cmd() {}

TestSuite_Subtitle_Cmd::~TestSuite_Subtitle_Cmd() {}

bool TestSuite_Subtitle_Cmd::ProcessATCommand(AT_CMD cmd) { return zz::suite::Dispatch(*this, kRows, cmd); }

// Placeholders: no middleware call; each answers KER.
bool TestSuite_Subtitle_Cmd::OpenSubtitle(unsigned long) { return false; }
bool TestSuite_Subtitle_Cmd::CloseSubtitle() { return false; }
bool TestSuite_Subtitle_Cmd::OpenSubtitleHH() { return false; }
bool TestSuite_Subtitle_Cmd::CloseSubtitleHH() { return false; }
bool TestSuite_Subtitle_Cmd::GetSubtitleLanguage() { return false; }
bool TestSuite_Subtitle_Cmd::GetSubtitleLanguageList() { return false; }
bool TestSuite_Subtitle_Cmd::GetSubtitlePrimaryLanguage() { return false; }
bool TestSuite_Subtitle_Cmd::GetSubtitleSecondaryLanguage() { return false; }
bool TestSuite_Subtitle_Cmd::GetSubtitleType() { return false; }
