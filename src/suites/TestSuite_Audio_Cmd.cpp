/*
 * Routes numbered audio test commands to the member function that serves each one.
 * ProcessATCommand passes the record to Dispatch, which uses the subtype minus one as an index
 * into the constant table kRows; the invoker stored there converts the record's parameters to the
 * argument types of the chosen operation and calls it. The operations defined here have no effect
 * and return false, so a listed subtype gives the same result as a gap or an unknown one. Nothing
 * here keeps state between commands, so they may come in any order.
 */
#include "TestSuite_Audio_Cmd.h"

#include "suites/SuiteDispatch.h"

namespace {

using zz::suite::Call;
using zz::suite::kGap;
using zz::suite::SuiteRow;
using P = TestSuite_Audio_Cmd;

// One row per subtype, from 1 on: the operation that serves it.
constexpr SuiteRow<P> kRows[] = {
    {1, Call<&P::GetDTVAudioStatus>},
    {2, Call<&P::GetDTVAudioType>},
    {3, Call<&P::GetATVAudioSoundMode>},
    {4, Call<&P::GetATVAudioStatus>},
    {5, Call<&P::GetAudioCurrentLanguage>},
    {6, Call<&P::GetAudioPrimaryLanguage>},
    {7, Call<&P::GetAudioSecondaryLanguage>},
    {8, Call<&P::GetAudioLanguageTypeList>},
    {9, Call<&P::GetAudioMuteState>},
    {10, Call<&P::SetAudioPEQ>},
    {11, kGap<P>},
    {12, kGap<P>},
    {13, kGap<P>},
    {14, kGap<P>},
    {15, kGap<P>},
    {16, kGap<P>},
    {17, kGap<P>},
    {18, kGap<P>},
    {19, kGap<P>},
    {20, kGap<P>},
    {21, kGap<P>},
    {22, kGap<P>},
    {23, kGap<P>},
    {24, kGap<P>},
    {25, kGap<P>},
    {26, kGap<P>},
    {27, kGap<P>},
    {28, kGap<P>},
    {29, Call<&P::GetSoundBalance>},
    {30, Call<&P::SetSoundBalance>},
    {31, Call<&P::GetSoundBass>},
    {32, Call<&P::SetSoundBass>},
    {33, Call<&P::GetSoundTreble>},
    {34, Call<&P::SetSoundTreble>},
    {35, Call<&P::GetSoundTvMountingMode>},
    {36, Call<&P::SetSoundTvMountingMode>},
    {37, Call<&P::GetSoundAudysessyDynamicVolume>},
    {38, Call<&P::SetSoundAudysessyDynamicVolume>},
    {39, Call<&P::GetSoundAudysseyEQ>},
    {40, Call<&P::SetSoundAudysseyEQ>},
    {41, Call<&P::GetSoundAudysseyABX>},
    {42, Call<&P::SetSoundAudysseyABX>},
    {43, Call<&P::GetSoundAudysseyVXT>},
    {44, Call<&P::SetSoundAudysseyVXT>},
    {45, Call<&P::GetSoundVoiceEnhancement>},
    {46, Call<&P::SetSoundVoiceEnhancement>},
    {47, Call<&P::GetSoundBassBoost>},
    {48, Call<&P::SetSoundBassBoost>},
    {49, Call<&P::GetSoundStable>},
    {50, Call<&P::SetSoundStable>},
    {51, Call<&P::GetSoundDynamicRangeControl>},
    {52, Call<&P::SetSoundDynamicRangeControl>},
    {53, Call<&P::GetSoundDualMode>},
    {54, Call<&P::SetSoundDualMode>},
    {55, Call<&P::GetSoundAudioLevelOffset>},
    {56, Call<&P::SetSoundAudioLevelOffset>},
    {57, Call<&P::GetSoundTVSpeaker>},
    {58, Call<&P::SetSoundTVSpeaker>},
    {59, Call<&P::GetSoundSpeakerLink>},
    {60, Call<&P::SetSoundSpeakerLink>},
    {61, Call<&P::GetSoundHeadPhoneLevel>},
    {62, Call<&P::SetSoundHeadPhoneLevel>},
    {63, Call<&P::GetSoundAudioDescription>},
    {64, Call<&P::SetSoundAudioDescription>},
    {65, Call<&P::GetSoundMixingLevel>},
    {66, Call<&P::SetSoundMixingLevel>},
    {67, Call<&P::GetAtvMtsMode>},
    {68, Call<&P::SetAtvMtsMode>},
    {69, Call<&P::GetSoundDigitalAudioSelection>},
    {70, Call<&P::SetSoundDigitalAudioSelection>},
    {71, Call<&P::GetSoundAudioFormat>},
    {72, Call<&P::SetSoundAudioFormat>},
    {73, Call<&P::GetSoundAudioDelay>},
    {74, Call<&P::SetSoundAudioDelay>},
    {75, Call<&P::GetSoundAudioAdjustment>},
    {76, Call<&P::SetSoundAudioAdjustment>},
};

// Dispatch indexes by position and never compares the stored number with the command's. A row out
// of place would therefore run the wrong operation; this check turns that into a compile error. To
// serve a gap, replace its row and keep the number.
static_assert(zz::suite::IsDense(kRows), "one row per subtype, in order");
// The density check alone would still pass if rows were dropped from the end, so the count is
// pinned too. Subtype 76 gives index 75 and is the last one accepted; 77 gives 76 and is refused.
// Adding a subtype means changing this number as well.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 76, "subtypes 1 to 76");

}  // namespace

TestSuite_Audio_Cmd::TestSuite_Audio_Cmd() {}

TestSuite_Audio_Cmd::~TestSuite_Audio_Cmd() {}

// Subtype 30, for example, becomes index 29 and reaches SetSoundBalance with P0. Subtype 0 wraps
// to 4294967295 and fails the same bound check as a number that is too large. The caller gets a
// plain false for an unknown subtype, a gap or a failed operation and cannot tell them apart.
bool TestSuite_Audio_Cmd::ProcessATCommand(AT_CMD cmd) { return zz::suite::Dispatch(*this, kRows, cmd); }

// Placeholders: no middleware call; each changes
// nothing and answers KER.
bool TestSuite_Audio_Cmd::GetDTVAudioStatus() { return false; }
bool TestSuite_Audio_Cmd::GetDTVAudioType() { return false; }
bool TestSuite_Audio_Cmd::GetATVAudioSoundMode() { return false; }
bool TestSuite_Audio_Cmd::GetATVAudioStatus() { return false; }
bool TestSuite_Audio_Cmd::GetAudioCurrentLanguage() { return false; }
bool TestSuite_Audio_Cmd::GetAudioPrimaryLanguage() { return false; }
bool TestSuite_Audio_Cmd::GetAudioSecondaryLanguage() { return false; }
bool TestSuite_Audio_Cmd::GetAudioLanguageTypeList() { return false; }
bool TestSuite_Audio_Cmd::GetAudioMuteState() { return false; }
// The parameter type chooses the conversion: for unsigned long the low 32 bits of P0 arrive, so
// 4294967297 is received as 1. Changing a type in a signature changes what the operation receives
// without any edit to the table.
bool TestSuite_Audio_Cmd::SetAudioPEQ(unsigned long) { return false; }
bool TestSuite_Audio_Cmd::GetSoundBalance() { return false; }
// signed char takes the low 8 bits of P0 as a signed number: -5 arrives as -5, 255 as -1 and 200
// as -56.
bool TestSuite_Audio_Cmd::SetSoundBalance(signed char) { return false; }
bool TestSuite_Audio_Cmd::GetSoundBass() { return false; }
bool TestSuite_Audio_Cmd::SetSoundBass(signed char) { return false; }
bool TestSuite_Audio_Cmd::GetSoundTreble() { return false; }
bool TestSuite_Audio_Cmd::SetSoundTreble(signed char) { return false; }
bool TestSuite_Audio_Cmd::GetSoundTvMountingMode() { return false; }
// An enumeration argument is cast from the low 32 bits of P0 with no check that the number names
// an enumerator, so a body that uses it has to handle other values.
bool TestSuite_Audio_Cmd::SetSoundTvMountingMode(EN_AT_TV_MOUNTING_MODE) { return false; }
bool TestSuite_Audio_Cmd::GetSoundAudysessyDynamicVolume() { return false; }
bool TestSuite_Audio_Cmd::SetSoundAudysessyDynamicVolume(EN_AT_AUDYSSEY_DYNAMIC_VOLUME_MODE) { return false; }
bool TestSuite_Audio_Cmd::GetSoundAudysseyEQ() { return false; }
bool TestSuite_Audio_Cmd::SetSoundAudysseyEQ(EN_AT_AUDYSSEY_EQ_MODE) { return false; }
bool TestSuite_Audio_Cmd::GetSoundAudysseyABX() { return false; }
bool TestSuite_Audio_Cmd::SetSoundAudysseyABX(EN_AT_AUDYSSEY_ABX_MODE) { return false; }
bool TestSuite_Audio_Cmd::GetSoundAudysseyVXT() { return false; }
bool TestSuite_Audio_Cmd::SetSoundAudysseyVXT(EN_AT_AUDYSSEY_VXT_MODE) { return false; }
bool TestSuite_Audio_Cmd::GetSoundVoiceEnhancement() { return false; }
// A bool looks at the whole 64-bit parameter, so 256 arrives as true although its low 8 bits are
// zero.
bool TestSuite_Audio_Cmd::SetSoundVoiceEnhancement(bool) { return false; }
bool TestSuite_Audio_Cmd::GetSoundBassBoost() { return false; }
bool TestSuite_Audio_Cmd::SetSoundBassBoost(EN_AT_SOUND_BASS_BOOST_MODE) { return false; }
bool TestSuite_Audio_Cmd::GetSoundStable() { return false; }
bool TestSuite_Audio_Cmd::SetSoundStable(bool) { return false; }
bool TestSuite_Audio_Cmd::GetSoundDynamicRangeControl() { return false; }
// Arguments are filled in declaration order: P0 gives the first flag and P1 the second, each true
// for a non-zero value.
bool TestSuite_Audio_Cmd::SetSoundDynamicRangeControl(bool, bool) { return false; }
bool TestSuite_Audio_Cmd::GetSoundDualMode() { return false; }
bool TestSuite_Audio_Cmd::SetSoundDualMode(unsigned char) { return false; }
// Unlike the other getters here, this one takes an argument, so subtype 55 needs the offset type
// in P0.
bool TestSuite_Audio_Cmd::GetSoundAudioLevelOffset(EN_AT_SOUND_AUDIO_LEVEL_OFFSET_TYPE) { return false; }
// P0 carries the same offset type as for the getter and P1 the level, cut to a signed 8-bit value.
// Swapping the two arguments would change the meaning of the command's parameters.
bool TestSuite_Audio_Cmd::SetSoundAudioLevelOffset(EN_AT_SOUND_AUDIO_LEVEL_OFFSET_TYPE, signed char) {
    return false;
}
bool TestSuite_Audio_Cmd::GetSoundTVSpeaker() { return false; }
bool TestSuite_Audio_Cmd::SetSoundTVSpeaker(EN_AT_SPEAKER_OUT_MODE) { return false; }
bool TestSuite_Audio_Cmd::GetSoundSpeakerLink() { return false; }
bool TestSuite_Audio_Cmd::SetSoundSpeakerLink(bool) { return false; }
bool TestSuite_Audio_Cmd::GetSoundHeadPhoneLevel() { return false; }
// unsigned char keeps the low 8 bits without a sign: 300 arrives as 44 and -1 as 255, so the range
// is cut before the operation sees it.
bool TestSuite_Audio_Cmd::SetSoundHeadPhoneLevel(unsigned char) { return false; }
bool TestSuite_Audio_Cmd::GetSoundAudioDescription() { return false; }
bool TestSuite_Audio_Cmd::SetSoundAudioDescription(bool) { return false; }
bool TestSuite_Audio_Cmd::GetSoundMixingLevel() { return false; }
bool TestSuite_Audio_Cmd::SetSoundMixingLevel(unsigned char) { return false; }
bool TestSuite_Audio_Cmd::GetAtvMtsMode() { return false; }
bool TestSuite_Audio_Cmd::SetAtvMtsMode(unsigned char) { return false; }
bool TestSuite_Audio_Cmd::GetSoundDigitalAudioSelection() { return false; }
bool TestSuite_Audio_Cmd::SetSoundDigitalAudioSelection(unsigned char) { return false; }
bool TestSuite_Audio_Cmd::GetSoundAudioFormat() { return false; }
bool TestSuite_Audio_Cmd::SetSoundAudioFormat(EN_AT_SPDIF_TYPE) { return false; }
bool TestSuite_Audio_Cmd::GetSoundAudioDelay() { return false; }
bool TestSuite_Audio_Cmd::SetSoundAudioDelay(bool) { return false; }
bool TestSuite_Audio_Cmd::GetSoundAudioAdjustment() { return false; }
bool TestSuite_Audio_Cmd::SetSoundAudioAdjustment(unsigned long) { return false; }
