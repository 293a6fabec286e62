// AT commands of type 37: drive the TV's factory M mode and check the
// outcome in a second command.
#ifndef ZUZUZIZEZAZ_TESTSUITE_FACTORYMODE_CMD_H
#define ZUZUZIZEZAZ_TESTSUITE_FACTORYMODE_CMD_H

#include "TestSuite.h"

// Splits a factory test over two commands: a void action sends a key code and has no verdict to
// return, and a later bool check reads the TV back and gives one. The fields belong to the object,
// so both commands must reach the same instance for a value kept between them to survive. Of the
// members declared here only ProcessATCommand and the destructor are virtual, so a subclass cannot
// override a single action or check.
class ZZ_EXPORT TestSuite_FactoryMode_Cmd : public TestSuite {
public:
    TestSuite_FactoryMode_Cmd();
    virtual bool ProcessATCommand(AT_CMD cmd) override;
    virtual ~TestSuite_FactoryMode_Cmd() override;

    // Actions: each sends one factory key code.
    void EnableMMode();
    void DirectInputSource1();
    void DirectInputSource3();
    void DirectInputSource5();
    void DirectInputSource6();
    void DirectInputSource7();
    void DirectInputSource8();
    void DirectInputSource9();
    void ATVPositionSelect(U8 u8Position);
    void DTVPositionSelect(U8 u8Position);
    void DTVSATPositionSelect(U8 u8Position);
    void RDRVDataWrite(U8 u8Value);
    void BDRVDataWrite(U8 u8Value);
    void GDRVDataWrite(U8 u8Value);
    void VolumeDataWrite(U8 u8Value);
    void AudioBalance();
    void SwitchSignalSource();
    void WLANAPScan();
    void PictureModeDynamic();
    void SpeakerTypeCMSNC();
    void SpeakerTypeIEC();
    void SpeakerTypeGW();
    void SpeakerTypeESTEC();

    // Checks: each reads the TV's state back and compares.
    bool GetInputSource();
    bool CheckATVPosition();
    bool CheckDTVANTPosition();
    bool CheckDTVSATPosition();
    bool RDRVDataCall();
    bool BDRVDataCall();
    bool GDRVDataCall();
    bool GetVolumeData();
    bool GetAudioBalanceValue();
    bool CheckSignalSource();
    bool GetAPListSize();
    bool CheckPictureMode();
    bool DisableMMode();
    bool WOWTest();
    bool CheckSpeakerSettings();

    int32_t m_InputSource;
    U8 m_ATVPosition;
    U8 m_DTVANTPosition;
    U8 m_DTVSATPosition;
    U8 m_RDRVData;
    U8 m_BDRVData;
    U8 m_GDRVData;
    U8 m_VolumeData;
    // Signed, unlike the bytes around it, so a balance below zero keeps its sign: the byte 0xFB
    // reads as -5 here, but as 251 in an unsigned byte.
    int8_t m_AudioBalance;
    U8 m_SignalSource;
};

#endif
