// Simulated control service: the factory work operations.
#include <stdio.h>
#include <string.h>

#include "AT_CmdManager.h"
#include "SimControl.h"

using zz::sim::Answer;
using zz::sim::JournalCall;

namespace {

// The version record: 33 NUL-terminated texts in slots of these sizes,
// one after the other, 1230 bytes in all.
const unsigned kVersionSlotSizes[] = {20, 30, 30, 50, 50, 50, 40, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30,
                                      30, 30, 30, 50, 50, 40, 40, 30, 30, 30, 50, 50, 50, 50, 50, 50};
// Must equal the sum of kVersionSlotSizes: the record is allocated with this size but filled at
// offsets that add up the slots, so a larger sum would write past its end.
const size_t kVersionRecordSize = 1230;
const char kVersionRecordPath[] = "/OAD/ATCmdVersionCheck.txt";

// Lays the scripted texts into a zero-filled record and writes it out whole. Slots without a text
// stay all zero, and texts beyond the last slot are ignored.
void WriteVersionRecord() {
    std::vector<char> record(kVersionRecordSize, 0);
    const std::vector<std::string>& texts = zz::sim::State().versionSlots;
    size_t offset = 0;
    for (size_t slot = 0; slot < sizeof kVersionSlotSizes / sizeof kVersionSlotSizes[0]; ++slot) {
        if (slot < texts.size()) {
            // A text longer than its slot is cut so that the slot keeps its NUL.
            size_t n = texts[slot].size() < kVersionSlotSizes[slot] ? texts[slot].size()
                                                                    : kVersionSlotSizes[slot] - 1;
            // Copies no terminator; the zero fill supplies it. A 25-character text in the 20-byte
            // first slot is cut to 19 characters, leaving byte 19 zero.
            memcpy(record.data() + offset, texts[slot].data(), n);
        }
        // Advances by the slot size, not the text length, so each slot keeps its fixed place: the
        // second starts at 20, the third at 50.
        offset += kVersionSlotSizes[slot];
    }
    FILE* pFile = fopen(zz::sim::TvPath(kVersionRecordPath).c_str(), "wb");
    if (pFile == nullptr) return;
    fwrite(record.data(), 1, record.size(), pFile);
    fclose(pFile);
}

}  // namespace

void SimControl::FillGainText(const char* pName, int value, char* pText) {
    JournalCall(pName);
    zz::sim::Scripted(pName, &value);  // a value set for the getter
    // The real middleware fills at most the 54-byte buffer it is given.
    const std::map<std::string, std::string>& texts = zz::sim::State().adcTexts;
    auto it = texts.find(pName);
    if (it != texts.end()) {
        snprintf(pText, 54, "%s", it->second.c_str());
    } else {
        snprintf(pText, 54, "%s=%d, ", pName, value);
    }
}

#define ZZ_SIM_GAIN(Name, Value) \
    void SimControl::Name(char* pText) { FillGainText(#Name, Value, pText); }
ZZ_SIM_GAIN(R_Gain, 1021)
ZZ_SIM_GAIN(G_Gain, 1019)
ZZ_SIM_GAIN(B_Gain, 1024)
ZZ_SIM_GAIN(R_Offset, 512)
ZZ_SIM_GAIN(G_Offset, 510)
ZZ_SIM_GAIN(B_Offset, 514)
ZZ_SIM_GAIN(Y_Gain, 980)
ZZ_SIM_GAIN(Cb_Gain, 1002)
ZZ_SIM_GAIN(Cr_Gain, 1003)
ZZ_SIM_GAIN(Y_Offset, 64)
ZZ_SIM_GAIN(Cb_Offset, 128)
ZZ_SIM_GAIN(Cr_Offset, 127)
ZZ_SIM_GAIN(CVBS_Gain_PAL, 870)
ZZ_SIM_GAIN(CVBS_Gain_NTSC, 880)
ZZ_SIM_GAIN(CVBS_Offset_PAL, 60)
ZZ_SIM_GAIN(CVBS_Offset_NTSC, 62)
#undef ZZ_SIM_GAIN

int SimControl::GetRDRVData() {
    JournalCall("GetRDRVData");
    // rDrv follows key code 0x40 0xE2 0x33, whose last byte ApplyKeyCode stores there.
    return Answer("GetRDRVData", zz::sim::State().rDrv);
}

int SimControl::GetGDRVData() {
    JournalCall("GetGDRVData");
    // Green is set by code 0x35 and blue by 0x34, so the codes do not run in red, green, blue
    // order.
    return Answer("GetGDRVData", zz::sim::State().gDrv);
}

int SimControl::GetBDRVData() {
    JournalCall("GetBDRVData");
    return Answer("GetBDRVData", zz::sim::State().bDrv);
}

int SimControl::GetADCResult(uint8_t u8Input) {
    JournalCall("GetADCResult", {std::to_string(u8Input)});
    // The input number is only journaled; the same result is answered for each input.
    return Answer("GetADCResult", zz::sim::State().adcResult);
}

int SimControl::GetABS() {
    JournalCall("GetABS");
    return Answer("GetABS", zz::sim::State().abs);
}

int SimControl::GetRSSIfromEEPROM(int* pRssi1, int* pRssi2) {
    JournalCall("GetRSSIfromEEPROM");
    // Either pointer may be null. The values are filled in even when a script changes the answer.
    if (pRssi1 != nullptr) *pRssi1 = zz::sim::State().rssi1;
    if (pRssi2 != nullptr) *pRssi2 = zz::sim::State().rssi2;
    return Answer("GetRSSIfromEEPROM", 1);
}

int SimControl::ReadSerialNumForATCmd(unsigned char* pSerial) {
    JournalCall("ReadSerialNumForATCmd");
    // Copies the whole stored field as raw bytes, so the caller's buffer must be at least that
    // large, whatever the answer turns out to be.
    memcpy(pSerial, zz::sim::State().serial, sizeof zz::sim::State().serial);
    return Answer("ReadSerialNumForATCmd", 1);
}

int SimControl::WriteSerialNumForATCmd(unsigned char* pSerial) {
    zz::sim::SimState& s = zz::sim::State();
    memcpy(s.serial, pSerial, sizeof s.serial);
    std::string text(reinterpret_cast<const char*>(s.serial),
                     strnlen(reinterpret_cast<const char*>(s.serial), 16));
    JournalCall("WriteSerialNumForATCmd", {text});
    zz::sim::SaveSerial();
    return Answer("WriteSerialNumForATCmd", 1);
}

int SimControl::GetManagerInformation() {
    JournalCall("GetManagerInformation");
    zz::sim::SimState& s = zz::sim::State();
    // The record is written before SetATCmdInfo reports it, so whoever acts on the report finds
    // the new file.
    if (s.managerInformationWritesRecord != 0) WriteVersionRecord();
    // Like the TV's middleware, report the record through the command
    // manager; a value of 0 models a middleware that never reports.
    if (s.atCmdInfoValue != 0) AT_CmdManager::GetInstance()->SetATCmdInfo(s.atCmdInfoValue);
    return Answer("GetManagerInformation", 1);
}

KS_TV_INFO* SimControl::GetTVInfo() {
    JournalCall("GetTVInfo");
    // The record is a member that each call clears and refills, so an earlier pointer shows the
    // new contents. The service keeps ownership.
    memset(&m_tvInfo, 0, sizeof m_tvInfo);
    const zz::sim::SimState& s = zz::sim::State();
    // Route i lands in byte 19 + i: route 3 in byte 22, the last one in byte 26.
    for (unsigned i = 0; i < 8; ++i) m_tvInfo.au8Data[19 + i] = s.signalSource[i];
    return &m_tvInfo;
}

int SimControl::GetCurrentInputSource() {
    JournalCall("GetCurrentInputSource");
    return Answer("GetCurrentInputSource", zz::sim::State().inputSource);
}

int SimControl::GetInputSouce() {
    JournalCall("GetInputSouce");
    // Reads adcInput, which is separate from the inputSource that GetCurrentInputSource reports
    // and the 0xEB key codes change.
    return Answer("GetInputSouce", zz::sim::State().adcInput);
}

int SimControl::CtlATV_DirectTuningATCmd(uint16_t u16Position) {
    JournalCall("CtlATV_DirectTuningATCmd", {std::to_string(u16Position)});
    // The position is stored even if a script makes the call answer failure.
    zz::sim::State().atvProgram = u16Position;
    return Answer("CtlATV_DirectTuningATCmd", 1);
}

int SimControl::CtlDVBT_DirectTuningATCmd(uint16_t u16Position) {
    JournalCall("CtlDVBT_DirectTuningATCmd", {std::to_string(u16Position)});
    zz::sim::State().dtvProgram = u16Position;
    return Answer("CtlDVBT_DirectTuningATCmd", 1);
}

int SimControl::CtlDVBS_DirectTuningATCmd(uint16_t u16Position) {
    JournalCall("CtlDVBS_DirectTuningATCmd", {std::to_string(u16Position)});
    // Shares dtvProgram with the DVBT call, so the later of the two tunings is the one kept.
    zz::sim::State().dtvProgram = u16Position;
    return Answer("CtlDVBS_DirectTuningATCmd", 1);
}

int SimControl::GetATVManualTuneFinishChannel() {
    JournalCall("GetATVManualTuneFinishChannel");
    zz::sim::SimState& s = zz::sim::State();
    // Models a tune still running: with atvTuneZeroPolls at 2, two polls answer 0 and the third
    // gives the finish channel. A scripted answer hides this, yet the count still goes down.
    if (s.atvTuneZeroPolls > 0) {
        --s.atvTuneZeroPolls;
        return Answer("GetATVManualTuneFinishChannel", 0);
    }
    return Answer("GetATVManualTuneFinishChannel", s.atvTuneFinishChannel);
}

void SimControl::SetATVManualTuneFinishChannel(uint8_t u8Channel) {
    JournalCall("SetATVManualTuneFinishChannel", {std::to_string(u8Channel)});
    // Leaves atvTuneZeroPolls alone, so zero polls still outstanding come before the new channel
    // is seen.
    zz::sim::State().atvTuneFinishChannel = u8Channel;
}

int SimControl::CtlEnableUSBAutoDetection() {
    JournalCall("CtlEnableUSBAutoDetection");
    return Answer("CtlEnableUSBAutoDetection", 1);
}

int SimControl::CtlTeletextOnOffForUARTCmd(uint8_t u8On) {
    JournalCall("CtlTeletextOnOffForUARTCmd", {std::to_string(u8On)});
    // Teletext has no modelled state here: the request shows only in the journal, and the answer
    // is 1 unless scripted. The mute and sound calls below work the same way.
    return Answer("CtlTeletextOnOffForUARTCmd", 1);
}

int SimControl::SetCtlVolMuteForUARTCmd(uint8_t u8Mute) {
    JournalCall("SetCtlVolMuteForUARTCmd", {std::to_string(u8Mute)});
    return Answer("SetCtlVolMuteForUARTCmd", 1);
}

int SimControl::SetCtlMonoSteroForUARTCmd(uint8_t u8Mono) {
    JournalCall("SetCtlMonoSteroForUARTCmd", {std::to_string(u8Mono)});
    return Answer("SetCtlMonoSteroForUARTCmd", 1);
}

int SimControl::SetCtlDual1Dual2ForUARTCmd(uint8_t u8Dual2) {
    JournalCall("SetCtlDual1Dual2ForUARTCmd", {std::to_string(u8Dual2)});
    return Answer("SetCtlDual1Dual2ForUARTCmd", 1);
}
