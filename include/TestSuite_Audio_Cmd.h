// The audio suite (command type 20): audio status and languages, sound
// settings, speakers, audio description and digital audio output.
#ifndef ZUZUZIZEZAZ_TESTSUITE_AUDIO_CMD_H
#define ZUZUZIZEZAZ_TESTSUITE_AUDIO_CMD_H

#include <stdint.h>

#include "TestSuite.h"

// The audio enumerations carry the TV's own numbering; the suite passes the
// 32-bit values through without checking their range.
enum EN_AT_TV_MOUNTING_MODE : int32_t {};
// These enumerations name no values, but the fixed int32_t type makes every 32-bit number a valid
// value, so converting a command parameter such as 7 is well defined. Being separate types, they
// still keep an equalizer mode from being passed where another mode is expected.
enum EN_AT_AUDYSSEY_DYNAMIC_VOLUME_MODE : int32_t {};
enum EN_AT_AUDYSSEY_EQ_MODE : int32_t {};
enum EN_AT_AUDYSSEY_ABX_MODE : int32_t {};
enum EN_AT_AUDYSSEY_VXT_MODE : int32_t {};
enum EN_AT_SOUND_BASS_BOOST_MODE : int32_t {};
enum EN_AT_SOUND_AUDIO_LEVEL_OFFSET_TYPE : int32_t {};
enum EN_AT_SPEAKER_OUT_MODE : int32_t {};
enum EN_AT_SPDIF_TYPE : int32_t {};

// Every operation returns its verdict (true: success). The operations are
// virtual and keep this declaration order: hosts and subclasses rely on the
// layout of the virtual table.
class ZZ_EXPORT TestSuite_Audio_Cmd : public TestSuite {
public:
    TestSuite_Audio_Cmd();
    // Fills the slot of the base's pure virtual method, through which the registry can reach the
    // suite with just a TestSuite pointer. The command comes by value, so changes made to it here
    // do not reach the caller.
    virtual bool ProcessATCommand(AT_CMD cmd) override;
    // The base destructor is virtual, so deleting the suite through a TestSuite pointer, the type
    // the registry owns, also runs this one.
    virtual ~TestSuite_Audio_Cmd() override;

    // The return value of a getter is only the verdict; the setting that was read has to be
    // delivered some other way.
    virtual bool GetDTVAudioStatus();
    virtual bool GetDTVAudioType();
    virtual bool GetATVAudioSoundMode();
    virtual bool GetATVAudioStatus();
    virtual bool GetAudioCurrentLanguage();
    virtual bool GetAudioPrimaryLanguage();
    virtual bool GetAudioSecondaryLanguage();
    virtual bool GetAudioLanguageTypeList();
    virtual bool GetAudioMuteState();
    // Despite the prefix, unsigned long is 64 bits wide on 64-bit Linux and 32 bits on 32-bit
    // builds. An override must repeat this exact type.
    virtual bool SetAudioPEQ(unsigned long u32PEQ);
    virtual bool GetSoundBalance();
    // Spelled signed because plain char is unsigned on some platforms, such as ARM Linux, where
    // negative settings would be lost. The range is -128 to 127, so a parameter of 200 arrives as
    // -56.
    virtual bool SetSoundBalance(signed char s8Balance);
    virtual bool GetSoundBass();
    virtual bool SetSoundBass(signed char s8Bass);
    virtual bool GetSoundTreble();
    virtual bool SetSoundTreble(signed char s8Treble);
    virtual bool GetSoundTvMountingMode();
    virtual bool SetSoundTvMountingMode(EN_AT_TV_MOUNTING_MODE eMode);
    virtual bool GetSoundAudysessyDynamicVolume();
    virtual bool SetSoundAudysessyDynamicVolume(EN_AT_AUDYSSEY_DYNAMIC_VOLUME_MODE eMode);
    virtual bool GetSoundAudysseyEQ();
    virtual bool SetSoundAudysseyEQ(EN_AT_AUDYSSEY_EQ_MODE eMode);
    virtual bool GetSoundAudysseyABX();
    virtual bool SetSoundAudysseyABX(EN_AT_AUDYSSEY_ABX_MODE eMode);
    virtual bool GetSoundAudysseyVXT();
    virtual bool SetSoundAudysseyVXT(EN_AT_AUDYSSEY_VXT_MODE eMode);
    virtual bool GetSoundVoiceEnhancement();
    virtual bool SetSoundVoiceEnhancement(bool bOn);
    virtual bool GetSoundBassBoost();
    virtual bool SetSoundBassBoost(EN_AT_SOUND_BASS_BOOST_MODE eMode);
    virtual bool GetSoundStable();
    virtual bool SetSoundStable(bool bOn);
    virtual bool GetSoundDynamicRangeControl();
    virtual bool SetSoundDynamicRangeControl(bool bOn, bool bHigh);
    virtual bool GetSoundDualMode();
    virtual bool SetSoundDualMode(unsigned char u8Mode);
    virtual bool GetSoundAudioLevelOffset(EN_AT_SOUND_AUDIO_LEVEL_OFFSET_TYPE eType);
    virtual bool SetSoundAudioLevelOffset(EN_AT_SOUND_AUDIO_LEVEL_OFFSET_TYPE eType, signed char s8Offset);
    virtual bool GetSoundTVSpeaker();
    virtual bool SetSoundTVSpeaker(EN_AT_SPEAKER_OUT_MODE eMode);
    virtual bool GetSoundSpeakerLink();
    virtual bool SetSoundSpeakerLink(bool bOn);
    virtual bool GetSoundHeadPhoneLevel();
    // Holds 0 to 255; a larger parameter is reduced modulo 256 on the way in, so 300 arrives as
    // 44.
    virtual bool SetSoundHeadPhoneLevel(unsigned char u8Level);
    virtual bool GetSoundAudioDescription();
    virtual bool SetSoundAudioDescription(bool bOn);
    virtual bool GetSoundMixingLevel();
    virtual bool SetSoundMixingLevel(unsigned char u8Level);
    virtual bool GetAtvMtsMode();
    virtual bool SetAtvMtsMode(unsigned char u8Mode);
    virtual bool GetSoundDigitalAudioSelection();
    virtual bool SetSoundDigitalAudioSelection(unsigned char u8Selection);
    virtual bool GetSoundAudioFormat();
    virtual bool SetSoundAudioFormat(EN_AT_SPDIF_TYPE eFormat);
    virtual bool GetSoundAudioDelay();
    virtual bool SetSoundAudioDelay(bool bOn);
    virtual bool GetSoundAudioAdjustment();
    // Last slot of the table: an operation added after it leaves the existing slots in place,
    // though a subclass with virtual methods of its own must be rebuilt.
    virtual bool SetSoundAudioAdjustment(unsigned long u32Adjustment);
};

#endif
