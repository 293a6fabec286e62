// The picture (type 43) and audio (type 20) suites: which subtype reaches
// which operation, with which converted arguments, and where each operation
// sits in the virtual table.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "AT_CmdManager.h"
#include "AT_TestSuiteManager.h"
#include "ConsoleFixture.h"
#include "SuiteTestKit.h"
#include "TestSuite_Audio_Cmd.h"
#include "TestSuite_Picture_Cmd.h"
#include "zz_sim.h"

namespace {

using zz::test::ExpectEverySubtypeRefused;
using zz::test::k2Pow32;
using zz::test::OpSlot;
using zz::test::RunSuiteCases;
using zz::test::SweepSubtypesAgainstOps;

// ---- Recorders: every operation overridden with its declared signature (a
// changed signature does not compile), each call recorded
// ----------------------

// A double argument, printed with one decimal so that it differs from an
// integer.
struct Real {
    // Wrapping the double in its own type, instead of passing it straight to Note, lets a separate
    // text overload be chosen for it. The overload sits in the same namespace as this type.
    double dValue;
};
// Nothing here calls this overload by name. Because Real is declared in the same namespace, an
// unqualified ArgText call inside a template from a header can find it through argument-dependent
// lookup, even though the header came first. Moving Real or this function to a different namespace
// would break that.
std::string ArgText(Real r) {
    // The longest value the cases use, -9223372036854775808.0, takes 22 characters and the final
    // zero, so it fits. snprintf cuts off anything longer than 63 characters instead of writing
    // past the end.
    char acText[64];
    // One decimal is enough to show the type: 3 passed as a double is recorded as 3.0, while an
    // integer argument would read 3. The whole-number samples, -2 to the power 63 included, are
    // exact in a double, so the expected digits are exact too.
    snprintf(acText, sizeof acText, "%.1f", r.dValue);
    return acText;
}

// Stands in for the picture suite in two roles: the dispatcher calls it through the virtual
// operations inherited from TestSuite_Picture_Cmd, and the test reads what happened through
// CallLog. An override does no work beyond handing its own name and arguments to Note and
// returning Note's result, which the dispatcher sees as the outcome of the operation.
class PictureRecorder : public TestSuite_Picture_Cmd, public zz::test::CallLog {
public:
    // __func__ is the bare method name without the class, so this call is recorded as
    // GetPictureMode(), which is the form the case tables spell out.
    bool GetPictureMode() override { return Note(__func__); }
    // Enumeration arguments are recorded as the letter e and the number, so 3 gives
    // SetPictureMode(e3). The prefix tells an enumeration from a plain signed value in the
    // expected text.
    bool SetPictureMode(EN_AT_PICTURE a) override { return Note(__func__, a); }
    bool PictureReset() override { return Note(__func__); }
    bool GetBacklightSensor() override { return Note(__func__); }
    bool SetBacklightSensor(signed char a) override { return Note(__func__, a); }
    bool GetContrast() override { return Note(__func__); }
    // A signed char is recorded as a number, not as a character: parameter 200 arrives as 200 -
    // 256 = -56 and gives SetContrast(-56).
    bool SetContrast(signed char a) override { return Note(__func__, a); }
    bool Getbrightness() override { return Note(__func__); }
    bool Setbrightness(signed char a) override { return Note(__func__, a); }
    bool GetColour() override { return Note(__func__); }
    bool SetColour(signed char a) override { return Note(__func__, a); }
    bool GetTint() override { return Note(__func__); }
    bool SetTint(signed char a) override { return Note(__func__, a); }
    bool GetSharpness() override { return Note(__func__); }
    bool SetSharpness(signed char a) override { return Note(__func__, a); }
    bool GetColourMaster() override { return Note(__func__); }
    // A bool is recorded as true or false. A parameter that reached this operation as a plain
    // number would therefore give a different text from the expected one.
    bool SetColourMaster(bool a) override { return Note(__func__, a); }
    // The arguments are passed to Note in declaration order. That order is what lets a case with
    // four distinct values, such as e7,-56,-1,127, reveal two swapped parameters.
    bool GetBaseColourAdjust(EN_AT_BASE_COLOR a, signed char b, signed char c, signed char d) override {
        return Note(__func__, a, b, c, d);
    }
    bool SetBaseColourAdjust(EN_AT_BASE_COLOR a, signed char b, signed char c, signed char d) override {
        return Note(__func__, a, b, c, d);
    }
    bool GetBaseColourTemperature() override { return Note(__func__); }
    bool SetBaseColourTemperature(EN_AT_COLOR_TEMP a) override { return Note(__func__, a); }
    bool GetAutoBrightness() override { return Note(__func__); }
    bool SetAutoBrightness(bool a) override { return Note(__func__, a); }
    bool GetActiveBacklightControl() override { return Note(__func__); }
    bool SetActiveBacklightControl(EN_AT_ACTIVE_BACKLIGHT_CONTROL_MODE a) override {
        return Note(__func__, a);
    }
    bool GetBlackWhiteLevel() override { return Note(__func__); }
    bool SetBlackWhiteLevel(EN_AT_BW_TYPE a) override { return Note(__func__, a); }
    bool GetMpegNR() override { return Note(__func__); }
    bool SetMpegNR(EN_AT_MPEG_NR a) override { return Note(__func__, a); }
    bool GetDynamicNR() override { return Note(__func__); }
    bool SetDynamicNR(EN_AT_NR a) override { return Note(__func__, a); }
    bool GetResolutionPlus() override { return Note(__func__); }
    bool SetResolutionPlus(bool a) override { return Note(__func__, a); }
    bool GetClearScan() override { return Note(__func__); }
    bool SetClearScan(EN_AT_MFC_LEVEL a) override { return Note(__func__, a); }
    bool GetCinemaMode() override { return Note(__func__); }
    bool SetCinemaMode(bool a) override { return Note(__func__, a); }
    bool ResetAdvancedPictureSettings() override { return Note(__func__); }
    bool GetTestPattern() override { return Note(__func__); }
    bool SetTestPattern(bool a) override { return Note(__func__, a); }
    // Unsigned bytes carry the prefix u in the record. The three switches are declared as bytes,
    // not as bool, so an enabled filter appears as u1 and not as true.
    bool SetRGBFilter(unsigned char a, unsigned char b, unsigned char c) override {
        return Note(__func__, a, b, c);
    }
    bool GetColourDecoding() override { return Note(__func__); }
    bool SetColourDecoding(EN_AT_COLOUR_DECODING a) override { return Note(__func__, a); }
    bool SetWindowDisplay(bool a) override { return Note(__func__, a); }
    bool GetWhiteBalanceType() override { return Note(__func__); }
    bool SetWhiteBalanceType(EN_AT_WHITE_BALANCE a) override { return Note(__func__, a); }
    // This getter takes three values by its declaration, and they are recorded like those of the
    // setter. The cases can then check the conversion for both directions.
    bool GetWhiteBalance2pRGBGain(signed char a, signed char b, signed char c) override {
        return Note(__func__, a, b, c);
    }
    bool SetWhiteBalance2pRGBGain(signed char a, signed char b, signed char c) override {
        return Note(__func__, a, b, c);
    }
    bool GetWhiteBalance2pRGBOffset(signed char a, signed char b, signed char c) override {
        return Note(__func__, a, b, c);
    }
    bool SetWhiteBalance2pRGBOffset(signed char a, signed char b, signed char c) override {
        return Note(__func__, a, b, c);
    }
    bool GetWhiteBalance10pIRE(unsigned char a) override { return Note(__func__, a); }
    bool SetWhiteBalance10pIRE(unsigned char a) override { return Note(__func__, a); }
    bool GetWhiteBalance10pRGB(signed char a, signed char b, signed char c) override {
        return Note(__func__, a, b, c);
    }
    bool SetWhiteBalance10pRGB(signed char a, signed char b, signed char c) override {
        return Note(__func__, a, b, c);
    }
    bool RunAutoColourCalibration() override { return Note(__func__); }
    bool GetApplyGammaCalibration(bool a) override { return Note(__func__, a); }
    bool SetApplyGammaCalibration(bool a) override { return Note(__func__, a); }
    bool GetAutoGammaCalibrationTargetColour() override { return Note(__func__); }
    bool SetAutoGammaCalibrationTargetColour(unsigned char a) override { return Note(__func__, a); }
    // The argument is wrapped in Real so that the record shows it was passed as a double. The
    // matching setter takes an unsigned char, so the pair is recorded in different forms: 3.0
    // here, but u3 there for the same parameter.
    bool GetAutoGammaCalibrationTargetGamma(double a) override { return Note(__func__, Real{a}); }
    bool SetAutoGammaCalibrationTargetGamma(unsigned char a) override { return Note(__func__, a); }
    bool StartAutoGammaCalibration() override { return Note(__func__); }
    // The spelling matters: __func__ records exactly this identifier, and the slot list below
    // names it again. A rename in the suite has to be carried through to both places.
    bool ResertAutoGammaCalibration() override { return Note(__func__); }
    bool GetAutoFormat() override { return Note(__func__); }
    bool SetAutoFormat(bool a) override { return Note(__func__, a); }
    bool GetAspectRatio() override { return Note(__func__); }
    bool SetAspectRatio(EN_AT_VIDEO_ARC_TYPE a) override { return Note(__func__, a); }
    bool Get43Stretch() override { return Note(__func__); }
    bool Set43Stretch(bool a) override { return Note(__func__, a); }
    bool GetPicturePosition() override { return Note(__func__); }
    // Two signed long values, recorded without a prefix. The cases expect 32-bit results, so
    // 0xFFFFFFFF must show up here as -1.
    bool SetPicturePosition(long a, long b) override { return Note(__func__, a, b); }
    bool ResetPicturePosition() override { return Note(__func__); }
    bool GetPCPosition() override { return Note(__func__); }
    bool SetPCPosition(long a, long b) override { return Note(__func__, a, b); }
    bool GetSamplingClock() override { return Note(__func__); }
    bool SetSamplingClock(signed char a) override { return Note(__func__, a); }
    bool ResetPcSetting() override { return Note(__func__); }
    bool GetColourTemperatureRgbLevel(EN_AT_PQL_BASE_COLOR_TYPE a) override { return Note(__func__, a); }
    // Mixes an enumeration with a signed byte, so one call shows both conversions: parameters 4
    // and 300 become e4 and 300 - 256 = 44.
    bool SetColourTemperatureRgbLevel(EN_AT_PQL_BASE_COLOR_TYPE a, signed char b) override {
        return Note(__func__, a, b);
    }
};

// The audio counterpart of the recorder above, built on the same CallLog base. The shared base
// lets one test handle both suites through a single log pointer, although the suite classes
// declare different operations.
class AudioRecorder : public TestSuite_Audio_Cmd, public zz::test::CallLog {
public:
    bool GetDTVAudioStatus() override { return Note(__func__); }
    bool GetDTVAudioType() override { return Note(__func__); }
    bool GetATVAudioSoundMode() override { return Note(__func__); }
    bool GetATVAudioStatus() override { return Note(__func__); }
    bool GetAudioCurrentLanguage() override { return Note(__func__); }
    bool GetAudioPrimaryLanguage() override { return Note(__func__); }
    bool GetAudioSecondaryLanguage() override { return Note(__func__); }
    bool GetAudioLanguageTypeList() override { return Note(__func__); }
    bool GetAudioMuteState() override { return Note(__func__); }
    // Unsigned long arguments share the prefix u with unsigned bytes; only the range tells them
    // apart. Parameter -1 is recorded as u4294967295 here, but it would be u255 for an unsigned
    // char.
    bool SetAudioPEQ(unsigned long a) override { return Note(__func__, a); }
    bool GetSoundBalance() override { return Note(__func__); }
    bool SetSoundBalance(signed char a) override { return Note(__func__, a); }
    bool GetSoundBass() override { return Note(__func__); }
    bool SetSoundBass(signed char a) override { return Note(__func__, a); }
    bool GetSoundTreble() override { return Note(__func__); }
    bool SetSoundTreble(signed char a) override { return Note(__func__, a); }
    bool GetSoundTvMountingMode() override { return Note(__func__); }
    bool SetSoundTvMountingMode(EN_AT_TV_MOUNTING_MODE a) override { return Note(__func__, a); }
    bool GetSoundAudysessyDynamicVolume() override { return Note(__func__); }
    bool SetSoundAudysessyDynamicVolume(EN_AT_AUDYSSEY_DYNAMIC_VOLUME_MODE a) override {
        return Note(__func__, a);
    }
    bool GetSoundAudysseyEQ() override { return Note(__func__); }
    bool SetSoundAudysseyEQ(EN_AT_AUDYSSEY_EQ_MODE a) override { return Note(__func__, a); }
    bool GetSoundAudysseyABX() override { return Note(__func__); }
    bool SetSoundAudysseyABX(EN_AT_AUDYSSEY_ABX_MODE a) override { return Note(__func__, a); }
    bool GetSoundAudysseyVXT() override { return Note(__func__); }
    bool SetSoundAudysseyVXT(EN_AT_AUDYSSEY_VXT_MODE a) override { return Note(__func__, a); }
    bool GetSoundVoiceEnhancement() override { return Note(__func__); }
    bool SetSoundVoiceEnhancement(bool a) override { return Note(__func__, a); }
    bool GetSoundBassBoost() override { return Note(__func__); }
    bool SetSoundBassBoost(EN_AT_SOUND_BASS_BOOST_MODE a) override { return Note(__func__, a); }
    bool GetSoundStable() override { return Note(__func__); }
    bool SetSoundStable(bool a) override { return Note(__func__, a); }
    bool GetSoundDynamicRangeControl() override { return Note(__func__); }
    // Both flags are recorded separately, so 0,7 gives (false,true). A dispatcher that used the
    // first parameter twice would record (false,false) and fail the case.
    bool SetSoundDynamicRangeControl(bool a, bool b) override { return Note(__func__, a, b); }
    bool GetSoundDualMode() override { return Note(__func__); }
    bool SetSoundDualMode(unsigned char a) override { return Note(__func__, a); }
    bool GetSoundAudioLevelOffset(EN_AT_SOUND_AUDIO_LEVEL_OFFSET_TYPE a) override {
        return Note(__func__, a);
    }
    // The level is a signed byte while the type before it is an enumeration, so 3,200 is recorded
    // as (e3,-56).
    bool SetSoundAudioLevelOffset(EN_AT_SOUND_AUDIO_LEVEL_OFFSET_TYPE a, signed char b) override {
        return Note(__func__, a, b);
    }
    bool GetSoundTVSpeaker() override { return Note(__func__); }
    bool SetSoundTVSpeaker(EN_AT_SPEAKER_OUT_MODE a) override { return Note(__func__, a); }
    bool GetSoundSpeakerLink() override { return Note(__func__); }
    bool SetSoundSpeakerLink(bool a) override { return Note(__func__, a); }
    bool GetSoundHeadPhoneLevel() override { return Note(__func__); }
    bool SetSoundHeadPhoneLevel(unsigned char a) override { return Note(__func__, a); }
    bool GetSoundAudioDescription() override { return Note(__func__); }
    bool SetSoundAudioDescription(bool a) override { return Note(__func__, a); }
    bool GetSoundMixingLevel() override { return Note(__func__); }
    bool SetSoundMixingLevel(unsigned char a) override { return Note(__func__, a); }
    bool GetAtvMtsMode() override { return Note(__func__); }
    bool SetAtvMtsMode(unsigned char a) override { return Note(__func__, a); }
    bool GetSoundDigitalAudioSelection() override { return Note(__func__); }
    bool SetSoundDigitalAudioSelection(unsigned char a) override { return Note(__func__, a); }
    bool GetSoundAudioFormat() override { return Note(__func__); }
    bool SetSoundAudioFormat(EN_AT_SPDIF_TYPE a) override { return Note(__func__, a); }
    bool GetSoundAudioDelay() override { return Note(__func__); }
    bool SetSoundAudioDelay(bool a) override { return Note(__func__, a); }
    bool GetSoundAudioAdjustment() override { return Note(__func__); }
    bool SetSoundAudioAdjustment(unsigned long a) override { return Note(__func__, a); }
};

// ---- The operations in their declared order: entry i is operation No. i + 1
// ----

std::vector<OpSlot> PictureOps() {
    using Suite = TestSuite_Picture_Cmd;
    // The order here is itself an expectation, so a new operation belongs at its declared
    // position, not at the end. Index 6, for example, is SetContrast, operation 7, which subtype 7
    // has to reach. Swapping two entries would make the sweep expect the wrong operation. The
    // local alias Suite gives ZZ_OP_SLOT the class whose members are named.
    return {
        ZZ_OP_SLOT(GetPictureMode),
        ZZ_OP_SLOT(SetPictureMode),
        ZZ_OP_SLOT(PictureReset),
        ZZ_OP_SLOT(GetBacklightSensor),
        ZZ_OP_SLOT(SetBacklightSensor),
        ZZ_OP_SLOT(GetContrast),
        ZZ_OP_SLOT(SetContrast),
        ZZ_OP_SLOT(Getbrightness),
        ZZ_OP_SLOT(Setbrightness),
        ZZ_OP_SLOT(GetColour),
        ZZ_OP_SLOT(SetColour),
        ZZ_OP_SLOT(GetTint),
        ZZ_OP_SLOT(SetTint),
        ZZ_OP_SLOT(GetSharpness),
        ZZ_OP_SLOT(SetSharpness),
        ZZ_OP_SLOT(GetColourMaster),
        ZZ_OP_SLOT(SetColourMaster),
        ZZ_OP_SLOT(GetBaseColourAdjust),
        ZZ_OP_SLOT(SetBaseColourAdjust),
        ZZ_OP_SLOT(GetBaseColourTemperature),
        ZZ_OP_SLOT(SetBaseColourTemperature),
        ZZ_OP_SLOT(GetAutoBrightness),
        ZZ_OP_SLOT(SetAutoBrightness),
        ZZ_OP_SLOT(GetActiveBacklightControl),
        ZZ_OP_SLOT(SetActiveBacklightControl),
        ZZ_OP_SLOT(GetBlackWhiteLevel),
        ZZ_OP_SLOT(SetBlackWhiteLevel),
        ZZ_OP_SLOT(GetMpegNR),
        ZZ_OP_SLOT(SetMpegNR),
        ZZ_OP_SLOT(GetDynamicNR),
        ZZ_OP_SLOT(SetDynamicNR),
        ZZ_OP_SLOT(GetResolutionPlus),
        ZZ_OP_SLOT(SetResolutionPlus),
        ZZ_OP_SLOT(GetClearScan),
        ZZ_OP_SLOT(SetClearScan),
        ZZ_OP_SLOT(GetCinemaMode),
        ZZ_OP_SLOT(SetCinemaMode),
        ZZ_OP_SLOT(ResetAdvancedPictureSettings),
        ZZ_OP_SLOT(GetTestPattern),
        ZZ_OP_SLOT(SetTestPattern),
        ZZ_OP_SLOT(SetRGBFilter),
        ZZ_OP_SLOT(GetColourDecoding),
        ZZ_OP_SLOT(SetColourDecoding),
        ZZ_OP_SLOT(SetWindowDisplay),
        ZZ_OP_SLOT(GetWhiteBalanceType),
        ZZ_OP_SLOT(SetWhiteBalanceType),
        ZZ_OP_SLOT(GetWhiteBalance2pRGBGain),
        ZZ_OP_SLOT(SetWhiteBalance2pRGBGain),
        ZZ_OP_SLOT(GetWhiteBalance2pRGBOffset),
        ZZ_OP_SLOT(SetWhiteBalance2pRGBOffset),
        ZZ_OP_SLOT(GetWhiteBalance10pIRE),
        ZZ_OP_SLOT(SetWhiteBalance10pIRE),
        ZZ_OP_SLOT(GetWhiteBalance10pRGB),
        ZZ_OP_SLOT(SetWhiteBalance10pRGB),
        ZZ_OP_SLOT(RunAutoColourCalibration),
        ZZ_OP_SLOT(GetApplyGammaCalibration),
        ZZ_OP_SLOT(SetApplyGammaCalibration),
        ZZ_OP_SLOT(GetAutoGammaCalibrationTargetColour),
        ZZ_OP_SLOT(SetAutoGammaCalibrationTargetColour),
        ZZ_OP_SLOT(GetAutoGammaCalibrationTargetGamma),
        ZZ_OP_SLOT(SetAutoGammaCalibrationTargetGamma),
        ZZ_OP_SLOT(StartAutoGammaCalibration),
        ZZ_OP_SLOT(ResertAutoGammaCalibration),
        ZZ_OP_SLOT(GetAutoFormat),
        ZZ_OP_SLOT(SetAutoFormat),
        ZZ_OP_SLOT(GetAspectRatio),
        ZZ_OP_SLOT(SetAspectRatio),
        ZZ_OP_SLOT(Get43Stretch),
        ZZ_OP_SLOT(Set43Stretch),
        ZZ_OP_SLOT(GetPicturePosition),
        ZZ_OP_SLOT(SetPicturePosition),
        ZZ_OP_SLOT(ResetPicturePosition),
        ZZ_OP_SLOT(GetPCPosition),
        ZZ_OP_SLOT(SetPCPosition),
        ZZ_OP_SLOT(GetSamplingClock),
        ZZ_OP_SLOT(SetSamplingClock),
        ZZ_OP_SLOT(ResetPcSetting),
        ZZ_OP_SLOT(GetColourTemperatureRgbLevel),
        ZZ_OP_SLOT(SetColourTemperatureRgbLevel),
    };
}

// Builds the audio list by the same rule as PictureOps, with its own Suite alias, so the macro
// resolves the names in the audio class.
std::vector<OpSlot> AudioOps() {
    using Suite = TestSuite_Audio_Cmd;
    // The first ten entries belong to subtypes 1 to 10. The eleventh, GetSoundBalance, is reached
    // by subtype 29, because the subtypes skip 11 to 28 while the operations run on without a gap.
    return {
        ZZ_OP_SLOT(GetDTVAudioStatus),
        ZZ_OP_SLOT(GetDTVAudioType),
        ZZ_OP_SLOT(GetATVAudioSoundMode),
        ZZ_OP_SLOT(GetATVAudioStatus),
        ZZ_OP_SLOT(GetAudioCurrentLanguage),
        ZZ_OP_SLOT(GetAudioPrimaryLanguage),
        ZZ_OP_SLOT(GetAudioSecondaryLanguage),
        ZZ_OP_SLOT(GetAudioLanguageTypeList),
        ZZ_OP_SLOT(GetAudioMuteState),
        ZZ_OP_SLOT(SetAudioPEQ),
        ZZ_OP_SLOT(GetSoundBalance),
        ZZ_OP_SLOT(SetSoundBalance),
        ZZ_OP_SLOT(GetSoundBass),
        ZZ_OP_SLOT(SetSoundBass),
        ZZ_OP_SLOT(GetSoundTreble),
        ZZ_OP_SLOT(SetSoundTreble),
        ZZ_OP_SLOT(GetSoundTvMountingMode),
        ZZ_OP_SLOT(SetSoundTvMountingMode),
        ZZ_OP_SLOT(GetSoundAudysessyDynamicVolume),
        ZZ_OP_SLOT(SetSoundAudysessyDynamicVolume),
        ZZ_OP_SLOT(GetSoundAudysseyEQ),
        ZZ_OP_SLOT(SetSoundAudysseyEQ),
        ZZ_OP_SLOT(GetSoundAudysseyABX),
        ZZ_OP_SLOT(SetSoundAudysseyABX),
        ZZ_OP_SLOT(GetSoundAudysseyVXT),
        ZZ_OP_SLOT(SetSoundAudysseyVXT),
        ZZ_OP_SLOT(GetSoundVoiceEnhancement),
        ZZ_OP_SLOT(SetSoundVoiceEnhancement),
        ZZ_OP_SLOT(GetSoundBassBoost),
        ZZ_OP_SLOT(SetSoundBassBoost),
        ZZ_OP_SLOT(GetSoundStable),
        ZZ_OP_SLOT(SetSoundStable),
        ZZ_OP_SLOT(GetSoundDynamicRangeControl),
        ZZ_OP_SLOT(SetSoundDynamicRangeControl),
        ZZ_OP_SLOT(GetSoundDualMode),
        ZZ_OP_SLOT(SetSoundDualMode),
        ZZ_OP_SLOT(GetSoundAudioLevelOffset),
        ZZ_OP_SLOT(SetSoundAudioLevelOffset),
        ZZ_OP_SLOT(GetSoundTVSpeaker),
        ZZ_OP_SLOT(SetSoundTVSpeaker),
        ZZ_OP_SLOT(GetSoundSpeakerLink),
        ZZ_OP_SLOT(SetSoundSpeakerLink),
        ZZ_OP_SLOT(GetSoundHeadPhoneLevel),
        ZZ_OP_SLOT(SetSoundHeadPhoneLevel),
        ZZ_OP_SLOT(GetSoundAudioDescription),
        ZZ_OP_SLOT(SetSoundAudioDescription),
        ZZ_OP_SLOT(GetSoundMixingLevel),
        ZZ_OP_SLOT(SetSoundMixingLevel),
        ZZ_OP_SLOT(GetAtvMtsMode),
        ZZ_OP_SLOT(SetAtvMtsMode),
        ZZ_OP_SLOT(GetSoundDigitalAudioSelection),
        ZZ_OP_SLOT(SetSoundDigitalAudioSelection),
        ZZ_OP_SLOT(GetSoundAudioFormat),
        ZZ_OP_SLOT(SetSoundAudioFormat),
        ZZ_OP_SLOT(GetSoundAudioDelay),
        ZZ_OP_SLOT(SetSoundAudioDelay),
        ZZ_OP_SLOT(GetSoundAudioAdjustment),
        ZZ_OP_SLOT(SetSoundAudioAdjustment),
    };
}

// ---- Picture
// -----------------------------------------------------------------

TEST(test_suites_picture, EverySubtypeReachesItsOperation) {
    // The two mapped ranges hold 54 and 25 subtypes, together 79 operations. ASSERT ends the test
    // here if the list has another length, before the sweep works with operation numbers that
    // could lie beyond its end.
    ASSERT_EQ(PictureOps().size(), 79u);
    // The function passed in is the expected mapping from subtype to operation number. It is
    // written out independently of the dispatcher, and 0 stands for no operation, which is free
    // for that use because the numbers start at 1.
    SweepSubtypesAgainstOps<PictureRecorder>(PictureOps(), 1, 83, [](int32_t s) {
        if (s >= 1 && s <= 54) return static_cast<int>(s);
        // Subtypes 55 to 58 have no operation, so the numbers after them shift by four: 59 - 4 =
        // 55 is RunAutoColourCalibration, and 83 - 4 = 79 is the last entry in the list.
        if (s >= 59 && s <= 83) return static_cast<int>(s - 4);
        return 0;
    });
}

// The sweep above settles which operation a subtype reaches; this test settles what the operation
// receives. Parameters come in as signed 64-bit values, and the declared argument type decides how
// each one is narrowed or tested.
TEST(test_suites_picture, ConvertsParametersByDeclaredType) {
    // A row holds the subtype, the parameters, the exact text to be recorded and the expected
    // result of the command. Values are chosen so that a wrong conversion changes the text: for
    // subtype 17, the number 2 to the power 32 has 32 zero low bits, so narrowing it before the
    // test against zero would record false instead of true.
    RunSuiteCases<PictureRecorder>({
        // First, last, and the gap 55 to 58 with its neighbours.
        {1, {}, "GetPictureMode()", true},
        {83, {4, 300, 9}, "SetColourTemperatureRgbLevel(e4,44)", true},
        {54, {1, 2, 3}, "SetWhiteBalance10pRGB(1,2,3)", true},
        {55, {1, 2, 3}, "", false},
        {56, {}, "", false},
        {57, {}, "", false},
        {58, {1}, "", false},
        {59, {}, "RunAutoColourCalibration()", true},
        // Outside 1 to 83.
        {0, {1}, "", false},
        {-1, {1}, "", false},
        {84, {1}, "", false},
        {INT32_MIN, {1}, "", false},
        {INT32_MAX, {1}, "", false},
        // signed char: the low 8 bits read as signed.
        {7, {200}, "SetContrast(-56)", true},
        {7, {127}, "SetContrast(127)", true},
        {7, {128}, "SetContrast(-128)", true},
        {7, {-1}, "SetContrast(-1)", true},
        {7, {k2Pow32 + 5}, "SetContrast(5)", true},
        {80, {INT64_MIN}, "SetSamplingClock(0)", true},
        // unsigned char: the low 8 bits.
        {52, {300}, "SetWhiteBalance10pIRE(u44)", true},
        {52, {-1}, "SetWhiteBalance10pIRE(u255)", true},
        {51, {257}, "GetWhiteBalance10pIRE(u1)", true},
        {65, {256}, "SetAutoGammaCalibrationTargetGamma(u0)", true},
        {63, {INT64_MAX}, "SetAutoGammaCalibrationTargetColour(u255)", true},
        // bool: the whole 64-bit value against zero.
        {17, {k2Pow32}, "SetColourMaster(true)", true},
        {17, {0, 1}, "SetColourMaster(false)", true},
        {17, {INT64_MIN}, "SetColourMaster(true)", true},
        {60, {256}, "GetApplyGammaCalibration(true)", true},
        {44, {-1}, "SetWindowDisplay(true)", true},
        // The RGB filter switches: bytes that carry 1 or 0 by the same test,
        // so 256 (low byte 0) switches a filter on.
        {41, {5, 0, k2Pow32}, "SetRGBFilter(u1,u0,u1)", true},
        {41, {256, -1, 0}, "SetRGBFilter(u1,u1,u0)", true},
        // double: the signed 64-bit value.
        {64, {3}, "GetAutoGammaCalibrationTargetGamma(3.0)", true},
        {64, {-2}, "GetAutoGammaCalibrationTargetGamma(-2.0)", true},
        {64, {INT64_C(1) << 40}, "GetAutoGammaCalibrationTargetGamma(1099511627776.0)", true},
        {64, {INT64_MIN}, "GetAutoGammaCalibrationTargetGamma(-9223372036854775808.0)", true},
        // Enumerations: the low 32 bits, passed through unchecked.
        {2, {3}, "SetPictureMode(e3)", true},
        {2, {k2Pow32 + 3}, "SetPictureMode(e3)", true},
        {2, {0xFFFFFFFF}, "SetPictureMode(e-1)", true},
        {71, {INT64_C(0x80000000)}, "SetAspectRatio(e-2147483648)", true},
        {82, {-7}, "GetColourTemperatureRgbLevel(e-7)", true},
        // long: the low 32 bits, signed.
        {75, {5, -3, 99}, "SetPicturePosition(5,-3)", true},
        {75, {0xFFFFFFFF, k2Pow32 + 7}, "SetPicturePosition(-1,7)", true},
        {78, {INT64_C(0x80000000), INT64_C(0x17FFFFFFF)}, "SetPCPosition(-2147483648,2147483647)", true},
        // Several arguments: each from its own parameter, in order; later
        // parameters are ignored.
        {18, {7, 200, -1, 0x17F, 99}, "GetBaseColourAdjust(e7,-56,-1,127)", true},
        {19, {k2Pow32 + 1, 1, 2, 3, 4}, "SetBaseColourAdjust(e1,1,2,3)", true},
        {47, {255, 1, 128}, "GetWhiteBalance2pRGBGain(-1,1,-128)", true},
        {48, {10, 20, 30, 40}, "SetWhiteBalance2pRGBGain(10,20,30)", true},
        {49, {-10, 0, 256}, "GetWhiteBalance2pRGBOffset(-10,0,0)", true},
        {50, {1, 2, 3}, "SetWhiteBalance2pRGBOffset(1,2,3)", true},
        {53, {3, 2, 1}, "GetWhiteBalance10pRGB(3,2,1)", true},
    });
}

// Uses the real suite class instead of the recorder, so the result comes from the operations
// themselves. The range includes the gap 55 to 58, which is refused because no operation exists
// there. A subtype whose operation starts to succeed no longer fits this test and has to be taken
// out of the range.
TEST(test_suites_picture, EverySubtypeIsAPlaceholderAnsweringKER) {
    ExpectEverySubtypeRefused<TestSuite_Picture_Cmd>(1, 83);
}

// ---- Audio ------------------------------------------------------------------

TEST(test_suites_audio, EverySubtypeReachesItsOperation) {
    // Ten subtypes before the gap and 48 after it make 58 operations. As in the picture test, a
    // wrong count stops the test before the sweep.
    ASSERT_EQ(AudioOps().size(), 58u);
    SweepSubtypesAgainstOps<AudioRecorder>(AudioOps(), 1, 76, [](int32_t s) {
        if (s >= 1 && s <= 10) return static_cast<int>(s);
        // The gap 11 to 28 is 18 subtypes wide, hence the shift: 29 - 18 = 11 is GetSoundBalance,
        // and 76 - 18 = 58 is SetSoundAudioAdjustment.
        if (s >= 29 && s <= 76) return static_cast<int>(s - 18);
        return 0;
    });
}

// Checks the conversions again for the audio suite, because right results from the picture suite
// say nothing about the arguments passed here. Unsigned long occurs only in this suite.
TEST(test_suites_audio, ConvertsParametersByDeclaredType) {
    // Rows have the same layout as in the picture test. For a refused subtype the expected text is
    // empty, so the row also proves that no operation ran: subtype 28 with parameter 5 must leave
    // the log empty, while 29 next to it records a call.
    RunSuiteCases<AudioRecorder>({
        // First, last, and the gap 11 to 28 with its neighbours.
        {1, {}, "GetDTVAudioStatus()", true},
        {10, {5}, "SetAudioPEQ(u5)", true},
        {11, {5}, "", false},
        {20, {}, "", false},
        {28, {5}, "", false},
        {29, {}, "GetSoundBalance()", true},
        {75, {}, "GetSoundAudioAdjustment()", true},
        {76, {7}, "SetSoundAudioAdjustment(u7)", true},
        // Outside 1 to 76.
        {0, {}, "", false},
        {-5, {}, "", false},
        {77, {}, "", false},
        {INT32_MIN, {}, "", false},
        // unsigned long: the low 32 bits, unsigned.
        {10, {-1}, "SetAudioPEQ(u4294967295)", true},
        {10, {k2Pow32 + 5}, "SetAudioPEQ(u5)", true},
        {76, {INT64_MIN}, "SetSoundAudioAdjustment(u0)", true},
        // signed char.
        {30, {255}, "SetSoundBalance(-1)", true},
        {32, {200}, "SetSoundBass(-56)", true},
        {34, {k2Pow32 + 127}, "SetSoundTreble(127)", true},
        // unsigned char.
        {62, {256}, "SetSoundHeadPhoneLevel(u0)", true},
        {54, {-2}, "SetSoundDualMode(u254)", true},
        {66, {0x1FF}, "SetSoundMixingLevel(u255)", true},
        {70, {65}, "SetSoundDigitalAudioSelection(u65)", true},
        // bool.
        {52, {0, 7}, "SetSoundDynamicRangeControl(false,true)", true},
        {52, {k2Pow32, 0, 1}, "SetSoundDynamicRangeControl(true,false)", true},
        {46, {-1}, "SetSoundVoiceEnhancement(true)", true},
        {74, {0}, "SetSoundAudioDelay(false)", true},
        // Enumerations.
        {36, {k2Pow32 + 1}, "SetSoundTvMountingMode(e1)", true},
        {72, {-1}, "SetSoundAudioFormat(e-1)", true},
        {55, {0xFFFFFFFF}, "GetSoundAudioLevelOffset(e-1)", true},
        // Two arguments of different types, each from its own parameter.
        {56, {3, 200, 9}, "SetSoundAudioLevelOffset(e3,-56)", true},
    });
}

// Covers the whole span from 1 to 76 with the real audio class, including the 18 subtypes in the
// gap. Both kinds, a refusing operation and an absent one, have to give the same answer.
TEST(test_suites_audio, EverySubtypeIsAPlaceholderAnsweringKER) {
    ExpectEverySubtypeRefused<TestSuite_Audio_Cmd>(1, 76);
}

// ---- Through the command port
// -------------------------------------------------

struct LineCase {
    // The full command as sent, including the closing carriage return. The pointer refers to a
    // string literal, so it stays valid for the whole run and needs no owner.
    const char *pLine;
    // Names the registry entry that the recorder test replaces. It has to agree with the first
    // number in the line, or the command would go to a suite other than the one being watched.
    EN_AUTO_TEST_CMD_TYPE eType;
    const char *pCalls;  // what a recorder in the suite's place records; "" for nothing
};

const LineCase kLineCases[] = {
    {"at+wtest=43,7,200\r", E_AUTO_TEST_CMD_PICTURE, "SetContrast(-56)"},
    {"at+wtest=43,41,5,0,4294967296\r", E_AUTO_TEST_CMD_PICTURE, "SetRGBFilter(u1,u0,u1)"},
    {"at+wtest=43,56,1\r", E_AUTO_TEST_CMD_PICTURE, ""},
    {"at+wtest=20,30,255\r", E_AUTO_TEST_CMD_AUDIO, "SetSoundBalance(-1)"},
    {"at+wtest=20,52,0,7\r", E_AUTO_TEST_CMD_AUDIO, "SetSoundDynamicRangeControl(false,true)"},
    {"at+wtest=20,20\r", E_AUTO_TEST_CMD_AUDIO, ""},
};

// The answer blocks of a refused and of a carried-out command to which the
// suite adds no text.
const std::string kRefused = zz::test::Block("\n*KS*\nKER\n%KS%\n");
// Differs from the refused block only in the middle marker. Only the recorder test expects it,
// since the real operations refuse.
const std::string kDone = zz::test::Block("\n*KS*\nKOK\n%KS%\n");

// Adds nothing to the console fixture; the separate class gives these tests a suite name of their
// own, as TEST_F takes the name from the fixture.
class test_suites_picture_audio_console : public zz::test::ConsoleTest {};

TEST_F(test_suites_picture_audio_console, EveryCommandAnswersKER) {
    // The test does not fill the registry itself, unlike the line fixture further down, so the
    // channel is started before the suites are looked up and before anything is sent.
    StartChannel();
    AT_TestSuiteManager *pRegistry = AT_TestSuiteManager::GetInstance();
    // dynamic_cast gives null both for an empty entry and for an object of another class, so this
    // one check covers a missing suite and a wrongly registered one.
    EXPECT_NE(dynamic_cast<TestSuite_Picture_Cmd *>(pRegistry->GetTestSuite(E_AUTO_TEST_CMD_PICTURE)),
              nullptr);
    // EXPECT, unlike ASSERT, lets the test go on after a failure, so the command loop still runs
    // and shows how the lines are answered.
    EXPECT_NE(dynamic_cast<TestSuite_Audio_Cmd *>(pRegistry->GetTestSuite(E_AUTO_TEST_CMD_AUDIO)), nullptr);
    // Every operation is a placeholder that refuses: at+wtest=43,7,200
    // reaches SetContrast, which refuses, so the PC reads the failure marker;
    // so does every other command of the two suites.
    for (const LineCase &c : kLineCases) {
        // All the lines expect the same block. Without clearing, the answer to the previous line
        // would satisfy the next wait at once, and a command that got no answer would go
        // unnoticed.
        ClearReceived();
        Send(c.pLine);
        // The message is built only on failure. It shows the command together with what had
        // arrived, which tells a missing answer from a different one.
        EXPECT_TRUE(WaitFor(kRefused)) << c.pLine << Received();
    }
}

// Calls the command handler directly, without starting a channel, so a line has been handled by
// the time RunLine returns and no waiting is needed. The tests can swap suites in the registry
// between lines.
class test_suites_picture_audio_line : public zz::test::SandboxTest {
protected:
    // The order matters: the base fixture is set up first, then the registry is filled, and only
    // then is it attached to the manager. A test that places a recorder does so afterwards, so
    // SetupAllTestSuite cannot put a regular suite over it.
    void SetUp() override {
        SandboxTest::SetUp();
        m_pManager = AT_CmdManager::GetInstance();
        m_pRegistry = AT_TestSuiteManager::GetInstance();
        m_pRegistry->SetupAllTestSuite();
        // Connects the manager to the same registry object that the test changes through
        // SetTestSuite. With another registry or none attached, a line would not reach the
        // recorder.
        m_pManager->m_pTestSuiteManager = m_pRegistry;
    }

    // Handles one line as the receive loop does and returns what went out
    // on standard error.
    std::string RunLine(const std::string &line) {
        // Copies the text into a buffer the handler may write to, since the line itself is const.
        // The vector holds no terminating zero; the length passed along marks the end, and the
        // carriage return is part of it.
        std::vector<unsigned char> bytes(line.begin(), line.end());
        ::testing::internal::CaptureStderr();
        // Runs between the start and the end of the capture, so the returned text belongs to this
        // line alone.
        m_pManager->MainCmdHandler(bytes.data(), static_cast<unsigned int>(bytes.size()));
        // Also ends the capture. Google Test allows only one capture of standard error at a time,
        // so each start needs this call before RunLine can be used again.
        return ::testing::internal::GetCapturedStderr();
    }

    // Both pointers are borrowed from GetInstance and are not deleted by the fixture. They are
    // null until SetUp has run.
    AT_CmdManager *m_pManager = nullptr;
    AT_TestSuiteManager *m_pRegistry = nullptr;
};

// Follows a command from its text through parsing, suite lookup and conversion to the recorded
// call, and then back to the answer. The suite tests above begin with numeric parameters, so the
// parsing of the line is covered here and not there.
TEST_F(test_suites_picture_audio_line, LineReachesTheOperationWithConvertedValues) {
    for (const LineCase &c : kLineCases) {
        // Adds the command to every failure reported in this pass of the loop, as the checks below
        // do not name it themselves.
        SCOPED_TRACE(c.pLine);
        // The two recorder classes have only CallLog in common as far as the checks are concerned.
        // Keeping this base pointer lets the code after the branch read either log in the same
        // way.
        zz::test::CallLog *pLog = nullptr;
        if (c.eType == E_AUTO_TEST_CMD_PICTURE) {
            // A new recorder for each line starts with an empty log, so calls from an earlier line
            // cannot appear in the comparison.
            PictureRecorder *pRecorder = new PictureRecorder();
            // One object is used through two bases: the log pointer stays with the test, while the
            // suite side goes to the registry. The log is read in the same pass of the loop, while
            // the recorder is still registered and before a later line can replace it.
            pLog = pRecorder;
            m_pRegistry->SetTestSuite(c.eType, pRecorder);
        } else {
            AudioRecorder *pRecorder = new AudioRecorder();
            pLog = pRecorder;
            // Only the entry for this line's type is replaced. A picture recorder from an earlier
            // line stays in its own entry, but its log is no longer looked at.
            m_pRegistry->SetTestSuite(c.eType, pRecorder);
        }
        // The recorder's operations succeed: a dispatched command is
        // answered with the success marker.
        const std::string out = RunLine(c.pLine);
        // Compares the whole log, so an extra call fails as well as a missing one. For 43,56,1 the
        // log has to be empty.
        EXPECT_EQ(pLog->Calls(), c.pCalls);
        // An empty pCalls means that no operation is reached, so the refused block is expected:
        // 20,20 looks for KER, while 20,30,255 looks for KOK. The search accepts other output
        // around the block, because the handler may write more than the answer to standard error.
        EXPECT_NE(out.find(*c.pCalls != '\0' ? kDone : kRefused), std::string::npos) << out;
    }
}

}  // namespace
