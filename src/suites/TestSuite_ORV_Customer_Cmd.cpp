/*
 * Routes the customer test commands with subtypes 1 to 65 to the operations of
 * TestSuite_ORV_Customer_Cmd. ProcessATCommand passes the command and the table to the dispatcher,
 * which works through the row for the subtype; that row converts the command's numeric parameters
 * to the operation's argument types and calls it. Most rows need only the operation's address,
 * while two adapt the arguments themselves: the input label and the RRT lock. The bool an
 * operation returns is the outcome of the command, and no operation here stores anything, so
 * commands do not depend on one another.
 */
#include "TestSuite_ORV_Customer_Cmd.h"

#include "suites/SuiteDispatch.h"

namespace {

using zz::suite::ArgFromParam;
using zz::suite::AsDeclared;
using zz::suite::AsFlagByte;
using zz::suite::Call;
using zz::suite::CallWith;
using zz::suite::kGap;
using zz::suite::SuiteRow;
using O = TestSuite_ORV_Customer_Cmd;

// Has the same signature as the functions Call produces, so it can stand in a row directly. It is
// needed because SetInputLabeling takes a char*, which cannot be formed from a numeric parameter;
// only P0, the label type, is read from the command.
bool SetInputLabelingWithoutText(O& suite, const AT_CMD& cmd) {
    // A writable array and not a string literal, since the parameter is a non-const char*. It
    // holds just the terminator and lives until this function returns, so the operation may
    // neither write a longer text into it nor keep the pointer.
    char label[1] = {'\0'};
    return suite.SetInputLabeling(ArgFromParam<EN_AT_INPUT_LABELING_TYPE>(cmd.s64Param[0]), label);
}

// One row per subtype, from 1 on: the operation that serves it. From 27 on
// the subtypes follow another order than the operations' declarations.
constexpr SuiteRow<O> kRows[] = {
    {1, Call<&O::GetStoreHomeMode>},
    {2, Call<&O::SetStoreHomeMode>},
    {3, Call<&O::GetATSCProgramName>},
    {4, Call<&O::SetATSCProgramName>},
    {5, Call<&O::GetATSCProgramSkip>},
    {6, Call<&O::SetATSCProgramSkip>},
    {7, Call<&O::GetATSCProgramLock>},
    {8, Call<&O::SetATSCProgramLock>},
    {9, Call<&O::GetMHLSetting>},
    {10, Call<&O::SetMHLSetting>},
    {11, kGap<O>},
    {12, kGap<O>},
    {13, kGap<O>},
    {14, kGap<O>},
    {15, kGap<O>},
    {16, kGap<O>},
    {17, kGap<O>},
    {18, kGap<O>},
    {19, kGap<O>},
    {20, kGap<O>},
    {21, Call<&O::GetTvGuideSelection>},
    {22, Call<&O::SetTvGuideSelection>},
    {23, Call<&O::GetHybridTvStandard>},
    {24, Call<&O::SetHybridTvStandard>},
    {25, Call<&O::GetPanelLock>},
    {26, Call<&O::SetPanelLock>},
    {27, Call<&O::GetInputLabeling>},
    // The command carries numbers only: the label handed on is an empty text.
    {28, SetInputLabelingWithoutText},
    {29, Call<&O::GetColourSystem>},
    {30, Call<&O::SetColourSystem>},
    {31, Call<&O::GetPCHDMI2Audio>},
    {32, Call<&O::SetPCHDMI2Audio>},
    {33, Call<&O::GetHDMIRgbRange>},
    {34, Call<&O::SetHDMIRgbRange>},
    {35, Call<&O::GetAutomaticPowerDown>},
    {36, Call<&O::SetAutomaticPowerDown>},
    {37, Call<&O::GetNoSignalPowerDown>},
    {38, Call<&O::SetNoSignalPowerDown>},
    {39, Call<&O::GetTvPowerOnControl>},
    {40, Call<&O::SetTvPowerOnControl>},
    {41, Call<&O::GetBlueScreen>},
    {42, Call<&O::SetBlueScreen>},
    {43, Call<&O::GetHdmiInformationDisplay>},
    {44, Call<&O::SetHdmiInformationDisplay>},
    {45, Call<&O::GetShowStickerMode>},
    {46, Call<&O::SetShowStickerMode>},
    {47, Call<&O::GetVChipStatus>},
    {48, Call<&O::SetVChipStatus>},
    {49, kGap<O>},
    {50, kGap<O>},
    {51, Call<&O::GetUsaMpaaRatingLock>},
    {52, Call<&O::SetUsaMpaaRatingLock>},
    {53, Call<&O::GetCanadaEngRatingLock>},
    {54, Call<&O::SetCanadaEngRatingLock>},
    {55, Call<&O::GetCanadaFreRatingLock>},
    {56, Call<&O::SetCanadaFreRatingLock>},
    {57, Call<&O::GetRRTLock>},
    // The lock arrives as 1 or 0, whatever non-zero value was sent.
    {58, CallWith<&O::SetRRTLock, AsDeclared<unsigned long>, AsDeclared<unsigned long>, AsFlagByte>},
    {59, Call<&O::GetInputLock>},
    {60, Call<&O::SetInputLock>},
    {61, Call<&O::UpChannel>},
    {62, Call<&O::DownChannel>},
    {63, Call<&O::ShowDebugMsgValue>},
    {64, Call<&O::SetDebugMode>},
    {65, Call<&O::ShowDebugMode>},
};
// Guards the numbering when rows are added or moved: a new operation either replaces a gap row (11
// to 20, 49 and 50) or follows as 66. Removing a gap row would shift the rows behind it and fails
// here.
static_assert(zz::suite::IsDense(kRows), "one row per subtype, in order");

}  // namespace

TestSuite_ORV_Customer_Cmd::TestSuite_ORV_Customer_Cmd() {}

TestSuite_ORV_Customer_Cmd::~TestSuite_ORV_Customer_Cmd() {}

// No first subtype is given, unlike in the suites that use DispatchFrom, because this table starts
// at 1. Subtype 27, for example, stands at array position 26.
bool TestSuite_ORV_Customer_Cmd::ProcessATCommand(AT_CMD cmd) {
    return zz::suite::Dispatch(*this, kRows, cmd);
}

// The operations are placeholders on this TV: they change nothing and report
// failure.
bool TestSuite_ORV_Customer_Cmd::GetStoreHomeMode() { return false; }
// The table names just the method, so the parameter list declared here decides what Call has to
// supply. Changing a type or the order of parameters changes how the command is read.
bool TestSuite_ORV_Customer_Cmd::SetStoreHomeMode(bool) { return false; }
bool TestSuite_ORV_Customer_Cmd::GetATSCProgramName() { return false; }
// The last parameter is a single char, not a pointer, so no string is passed here.
bool TestSuite_ORV_Customer_Cmd::SetATSCProgramName(unsigned short, unsigned short, char) { return false; }
bool TestSuite_ORV_Customer_Cmd::GetATSCProgramSkip() { return false; }
// Has the same four parameter types as SetATSCProgramLock. The compiler would therefore accept the
// two swapped in the table, and only the subtype number tells them apart.
bool TestSuite_ORV_Customer_Cmd::SetATSCProgramSkip(unsigned short, unsigned short, unsigned long, bool) {
    return false;
}
bool TestSuite_ORV_Customer_Cmd::GetATSCProgramLock() { return false; }
bool TestSuite_ORV_Customer_Cmd::SetATSCProgramLock(unsigned short, unsigned short, unsigned long, bool) {
    return false;
}
bool TestSuite_ORV_Customer_Cmd::GetMHLSetting() { return false; }
bool TestSuite_ORV_Customer_Cmd::SetMHLSetting(bool) { return false; }
bool TestSuite_ORV_Customer_Cmd::GetTvGuideSelection() { return false; }
bool TestSuite_ORV_Customer_Cmd::SetTvGuideSelection(EN_AT_EPG_MODE) { return false; }
bool TestSuite_ORV_Customer_Cmd::GetHybridTvStandard() { return false; }
bool TestSuite_ORV_Customer_Cmd::SetHybridTvStandard(bool) { return false; }
bool TestSuite_ORV_Customer_Cmd::GetPanelLock() { return false; }
bool TestSuite_ORV_Customer_Cmd::SetPanelLock(bool) { return false; }
bool TestSuite_ORV_Customer_Cmd::GetBlueScreen() { return false; }
bool TestSuite_ORV_Customer_Cmd::SetBlueScreen(bool) { return false; }
bool TestSuite_ORV_Customer_Cmd::GetHdmiInformationDisplay() { return false; }
bool TestSuite_ORV_Customer_Cmd::SetHdmiInformationDisplay(bool) { return false; }
bool TestSuite_ORV_Customer_Cmd::GetShowStickerMode() { return false; }
bool TestSuite_ORV_Customer_Cmd::SetShowStickerMode(bool) { return false; }
bool TestSuite_ORV_Customer_Cmd::GetAutomaticPowerDown() { return false; }
bool TestSuite_ORV_Customer_Cmd::SetAutomaticPowerDown(bool) { return false; }
// Unlike the automatic power down getter, this one needs an input source. It is the first argument
// here but the second in the setter, after the switch.
bool TestSuite_ORV_Customer_Cmd::GetNoSignalPowerDown(EN_AT_INPUT_SOURCE_TYPE) { return false; }
bool TestSuite_ORV_Customer_Cmd::SetNoSignalPowerDown(bool, EN_AT_INPUT_SOURCE_TYPE) { return false; }
bool TestSuite_ORV_Customer_Cmd::GetTvPowerOnControl() { return false; }
// Takes a mode and not a bool, so more than on and off can be told apart.
bool TestSuite_ORV_Customer_Cmd::SetTvPowerOnControl(EN_AT_POWER_ON_CTRL_MODE) { return false; }
// Serves subtype 27, where the table's order leaves that of the definitions: the labeling pair
// comes before the power-down operations there.
bool TestSuite_ORV_Customer_Cmd::GetInputLabeling(EN_AT_INPUT_LABELING_TYPE) { return false; }
// Reached through SetInputLabelingWithoutText, so the pointer is never null on that path and
// points to an empty text one byte long.
bool TestSuite_ORV_Customer_Cmd::SetInputLabeling(EN_AT_INPUT_LABELING_TYPE, char*) { return false; }
bool TestSuite_ORV_Customer_Cmd::GetColourSystem() { return false; }
// Takes no argument, so parameters sent with subtype 30 do not reach it.
bool TestSuite_ORV_Customer_Cmd::SetColourSystem() { return false; }
bool TestSuite_ORV_Customer_Cmd::GetPCHDMI2Audio() { return false; }
// The argument is an input source and not an on/off switch, unlike in most setters around it.
bool TestSuite_ORV_Customer_Cmd::SetPCHDMI2Audio(EN_AT_INPUT_SOURCE_TYPE) { return false; }
bool TestSuite_ORV_Customer_Cmd::GetHDMIRgbRange(unsigned char) { return false; }
// The first argument has the type of the getter's only one; the range to set follows it.
bool TestSuite_ORV_Customer_Cmd::SetHDMIRgbRange(unsigned char, EN_AT_HDMI_COLOR_RANGE) { return false; }
bool TestSuite_ORV_Customer_Cmd::GetVChipStatus() { return false; }
bool TestSuite_ORV_Customer_Cmd::SetVChipStatus(bool) { return false; }
bool TestSuite_ORV_Customer_Cmd::GetUsaMpaaRatingLock() { return false; }
// Carries a rating and a separate lock flag, whereas the two Canadian setters get the rating
// alone.
bool TestSuite_ORV_Customer_Cmd::SetUsaMpaaRatingLock(EN_AT_USA_MPAA_RATING_TYPE, bool) { return false; }
bool TestSuite_ORV_Customer_Cmd::GetCanadaEngRatingLock() { return false; }
bool TestSuite_ORV_Customer_Cmd::SetCanadaEngRatingLock(EN_AT_CANADA_ENG_RATING_TYPE) { return false; }
bool TestSuite_ORV_Customer_Cmd::GetCanadaFreRatingLock() { return false; }
bool TestSuite_ORV_Customer_Cmd::SetCanadaFreRatingLock(EN_AT_CANADA_FRE_RATING_TYPE) { return false; }
bool TestSuite_ORV_Customer_Cmd::GetRRTLock(unsigned long, unsigned long) { return false; }
// The lock is an unsigned char and not a bool, which is why row 58 names its converters. A sent
// 256 cut down to a byte would become 0 and read as unlocked; AsFlagByte delivers 1.
bool TestSuite_ORV_Customer_Cmd::SetRRTLock(unsigned long, unsigned long, unsigned char) { return false; }
bool TestSuite_ORV_Customer_Cmd::GetInputLock() { return false; }
bool TestSuite_ORV_Customer_Cmd::SetInputLock(EN_AT_INPUT_LOCK) { return false; }
bool TestSuite_ORV_Customer_Cmd::UpChannel() { return false; }
bool TestSuite_ORV_Customer_Cmd::DownChannel() { return false; }
bool TestSuite_ORV_Customer_Cmd::ShowDebugMsgValue() { return false; }
// The type is at least 64 bits wide, so a whole command parameter fits without losing its upper
// bits.
bool TestSuite_ORV_Customer_Cmd::SetDebugMode(unsigned long long) { return false; }
bool TestSuite_ORV_Customer_Cmd::ShowDebugMode() { return false; }
