/*
 * Routes caption test commands, subtypes 10 to 29, to the getter or setter of one caption setting.
 * ProcessATCommand gives the record to DispatchFrom, which subtracts the first subtype, finds the
 * row in kRows and calls its operation, with P0 converted for the setters. The operations here
 * return false and change nothing, so their order does not matter.
 */
#include "TestSuite_CC_Cmd.h"

#include "suites/SuiteDispatch.h"
#include "suites/SuiteRangeDispatch.h"

namespace {

using zz::suite::Call;
using zz::suite::SuiteRow;
using P = TestSuite_CC_Cmd;

// Both the table check and the dispatch take their base from this constant, so the two cannot
// drift apart. It must equal the number in the first row of the table.
constexpr int32_t kFirstSubType = 10;

// One row per subtype, from 10 on: the operation that serves it. P0 goes to
// every operation; the getters take no argument.
constexpr SuiteRow<P> kRows[] = {
    {10, Call<&P::GetCaptionFontSize>},          {11, Call<&P::SetCaptionFontSize>},
    {12, Call<&P::GetCaptionFontStyle>},         {13, Call<&P::SetCaptionFontStyle>},
    {14, Call<&P::GetCaptionFontEdgeColor>},     {15, Call<&P::SetCaptionFontEdgeColor>},
    {16, Call<&P::GetCaptionFontEdgeStyle>},     {17, Call<&P::SetCaptionFontEdgeStyle>},
    {18, Call<&P::GetCaptionFGColor>},           {19, Call<&P::SetCaptionFGColor>},
    {20, Call<&P::GetCaptionBGColor>},           {21, Call<&P::SetCaptionBGColor>},
    {22, Call<&P::GetCaptionFGOpacity>},         {23, Call<&P::SetCaptionFGOpacity>},
    {24, Call<&P::GetCaptionBGOpacity>},         {25, Call<&P::SetCaptionBGOpacity>},
    {26, Call<&P::GetAnalogCaptionType>},        {27, Call<&P::SetAnalogCaptionType>},
    {28, Call<&P::GetClosedCaptionDisplayMode>}, {29, Call<&P::SetClosedCaptionDisplayMode>},
};
// Checks numbering only, not the row count: a row removed from the end would still compile, and
// its subtype would then be refused.
static_assert(zz::suite::IsDenseFrom<kFirstSubType>(kRows), "one row per subtype, in order");

}  // namespace

TestSuite_CC_Cmd::TestSuite_CC_Cmd() {}

TestSuite_CC_Cmd::~TestSuite_CC_Cmd() {}

bool TestSuite_CC_Cmd::ProcessATCommand(AT_CMD cmd) {
    // The subtraction is unsigned: 10 gives index 0 and 29 gives 19, while 9 wraps to 4294967295
    // and 30 gives 20, both outside the 20 rows.
    return zz::suite::DispatchFrom<kFirstSubType>(*this, kRows, cmd);
}

// Placeholders: no middleware call; each answers KER.
bool TestSuite_CC_Cmd::GetClosedCaptionDisplayMode() { return false; }
bool TestSuite_CC_Cmd::SetClosedCaptionDisplayMode(EN_AT_CC_DISPLAY_MODE) { return false; }
bool TestSuite_CC_Cmd::GetAnalogCaptionType() { return false; }
bool TestSuite_CC_Cmd::SetAnalogCaptionType(EN_AT_ATV_CC_SERVICE) { return false; }
bool TestSuite_CC_Cmd::GetCaptionFontSize() { return false; }
bool TestSuite_CC_Cmd::SetCaptionFontSize(EN_AT_CC_FONT_SIZE) { return false; }
bool TestSuite_CC_Cmd::GetCaptionFontStyle() { return false; }
bool TestSuite_CC_Cmd::SetCaptionFontStyle(EN_AT_CC_FONT_STYLE) { return false; }
bool TestSuite_CC_Cmd::GetCaptionFontEdgeColor() { return false; }
// Edge, foreground and background colour share one argument type, so the compiler would not notice
// two of these setters exchanged in the table; only the row decides which one runs.
bool TestSuite_CC_Cmd::SetCaptionFontEdgeColor(EN_AT_CC_COLOR) { return false; }
bool TestSuite_CC_Cmd::GetCaptionFontEdgeStyle() { return false; }
bool TestSuite_CC_Cmd::SetCaptionFontEdgeStyle(EN_AT_CC_EDGE_STYLE) { return false; }
bool TestSuite_CC_Cmd::GetCaptionFGColor() { return false; }
bool TestSuite_CC_Cmd::SetCaptionFGColor(EN_AT_CC_COLOR) { return false; }
bool TestSuite_CC_Cmd::GetCaptionBGColor() { return false; }
bool TestSuite_CC_Cmd::SetCaptionBGColor(EN_AT_CC_COLOR) { return false; }
bool TestSuite_CC_Cmd::GetCaptionFGOpacity() { return false; }
bool TestSuite_CC_Cmd::SetCaptionFGOpacity(EN_AT_CC_OPACITY) { return false; }
bool TestSuite_CC_Cmd::GetCaptionBGOpacity() { return false; }
bool TestSuite_CC_Cmd::SetCaptionBGOpacity(EN_AT_CC_OPACITY) { return false; }
