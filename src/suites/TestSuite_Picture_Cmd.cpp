/*
 * Routes the picture test commands, subtypes 1 to 83, to the operations of TestSuite_Picture_Cmd.
 * ProcessATCommand gives the dispatcher the suite, the table and the command; the row for the
 * subtype converts the command's parameters to the types the operation declares and calls it.
 * Getters and setters mostly stand in pairs, with the getter on the lower number. An operation
 * answers with its bool alone, since no parameter is a reference or a pointer through which a
 * value could come back. Nothing is stored here, so a getter does not reflect an earlier setter.
 */
#include "TestSuite_Picture_Cmd.h"

#include "suites/SuiteDispatch.h"

namespace {

using zz::suite::AsFlagByte;
using zz::suite::Call;
using zz::suite::CallWith;
using zz::suite::kGap;
using zz::suite::SuiteRow;
using P = TestSuite_Picture_Cmd;

// One row per subtype, from 1 on: the operation that serves it.
constexpr SuiteRow<P> kRows[] = {
    {1, Call<&P::GetPictureMode>},
    {2, Call<&P::SetPictureMode>},
    {3, Call<&P::PictureReset>},
    {4, Call<&P::GetBacklightSensor>},
    {5, Call<&P::SetBacklightSensor>},
    {6, Call<&P::GetContrast>},
    {7, Call<&P::SetContrast>},
    {8, Call<&P::Getbrightness>},
    {9, Call<&P::Setbrightness>},
    {10, Call<&P::GetColour>},
    {11, Call<&P::SetColour>},
    {12, Call<&P::GetTint>},
    {13, Call<&P::SetTint>},
    {14, Call<&P::GetSharpness>},
    {15, Call<&P::SetSharpness>},
    {16, Call<&P::GetColourMaster>},
    {17, Call<&P::SetColourMaster>},
    {18, Call<&P::GetBaseColourAdjust>},
    {19, Call<&P::SetBaseColourAdjust>},
    {20, Call<&P::GetBaseColourTemperature>},
    {21, Call<&P::SetBaseColourTemperature>},
    {22, Call<&P::GetAutoBrightness>},
    {23, Call<&P::SetAutoBrightness>},
    {24, Call<&P::GetActiveBacklightControl>},
    {25, Call<&P::SetActiveBacklightControl>},
    {26, Call<&P::GetBlackWhiteLevel>},
    {27, Call<&P::SetBlackWhiteLevel>},
    {28, Call<&P::GetMpegNR>},
    {29, Call<&P::SetMpegNR>},
    {30, Call<&P::GetDynamicNR>},
    {31, Call<&P::SetDynamicNR>},
    {32, Call<&P::GetResolutionPlus>},
    {33, Call<&P::SetResolutionPlus>},
    {34, Call<&P::GetClearScan>},
    {35, Call<&P::SetClearScan>},
    {36, Call<&P::GetCinemaMode>},
    {37, Call<&P::SetCinemaMode>},
    {38, Call<&P::ResetAdvancedPictureSettings>},
    {39, Call<&P::GetTestPattern>},
    {40, Call<&P::SetTestPattern>},
    // Each colour's filter switch arrives as 1 or 0, whatever non-zero value was sent.
    {41, CallWith<&P::SetRGBFilter, AsFlagByte, AsFlagByte, AsFlagByte>},
    {42, Call<&P::GetColourDecoding>},
    {43, Call<&P::SetColourDecoding>},
    {44, Call<&P::SetWindowDisplay>},
    {45, Call<&P::GetWhiteBalanceType>},
    {46, Call<&P::SetWhiteBalanceType>},
    {47, Call<&P::GetWhiteBalance2pRGBGain>},
    {48, Call<&P::SetWhiteBalance2pRGBGain>},
    {49, Call<&P::GetWhiteBalance2pRGBOffset>},
    {50, Call<&P::SetWhiteBalance2pRGBOffset>},
    {51, Call<&P::GetWhiteBalance10pIRE>},
    {52, Call<&P::SetWhiteBalance10pIRE>},
    {53, Call<&P::GetWhiteBalance10pRGB>},
    {54, Call<&P::SetWhiteBalance10pRGB>},
    {55, kGap<P>},
    {56, kGap<P>},
    {57, kGap<P>},
    {58, kGap<P>},
    {59, Call<&P::RunAutoColourCalibration>},
    {60, Call<&P::GetApplyGammaCalibration>},
    {61, Call<&P::SetApplyGammaCalibration>},
    {62, Call<&P::GetAutoGammaCalibrationTargetColour>},
    {63, Call<&P::SetAutoGammaCalibrationTargetColour>},
    {64, Call<&P::GetAutoGammaCalibrationTargetGamma>},
    {65, Call<&P::SetAutoGammaCalibrationTargetGamma>},
    {66, Call<&P::StartAutoGammaCalibration>},
    {67, Call<&P::ResertAutoGammaCalibration>},
    {68, Call<&P::GetAutoFormat>},
    {69, Call<&P::SetAutoFormat>},
    {70, Call<&P::GetAspectRatio>},
    {71, Call<&P::SetAspectRatio>},
    {72, Call<&P::Get43Stretch>},
    {73, Call<&P::Set43Stretch>},
    {74, Call<&P::GetPicturePosition>},
    {75, Call<&P::SetPicturePosition>},
    {76, Call<&P::ResetPicturePosition>},
    {77, Call<&P::GetPCPosition>},
    {78, Call<&P::SetPCPosition>},
    {79, Call<&P::GetSamplingClock>},
    {80, Call<&P::SetSamplingClock>},
    {81, Call<&P::ResetPcSetting>},
    {82, Call<&P::GetColourTemperatureRgbLevel>},
    {83, Call<&P::SetColourTemperatureRgbLevel>},
};

// Fails the build if a row is missing in between, repeated or misplaced, so the four unused
// subtypes 55 to 58 have to stay as gap rows.
static_assert(zz::suite::IsDense(kRows), "one row per subtype, in order");
// The density check alone would still accept a table cut off at its end, for example after 80; the
// count of 83 catches that. Adding a subtype 84 means changing this number too.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 83, "subtypes 1 to 83");

}  // namespace

TestSuite_Picture_Cmd::TestSuite_Picture_Cmd() {}

TestSuite_Picture_Cmd::~TestSuite_Picture_Cmd() {}

// The table begins at 1, so no start is passed to the dispatcher; subtype 1 is array position 0.
bool TestSuite_Picture_Cmd::ProcessATCommand(AT_CMD cmd) { return zz::suite::Dispatch(*this, kRows, cmd); }

// Placeholders: no middleware call; each changes
// nothing and answers KER.
bool TestSuite_Picture_Cmd::GetPictureMode() { return false; }
// The parameter's enum type is what tells the row how to convert the number from the command, so
// the row itself lists no type.
bool TestSuite_Picture_Cmd::SetPictureMode(EN_AT_PICTURE) { return false; }
bool TestSuite_Picture_Cmd::PictureReset() { return false; }
bool TestSuite_Picture_Cmd::GetBacklightSensor() { return false; }
// A signed char, although the matching getter sits beside on/off settings: the value sent is a
// number and is not reduced to 1 or 0.
bool TestSuite_Picture_Cmd::SetBacklightSensor(signed char) { return false; }
bool TestSuite_Picture_Cmd::GetContrast() { return false; }
// Contrast, brightness, colour, tint and sharpness share this signed char type, which holds -128
// to 127. A larger number, such as 200, cannot arrive unchanged.
bool TestSuite_Picture_Cmd::SetContrast(signed char) { return false; }
bool TestSuite_Picture_Cmd::Getbrightness() { return false; }
bool TestSuite_Picture_Cmd::Setbrightness(signed char) { return false; }
bool TestSuite_Picture_Cmd::GetColour() { return false; }
bool TestSuite_Picture_Cmd::SetColour(signed char) { return false; }
bool TestSuite_Picture_Cmd::GetTint() { return false; }
bool TestSuite_Picture_Cmd::SetTint(signed char) { return false; }
bool TestSuite_Picture_Cmd::GetSharpness() { return false; }
bool TestSuite_Picture_Cmd::SetSharpness(signed char) { return false; }
bool TestSuite_Picture_Cmd::GetColourMaster() { return false; }
bool TestSuite_Picture_Cmd::SetColourMaster(bool) { return false; }
// The getter has the setter's full parameter list, a colour and three levels. They are passed by
// value, so they are input only and cannot carry the reading back.
bool TestSuite_Picture_Cmd::GetBaseColourAdjust(EN_AT_BASE_COLOR, signed char, signed char, signed char) {
    return false;
}
// The colour has to stay the first argument and the three levels after it, as in the getter, so
// that both subtypes read the command alike.
bool TestSuite_Picture_Cmd::SetBaseColourAdjust(EN_AT_BASE_COLOR, signed char, signed char, signed char) {
    return false;
}
bool TestSuite_Picture_Cmd::GetBaseColourTemperature() { return false; }
bool TestSuite_Picture_Cmd::SetBaseColourTemperature(EN_AT_COLOR_TEMP) { return false; }
bool TestSuite_Picture_Cmd::GetAutoBrightness() { return false; }
bool TestSuite_Picture_Cmd::SetAutoBrightness(bool) { return false; }
bool TestSuite_Picture_Cmd::GetActiveBacklightControl() { return false; }
// Takes a mode rather than a bool, unlike SetAutoBrightness just above it in the table.
bool TestSuite_Picture_Cmd::SetActiveBacklightControl(EN_AT_ACTIVE_BACKLIGHT_CONTROL_MODE) { return false; }
bool TestSuite_Picture_Cmd::GetBlackWhiteLevel() { return false; }
bool TestSuite_Picture_Cmd::SetBlackWhiteLevel(EN_AT_BW_TYPE) { return false; }
bool TestSuite_Picture_Cmd::GetMpegNR() { return false; }
bool TestSuite_Picture_Cmd::SetMpegNR(EN_AT_MPEG_NR) { return false; }
bool TestSuite_Picture_Cmd::GetDynamicNR() { return false; }
bool TestSuite_Picture_Cmd::SetDynamicNR(EN_AT_NR) { return false; }
bool TestSuite_Picture_Cmd::GetResolutionPlus() { return false; }
bool TestSuite_Picture_Cmd::SetResolutionPlus(bool) { return false; }
bool TestSuite_Picture_Cmd::GetClearScan() { return false; }
bool TestSuite_Picture_Cmd::SetClearScan(EN_AT_MFC_LEVEL) { return false; }
bool TestSuite_Picture_Cmd::GetCinemaMode() { return false; }
bool TestSuite_Picture_Cmd::SetCinemaMode(bool) { return false; }
// Serves subtype 38 and takes nothing, so it concerns the advanced settings as a group;
// PictureReset on subtype 3 is a separate operation.
bool TestSuite_Picture_Cmd::ResetAdvancedPictureSettings() { return false; }
bool TestSuite_Picture_Cmd::GetTestPattern() { return false; }
bool TestSuite_Picture_Cmd::SetTestPattern(bool) { return false; }
// The three switches are unsigned char and not bool, so row 41 names a converter for each.
// Parameters 256, 0 and 5 arrive as 1, 0 and 1, whereas cutting 256 down to a byte would give 0
// and switch the first filter off.
bool TestSuite_Picture_Cmd::SetRGBFilter(unsigned char, unsigned char, unsigned char) { return false; }
bool TestSuite_Picture_Cmd::GetColourDecoding() { return false; }
bool TestSuite_Picture_Cmd::SetColourDecoding(EN_AT_COLOUR_DECODING) { return false; }
// Has no getter in the table, so the alternation of getter and setter shifts here: from subtype 45
// on the getters have the odd numbers.
bool TestSuite_Picture_Cmd::SetWindowDisplay(bool) { return false; }
bool TestSuite_Picture_Cmd::GetWhiteBalanceType() { return false; }
bool TestSuite_Picture_Cmd::SetWhiteBalanceType(EN_AT_WHITE_BALANCE) { return false; }
bool TestSuite_Picture_Cmd::GetWhiteBalance2pRGBGain(signed char, signed char, signed char) { return false; }
// Gain and offset setters have identical signatures, so only the row number, 48 or 50, keeps them
// apart.
bool TestSuite_Picture_Cmd::SetWhiteBalance2pRGBGain(signed char, signed char, signed char) { return false; }
bool TestSuite_Picture_Cmd::GetWhiteBalance2pRGBOffset(signed char, signed char, signed char) {
    return false;
}
bool TestSuite_Picture_Cmd::SetWhiteBalance2pRGBOffset(signed char, signed char, signed char) {
    return false;
}
bool TestSuite_Picture_Cmd::GetWhiteBalance10pIRE(unsigned char) { return false; }
// One unsigned char, 0 to 255, in contrast to the signed levels of the RGB operations next to it.
bool TestSuite_Picture_Cmd::SetWhiteBalance10pIRE(unsigned char) { return false; }
bool TestSuite_Picture_Cmd::GetWhiteBalance10pRGB(signed char, signed char, signed char) { return false; }
// Receives three levels and nothing else. The number passed to SetWhiteBalance10pIRE on subtype 52
// is not among its arguments.
bool TestSuite_Picture_Cmd::SetWhiteBalance10pRGB(signed char, signed char, signed char) { return false; }
// First operation after the gap, on subtype 59.
bool TestSuite_Picture_Cmd::RunAutoColourCalibration() { return false; }
// Takes a bool like its setter, even though it is the reading half of the pair.
bool TestSuite_Picture_Cmd::GetApplyGammaCalibration(bool) { return false; }
bool TestSuite_Picture_Cmd::SetApplyGammaCalibration(bool) { return false; }
bool TestSuite_Picture_Cmd::GetAutoGammaCalibrationTargetColour() { return false; }
bool TestSuite_Picture_Cmd::SetAutoGammaCalibrationTargetColour(unsigned char) { return false; }
// The one floating-point parameter among these operations. The setter takes an unsigned char, so
// the two do not share a value type and their rows convert P0 differently.
bool TestSuite_Picture_Cmd::GetAutoGammaCalibrationTargetGamma(double) { return false; }
bool TestSuite_Picture_Cmd::SetAutoGammaCalibrationTargetGamma(unsigned char) { return false; }
bool TestSuite_Picture_Cmd::StartAutoGammaCalibration() { return false; }
// The table refers to this method by exactly this spelling, so a rename has to change both places
// and the class declaration.
bool TestSuite_Picture_Cmd::ResertAutoGammaCalibration() { return false; }
bool TestSuite_Picture_Cmd::GetAutoFormat() { return false; }
bool TestSuite_Picture_Cmd::SetAutoFormat(bool) { return false; }
bool TestSuite_Picture_Cmd::GetAspectRatio() { return false; }
bool TestSuite_Picture_Cmd::SetAspectRatio(EN_AT_VIDEO_ARC_TYPE) { return false; }
bool TestSuite_Picture_Cmd::Get43Stretch() { return false; }
bool TestSuite_Picture_Cmd::Set43Stretch(bool) { return false; }
bool TestSuite_Picture_Cmd::GetPicturePosition() { return false; }
// Two long values, wider than the signed char of the level setters, so positions beyond 127 fit.
bool TestSuite_Picture_Cmd::SetPicturePosition(long, long) { return false; }
bool TestSuite_Picture_Cmd::ResetPicturePosition() { return false; }
bool TestSuite_Picture_Cmd::GetPCPosition() { return false; }
// Same signature as SetPicturePosition; subtype 78 leads here and 75 to the other.
bool TestSuite_Picture_Cmd::SetPCPosition(long, long) { return false; }
bool TestSuite_Picture_Cmd::GetSamplingClock() { return false; }
// Back to the narrow signed char, although the position setters just before it take long.
bool TestSuite_Picture_Cmd::SetSamplingClock(signed char) { return false; }
bool TestSuite_Picture_Cmd::ResetPcSetting() { return false; }
bool TestSuite_Picture_Cmd::GetColourTemperatureRgbLevel(EN_AT_PQL_BASE_COLOR_TYPE) { return false; }
// The colour selector comes first, as in the getter, and the level to set is added after it.
bool TestSuite_Picture_Cmd::SetColourTemperatureRgbLevel(EN_AT_PQL_BASE_COLOR_TYPE, signed char) {
    return false;
}
