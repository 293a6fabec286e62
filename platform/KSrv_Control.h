// The TV middleware's service objects, as far as the command port uses them.
#ifndef ZUZUZIZEZAZ_KSRV_CONTROL_H
#define ZUZUZIZEZAZ_KSRV_CONTROL_H

#include <stdint.h>

#include "kapi_enums.h"

// Sound settings record; the command port reads only the balance.
struct _SoundSettingType {
    int32_t s32SoundMode;
    int8_t s8Balance;
    uint8_t u8Reserved[27];
};

// Video settings record; the command port reads only the picture mode.
struct T_KS_VIDEO {
    int32_t s32Reserved0;
    int32_t s32PictureMode;
    int32_t s32Reserved[14];
};

// One access point of a scan report: 272 bytes, read at fixed offsets.
enum { NETWORK_WIFI_AP_ENTRY_SIZE = 272 };
struct network_wifi_ap_entry_s {
    char szSSID[33];      // offset 0, NUL-terminated
    uint8_t au8Bssid[6];  // offsets 33..38
    uint8_t au8Pad0[156 - 39];
    int32_t s32Signal;  // offset 156
    uint8_t au8Pad1[168 - 160];
    uint32_t u32Frequency;  // offset 168
    uint8_t au8Pad2[NETWORK_WIFI_AP_ENTRY_SIZE - 172];
};

// Access-point scan report: entries, a reserved word, the entry count.
struct network_wifi_ap_scan_result_rpt_s {
    network_wifi_ap_entry_s* pEntries;
    uint32_t u32Reserved;
    uint32_t u32Count;
};

// Current-program record of the digital TV service.
struct KS_DTV_CURRENT_PROGRAM {
    uint32_t u32ProgramNumber;
    uint32_t u32ServiceType;
    uint32_t u32Reserved[6];
};

// TV information record; byte 19 + route is the signal source.
struct KS_TV_INFO {
    uint8_t au8Data[64];
};

class KSrv_Timer {
public:
    virtual ~KSrv_Timer() {}
    virtual int SetNoActionSleep(int s32Enable, int s32Minutes) = 0;
    virtual int SetAutoSleepState(int s32Enable, KAPI_INPUT_SOURCE_TYPE eSource, int s32Minutes) = 0;
};

class KSrv_PreSharedKey {
public:
    virtual ~KSrv_PreSharedKey() {}
    // Checks the HMAC of a key file; the flag selects the check.
    virtual int CheckHmac(const char* pPath, int s32Flag) = 0;
};

class KSrv_System_Database {
public:
    virtual ~KSrv_System_Database() {}
    virtual int GetAudioSetting(_SoundSettingType* pSetting) = 0;
    virtual int GetDtvRoute() = 0;
    virtual int GetVideoSetting(T_KS_VIDEO* pVideo, KAPI_INPUT_SOURCE_TYPE eSource) = 0;
};

class KSrv_SSSound {
public:
    virtual ~KSrv_SSSound() {}
    virtual int GetVolume() = 0;
};

class KSrv_Factory_Default {
public:
    virtual ~KSrv_Factory_Default() {}
    // Reads factory data item u32Item into pValue; returns 0 on success.
    virtual int GetFactoryData(uint32_t u32Item, uint8_t* pValue) = 0;
};

class KSrv_Dtv {
public:
    virtual ~KSrv_Dtv() {}
    virtual int GetCurrentProgram(KS_DTV_CURRENT_PROGRAM* pProgram) = 0;
};

class KSrv_Network {
public:
    virtual ~KSrv_Network() {}
    virtual int StartAPScanningForFactory() = 0;
    virtual int WIFI_GetAPsList(network_wifi_ap_scan_result_rpt_s* pReport) = 0;
    virtual int WakeOnWLAN_Testing() = 0;
};

class KSrv_ATV_Database {
public:
    virtual ~KSrv_ATV_Database() {}
    virtual int GetProgramCtrl(int s32Ctrl, int s32Arg1, int s32Arg2, void* pData) = 0;
};

class KSrv_Control_common {
public:
    virtual ~KSrv_Control_common() {}

    // Command channel.
    virtual void OpenAT_CMDFlag(uint8_t u8Open) = 0;
    virtual void SetATCmdStatus(uint8_t u8Status) = 0;
    virtual int IsReleaseAT_CmdManagerInstance() = 0;

    // Key provisioning.
    virtual void SetUpdatTypeForKeyWriting(uint8_t u8Kind) = 0;
    virtual int ORV_Keywriting() = 0;
    virtual void SetKeyWritingMAC() = 0;
    virtual void HandleMACEvent(const char* pMac) = 0;
    virtual int GetMACFromFactory() = 0;
    static uint8_t m_isWriteKeydone;

    // Factory handshake.
    virtual void SetUARTEnableUIForATCmd(uint8_t u8Enable) = 0;
    virtual void SetUARTEnablePath(uint8_t u8Enable) = 0;
    virtual void SetUARTExecutingResult(uint8_t u8Result) = 0;
    virtual uint8_t GetUARTExecutingResult() = 0;
    virtual void CMD_Handle(uint8_t a, uint8_t b, uint8_t c, uint8_t d) = 0;

    // Factory work: gain and offset texts, each filling a text buffer.
    virtual void R_Gain(char* pText) = 0;
    virtual void G_Gain(char* pText) = 0;
    virtual void B_Gain(char* pText) = 0;
    virtual void R_Offset(char* pText) = 0;
    virtual void G_Offset(char* pText) = 0;
    virtual void B_Offset(char* pText) = 0;
    virtual void Y_Gain(char* pText) = 0;
    virtual void Cb_Gain(char* pText) = 0;
    virtual void Cr_Gain(char* pText) = 0;
    virtual void Y_Offset(char* pText) = 0;
    virtual void Cb_Offset(char* pText) = 0;
    virtual void Cr_Offset(char* pText) = 0;
    virtual void CVBS_Gain_PAL(char* pText) = 0;
    virtual void CVBS_Gain_NTSC(char* pText) = 0;
    virtual void CVBS_Offset_PAL(char* pText) = 0;
    virtual void CVBS_Offset_NTSC(char* pText) = 0;

    // Factory work: readings and state.
    virtual int GetRDRVData() = 0;
    virtual int GetGDRVData() = 0;
    virtual int GetBDRVData() = 0;
    virtual int GetADCResult(uint8_t u8Input) = 0;
    virtual int GetABS() = 0;
    virtual int GetRSSIfromEEPROM(int* pRssi1, int* pRssi2) = 0;
    virtual int ReadSerialNumForATCmd(unsigned char* pSerial) = 0;
    virtual int WriteSerialNumForATCmd(unsigned char* pSerial) = 0;
    virtual int GetManagerInformation() = 0;
    virtual KS_TV_INFO* GetTVInfo() = 0;
    virtual int GetCurrentInputSource() = 0;
    virtual int GetInputSouce() = 0;

    // Factory work: tuning, teletext, sound and mode control.
    virtual int CtlATV_DirectTuningATCmd(uint16_t u16Position) = 0;
    virtual int CtlDVBT_DirectTuningATCmd(uint16_t u16Position) = 0;
    virtual int CtlDVBS_DirectTuningATCmd(uint16_t u16Position) = 0;
    virtual int GetATVManualTuneFinishChannel() = 0;
    virtual void SetATVManualTuneFinishChannel(uint8_t u8Channel) = 0;
    virtual int CtlEnableUSBAutoDetection() = 0;
    virtual int CtlTeletextOnOffForUARTCmd(uint8_t u8On) = 0;
    virtual int SetCtlVolMuteForUARTCmd(uint8_t u8Mute) = 0;
    virtual int SetCtlMonoSteroForUARTCmd(uint8_t u8Mono) = 0;
    virtual int SetCtlDual1Dual2ForUARTCmd(uint8_t u8Dual2) = 0;
    virtual int DisableMMode() = 0;

    // Class-level service accessors.
    static KSrv_Timer* GetKSrvTimer();
    static KSrv_PreSharedKey* GetKSrvPreSharedKey();
    static KSrv_System_Database* GetKSrvSystemDatabase();
    static KSrv_SSSound* GetKSrvSSSound();
    static KSrv_Factory_Default* GetKSrvFactoryDefault();
};

class KSrv_Control_TV {
public:
    virtual ~KSrv_Control_TV() {}
    static KSrv_Dtv* GetKSrvDtv();
    static KSrv_Network* GetKSrvNetwork();
    static KSrv_ATV_Database* GetKSrvAtvDatabase();
};

// The control service: the common and TV operations on one object.
class KSrv_Control : public KSrv_Control_common, public KSrv_Control_TV {
public:
    static KSrv_Control* GetInstance();
};

#endif
