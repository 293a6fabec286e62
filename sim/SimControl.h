// The simulated TV's control service and other middleware services.
#ifndef ZUZUZIZEZAZ_SIMCONTROL_H
#define ZUZUZIZEZAZ_SIMCONTROL_H

#include <initializer_list>
#include <string>

#include "KSrv_Control.h"
#include "kapi_system.h"
#include "zz_sim.h"

namespace zz::sim {

// Journals "op arg1 arg2 ..." as one line.
void JournalCall(const char* op, std::initializer_list<std::string> args = {});
// Two upper-case hexadecimal digits.
std::string Hex2(unsigned value);
// The answer of an operation: its scripted value if a test set one, else the default.
int Answer(const char* op, int defaultValue);
// True when the simulated key partition refuses to change the file at a
// library path: an immutable file, or any path in a read-only key folder.
bool ChangeRefused(const std::string& libraryPath);

}  // namespace zz::sim

class SimControl : public KSrv_Control {
public:
    void OpenAT_CMDFlag(uint8_t u8Open) override;
    void SetATCmdStatus(uint8_t u8Status) override;
    int IsReleaseAT_CmdManagerInstance() override;

    void SetUpdatTypeForKeyWriting(uint8_t u8Kind) override;
    int ORV_Keywriting() override;
    void SetKeyWritingMAC() override;
    void HandleMACEvent(const char* pMac) override;
    int GetMACFromFactory() override;

    void SetUARTEnableUIForATCmd(uint8_t u8Enable) override;
    void SetUARTEnablePath(uint8_t u8Enable) override;
    void SetUARTExecutingResult(uint8_t u8Result) override;
    uint8_t GetUARTExecutingResult() override;
    void CMD_Handle(uint8_t a, uint8_t b, uint8_t c, uint8_t d) override;

    void R_Gain(char* pText) override;
    void G_Gain(char* pText) override;
    void B_Gain(char* pText) override;
    void R_Offset(char* pText) override;
    void G_Offset(char* pText) override;
    void B_Offset(char* pText) override;
    void Y_Gain(char* pText) override;
    void Cb_Gain(char* pText) override;
    void Cr_Gain(char* pText) override;
    void Y_Offset(char* pText) override;
    void Cb_Offset(char* pText) override;
    void Cr_Offset(char* pText) override;
    void CVBS_Gain_PAL(char* pText) override;
    void CVBS_Gain_NTSC(char* pText) override;
    void CVBS_Offset_PAL(char* pText) override;
    void CVBS_Offset_NTSC(char* pText) override;

    int GetRDRVData() override;
    int GetGDRVData() override;
    int GetBDRVData() override;
    int GetADCResult(uint8_t u8Input) override;
    int GetABS() override;
    int GetRSSIfromEEPROM(int* pRssi1, int* pRssi2) override;
    int ReadSerialNumForATCmd(unsigned char* pSerial) override;
    int WriteSerialNumForATCmd(unsigned char* pSerial) override;
    int GetManagerInformation() override;
    KS_TV_INFO* GetTVInfo() override;
    int GetCurrentInputSource() override;
    int GetInputSouce() override;

    int CtlATV_DirectTuningATCmd(uint16_t u16Position) override;
    int CtlDVBT_DirectTuningATCmd(uint16_t u16Position) override;
    int CtlDVBS_DirectTuningATCmd(uint16_t u16Position) override;
    int GetATVManualTuneFinishChannel() override;
    void SetATVManualTuneFinishChannel(uint8_t u8Channel) override;
    int CtlEnableUSBAutoDetection() override;
    int CtlTeletextOnOffForUARTCmd(uint8_t u8On) override;
    int SetCtlVolMuteForUARTCmd(uint8_t u8Mute) override;
    int SetCtlMonoSteroForUARTCmd(uint8_t u8Mono) override;
    int SetCtlDual1Dual2ForUARTCmd(uint8_t u8Dual2) override;
    int DisableMMode() override;

private:
    // Applies a factory key code to the TV state model.
    void ApplyKeyCode(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
    void FillGainText(const char* pName, int value, char* pText);
    KS_TV_INFO m_tvInfo;
};

#endif
