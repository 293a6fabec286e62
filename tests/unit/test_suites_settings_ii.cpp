// The miscellaneous (type 21), recorder (type 26) and customer (type 39)
// suites and the unregistered 3D and timer suites: which subtype reaches
// which operation with which converted values, and where each operation
// sits in the virtual table.
#include <gtest/gtest.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "AT_CmdManager.h"
#include "AT_TestSuiteManager.h"
#include "ConsoleFixture.h"
#include "SuiteTestKit.h"
#include "TestSuite_MISC_Cmd.h"
#include "TestSuite_ORV_Customer_Cmd.h"
#include "TestSuite_PVR_Cmd.h"
#include "TestSuite_ThreeDimension_Cmd.h"
#include "TestSuite_Timer_Cmd.h"

namespace {

using zz::test::CallLog;
using zz::test::k2Pow32;
using zz::test::MakeCmd;
using zz::test::OpSlot;
using zz::test::SuiteCase;

// ---- Recorders ----------------------------------------------------------------------

// Overrides every operation with the declared signature (so a changed
// signature does not compile) and records the call.
class MiscRecorder : public TestSuite_MISC_Cmd, public CallLog {
public:
    bool ProgramDbReset() override { return Note(__func__); }
    bool ResetToFactoryDefault() override { return Note(__func__); }
    // The operation returns nothing, so the verdict from Note is dropped here and setting the
    // recorder to fail cannot change the answer to the reboot command.
    void SystemReboot() override { Note(__func__); }
    bool ClearProgram() override { return Note(__func__); }
    bool ReplaceLocalstorage() override { return Note(__func__); }
    bool JumpToAutoscan() override { return Note(__func__); }
    bool ToogleMufDebug() override { return Note(__func__); }
};

// No recorder operation takes an argument, so its record consists of bare names, and the tests can
// check just which operation a subtype selects.
class PvrRecorder : public TestSuite_PVR_Cmd, public CallLog {
public:
    bool PVRSelectDevice() override { return Note(__func__); }
    bool PVROneTouchRecord() override { return Note(__func__); }
    bool PVRRecordStop() override { return Note(__func__); }
    bool PVRSetTimeShiftFileSize() override { return Note(__func__); }
    bool PVRAlwaysTimeShift() override { return Note(__func__); }
    bool PVRStartPaddingTime() override { return Note(__func__); }
    bool PVREndPaddingTime() override { return Note(__func__); }
    bool PVRDeviceTest() override { return Note(__func__); }
    bool PVRFormatDevice() override { return Note(__func__); }
};

class OrvRecorder : public TestSuite_ORV_Customer_Cmd, public CallLog {
public:
    bool GetStoreHomeMode() override { return Note(__func__); }
    bool SetStoreHomeMode(bool a) override { return Note(__func__, a); }
    bool GetATSCProgramName() override { return Note(__func__); }
    // A char shows as its byte value.
    bool SetATSCProgramName(unsigned short a, unsigned short b, char c) override {
        // Plain char is signed on some platforms, where a byte of 0x80 or more would turn into a
        // negative number. The cast makes the record the same everywhere: 0x141 is cut to 0x41 and
        // shows as u65.
        return Note(__func__, a, b, static_cast<unsigned char>(c));
    }
    bool GetATSCProgramSkip() override { return Note(__func__); }
    // Four parameters of different widths come from four command values in the same order. The
    // cases expect 32 bits in the third and a truth test of the whole fourth value.
    bool SetATSCProgramSkip(unsigned short a, unsigned short b, unsigned long c, bool d) override {
        return Note(__func__, a, b, c, d);
    }
    bool GetATSCProgramLock() override { return Note(__func__); }
    bool SetATSCProgramLock(unsigned short a, unsigned short b, unsigned long c, bool d) override {
        return Note(__func__, a, b, c, d);
    }
    bool GetMHLSetting() override { return Note(__func__); }
    bool SetMHLSetting(bool a) override { return Note(__func__, a); }
    bool GetTvGuideSelection() override { return Note(__func__); }
    bool SetTvGuideSelection(EN_AT_EPG_MODE a) override { return Note(__func__, a); }
    bool GetHybridTvStandard() override { return Note(__func__); }
    bool SetHybridTvStandard(bool a) override { return Note(__func__, a); }
    bool GetPanelLock() override { return Note(__func__); }
    bool SetPanelLock(bool a) override { return Note(__func__, a); }
    bool GetBlueScreen() override { return Note(__func__); }
    bool SetBlueScreen(bool a) override { return Note(__func__, a); }
    bool GetHdmiInformationDisplay() override { return Note(__func__); }
    bool SetHdmiInformationDisplay(bool a) override { return Note(__func__, a); }
    bool GetShowStickerMode() override { return Note(__func__); }
    bool SetShowStickerMode(bool a) override { return Note(__func__, a); }
    bool GetAutomaticPowerDown() override { return Note(__func__); }
    bool SetAutomaticPowerDown(bool a) override { return Note(__func__, a); }
    // This getter takes an argument, as do GetInputLabeling, GetHDMIRgbRange and GetRRTLock. Their
    // P0 says which item to read, so unlike in the other getters it must not be ignored.
    bool GetNoSignalPowerDown(EN_AT_INPUT_SOURCE_TYPE a) override { return Note(__func__, a); }
    // The flag comes first and the source second, so the source is taken from P1 here but from P0
    // in the getter above.
    bool SetNoSignalPowerDown(bool a, EN_AT_INPUT_SOURCE_TYPE b) override { return Note(__func__, a, b); }
    bool GetTvPowerOnControl() override { return Note(__func__); }
    bool SetTvPowerOnControl(EN_AT_POWER_ON_CTRL_MODE a) override { return Note(__func__, a); }
    bool GetInputLabeling(EN_AT_INPUT_LABELING_TYPE a) override { return Note(__func__, a); }
    // The text shows as "*" and its first byte ("null" for none).
    bool SetInputLabeling(EN_AT_INPUT_LABELING_TYPE a, char* b) override {
        // The cast lets the text be recorded like a pointer to a byte. Just the first byte becomes
        // visible, so an empty text shows as "*u0".
        return Note(__func__, a, reinterpret_cast<const unsigned char*>(b));
    }
    bool GetColourSystem() override { return Note(__func__); }
    // Despite being a setter this operation takes no argument, so a value sent with its subtype
    // has nowhere to go.
    bool SetColourSystem() override { return Note(__func__); }
    bool GetPCHDMI2Audio() override { return Note(__func__); }
    bool SetPCHDMI2Audio(EN_AT_INPUT_SOURCE_TYPE a) override { return Note(__func__, a); }
    bool GetHDMIRgbRange(unsigned char a) override { return Note(__func__, a); }
    bool SetHDMIRgbRange(unsigned char a, EN_AT_HDMI_COLOR_RANGE b) override { return Note(__func__, a, b); }
    bool GetVChipStatus() override { return Note(__func__); }
    bool SetVChipStatus(bool a) override { return Note(__func__, a); }
    bool GetUsaMpaaRatingLock() override { return Note(__func__); }
    bool SetUsaMpaaRatingLock(EN_AT_USA_MPAA_RATING_TYPE a, bool b) override { return Note(__func__, a, b); }
    bool GetCanadaEngRatingLock() override { return Note(__func__); }
    bool SetCanadaEngRatingLock(EN_AT_CANADA_ENG_RATING_TYPE a) override { return Note(__func__, a); }
    bool GetCanadaFreRatingLock() override { return Note(__func__); }
    bool SetCanadaFreRatingLock(EN_AT_CANADA_FRE_RATING_TYPE a) override { return Note(__func__, a); }
    bool GetRRTLock(unsigned long a, unsigned long b) override { return Note(__func__, a, b); }
    // The lock is an unsigned char and not a bool, so the record shows u1 or u0 instead of true or
    // false. The dispatch has to reduce the value to 1 or 0 before the call, since a plain
    // conversion would turn 0x100 into 0.
    bool SetRRTLock(unsigned long a, unsigned long b, unsigned char c) override {
        return Note(__func__, a, b, c);
    }
    bool GetInputLock() override { return Note(__func__); }
    bool SetInputLock(EN_AT_INPUT_LOCK a) override { return Note(__func__, a); }
    bool UpChannel() override { return Note(__func__); }
    bool DownChannel() override { return Note(__func__); }
    bool ShowDebugMsgValue() override { return Note(__func__); }
    // This integer parameter is wide enough for the full P0, so -1 arrives as 18446744073709551615
    // rather than as the 32-bit maximum.
    bool SetDebugMode(unsigned long long a) override { return Note(__func__, a); }
    bool ShowDebugMode() override { return Note(__func__); }
};

class ThreeDRecorder : public TestSuite_ThreeDimension_Cmd, public CallLog {
public:
    bool Get3dAutoStart() override { return Note(__func__); }
    bool Set3dAutoStart(EN_AT_3D_AUTO_START a) override { return Note(__func__, a); }
    bool Get2dTo3dDepth() override { return Note(__func__); }
    bool Set2dTo3dDepth(EN_AT_2DTO3D_DEPTH a) override { return Note(__func__, a); }
    bool Get3dPin() override { return Note(__func__); }
    // The pin keeps 16 bits of P0: 0x11234 arrives as 0x1234, which is 4660.
    bool Set3dPin(unsigned short a) override { return Note(__func__, a); }
    bool Get3dStartMsg() override { return Note(__func__); }
    bool Set3dStartMsg(bool a) override { return Note(__func__, a); }
    bool Get3dLock() override { return Note(__func__); }
    bool Set3dLock(bool a) override { return Note(__func__, a); }
    bool Get3dTimerLock() override { return Note(__func__); }
    bool Set3dTimerLock(bool a) override { return Note(__func__, a); }
    bool Get3dTimerPeriod() override { return Note(__func__); }
    bool Set3dTimerPeriod(EN_AT_3D_TIMER_PERIOD a) override { return Note(__func__, a); }
    bool Get3dImportantInfo() override { return Note(__func__); }
    bool Set3dImportantInfo(bool a) override { return Note(__func__, a); }
};

class TimerRecorder : public TestSuite_Timer_Cmd, public CallLog {
public:
    bool GetTimeZone() override { return Note(__func__); }
    bool SetTimeZone(EN_AT_TIMEZONE a) override { return Note(__func__, a); }
    bool GetDaylightSavingState() override { return Note(__func__); }
    bool SetDaylightSavingState(bool a) override { return Note(__func__, a); }
    bool GetOnTimerState() override { return Note(__func__); }
    bool SetOnTimerState(bool a) override { return Note(__func__, a); }
    bool GetOnTimerDtvClock() override { return Note(__func__); }
    bool SetOnTimerDtvClock(bool a) override { return Note(__func__, a); }
    bool GetOnTimerPowerOnTime() override { return Note(__func__); }
    // Six command values are used here, the most of any operation in these recorders. The first
    // keeps 16 bits and the other five keep 8, so a swapped or skipped value shows up in the
    // recorded order.
    bool SetOnTimerPowerOnTime(unsigned short a, unsigned char b, unsigned char c, unsigned char d,
                               unsigned char e, unsigned char f) override {
        return Note(__func__, a, b, c, d, e, f);
    }
    bool GetOnTimerRepeat() override { return Note(__func__); }
    bool SetOnTimerRepeat(EN_AT_Timer_Period a) override { return Note(__func__, a); }
    bool GetOnTimerInput() override { return Note(__func__); }
    bool SetOnTimerInput(EN_AT_TIME_OnTimer_Source a) override { return Note(__func__, a); }
    bool GetDVBOnTimerChannel() override { return Note(__func__); }
    bool SetDVBOnTimerChannel(unsigned short a) override { return Note(__func__, a); }
    bool GetATSCOnTimerChannel() override { return Note(__func__); }
    bool SetATSCOnTimerChannel(unsigned short a, unsigned short b) override { return Note(__func__, a, b); }
    bool GetOnTimerVolume() override { return Note(__func__); }
    bool SetOnTimerVolume(unsigned char a) override { return Note(__func__, a); }
    bool GetSleepModeInMinutes() override { return Note(__func__); }
    // The minutes are an unsigned long but are expected to carry 32 bits, whatever the width of
    // that type on the host.
    bool SetSleepModeInMinutes(unsigned long a) override { return Note(__func__, a); }
    bool GetGameTimer() override { return Note(__func__); }
    bool SetGameTimer(EN_AT_GAME_TIMER a) override { return Note(__func__, a); }
};

// Each test starts with a fresh sandbox and simulated TV; the manager and
// the registry it creates are released afterwards.
class test_suites_settings_ii : public zz::test::SandboxTest {};

// ---- Operations in declaration order ---------------------------------------------------

std::vector<OpSlot> MiscOps() {
    using Suite = TestSuite_MISC_Cmd;
    // The position counted from 1 is also the subtype, which makes SystemReboot number 3. The
    // tests below depend on that number where they except the reboot from the usual verdict.
    return {ZZ_OP_SLOT(ProgramDbReset), ZZ_OP_SLOT(ResetToFactoryDefault), ZZ_OP_SLOT(SystemReboot),
            ZZ_OP_SLOT(ClearProgram),   ZZ_OP_SLOT(ReplaceLocalstorage),   ZZ_OP_SLOT(JumpToAutoscan),
            ZZ_OP_SLOT(ToogleMufDebug)};
}

std::vector<OpSlot> PvrOps() {
    using Suite = TestSuite_PVR_Cmd;
    // Slot order and subtype order differ in this suite. PVRRecordStop is entry 3 but has subtype
    // 5, the lowest one, while PVRSelectDevice is entry 1 and has subtype 49.
    return {
        ZZ_OP_SLOT(PVRSelectDevice),         ZZ_OP_SLOT(PVROneTouchRecord),  ZZ_OP_SLOT(PVRRecordStop),
        ZZ_OP_SLOT(PVRSetTimeShiftFileSize), ZZ_OP_SLOT(PVRAlwaysTimeShift), ZZ_OP_SLOT(PVRStartPaddingTime),
        ZZ_OP_SLOT(PVREndPaddingTime),       ZZ_OP_SLOT(PVRDeviceTest),      ZZ_OP_SLOT(PVRFormatDevice)};
}

std::vector<OpSlot> OrvOps() {
    using Suite = TestSuite_ORV_Customer_Cmd;
    // Up to entry 48 a getter has an odd number and its setter the next even one. The last five,
    // from UpChannel to ShowDebugMode, break that pattern. The mapping test refers to entries by
    // these numbers, so an insertion in the middle shifts every number behind it.
    return {
        ZZ_OP_SLOT(GetStoreHomeMode),
        ZZ_OP_SLOT(SetStoreHomeMode),
        ZZ_OP_SLOT(GetATSCProgramName),
        ZZ_OP_SLOT(SetATSCProgramName),
        ZZ_OP_SLOT(GetATSCProgramSkip),
        ZZ_OP_SLOT(SetATSCProgramSkip),
        ZZ_OP_SLOT(GetATSCProgramLock),
        ZZ_OP_SLOT(SetATSCProgramLock),
        ZZ_OP_SLOT(GetMHLSetting),
        ZZ_OP_SLOT(SetMHLSetting),
        ZZ_OP_SLOT(GetTvGuideSelection),
        ZZ_OP_SLOT(SetTvGuideSelection),
        ZZ_OP_SLOT(GetHybridTvStandard),
        ZZ_OP_SLOT(SetHybridTvStandard),
        ZZ_OP_SLOT(GetPanelLock),
        ZZ_OP_SLOT(SetPanelLock),
        ZZ_OP_SLOT(GetBlueScreen),
        ZZ_OP_SLOT(SetBlueScreen),
        ZZ_OP_SLOT(GetHdmiInformationDisplay),
        ZZ_OP_SLOT(SetHdmiInformationDisplay),
        ZZ_OP_SLOT(GetShowStickerMode),
        ZZ_OP_SLOT(SetShowStickerMode),
        ZZ_OP_SLOT(GetAutomaticPowerDown),
        ZZ_OP_SLOT(SetAutomaticPowerDown),
        ZZ_OP_SLOT(GetNoSignalPowerDown),
        ZZ_OP_SLOT(SetNoSignalPowerDown),
        ZZ_OP_SLOT(GetTvPowerOnControl),
        ZZ_OP_SLOT(SetTvPowerOnControl),
        ZZ_OP_SLOT(GetInputLabeling),
        ZZ_OP_SLOT(SetInputLabeling),
        ZZ_OP_SLOT(GetColourSystem),
        ZZ_OP_SLOT(SetColourSystem),
        ZZ_OP_SLOT(GetPCHDMI2Audio),
        ZZ_OP_SLOT(SetPCHDMI2Audio),
        ZZ_OP_SLOT(GetHDMIRgbRange),
        ZZ_OP_SLOT(SetHDMIRgbRange),
        ZZ_OP_SLOT(GetVChipStatus),
        ZZ_OP_SLOT(SetVChipStatus),
        ZZ_OP_SLOT(GetUsaMpaaRatingLock),
        ZZ_OP_SLOT(SetUsaMpaaRatingLock),
        ZZ_OP_SLOT(GetCanadaEngRatingLock),
        ZZ_OP_SLOT(SetCanadaEngRatingLock),
        ZZ_OP_SLOT(GetCanadaFreRatingLock),
        ZZ_OP_SLOT(SetCanadaFreRatingLock),
        ZZ_OP_SLOT(GetRRTLock),
        ZZ_OP_SLOT(SetRRTLock),
        ZZ_OP_SLOT(GetInputLock),
        ZZ_OP_SLOT(SetInputLock),
        ZZ_OP_SLOT(UpChannel),
        ZZ_OP_SLOT(DownChannel),
        ZZ_OP_SLOT(ShowDebugMsgValue),
        ZZ_OP_SLOT(SetDebugMode),
        ZZ_OP_SLOT(ShowDebugMode),
    };
}

// Entry number and subtype agree for all sixteen operations, so the order of this list is also the
// expected command numbering.
std::vector<OpSlot> ThreeDOps() {
    using Suite = TestSuite_ThreeDimension_Cmd;
    return {
        ZZ_OP_SLOT(Get3dAutoStart),     ZZ_OP_SLOT(Set3dAutoStart),   ZZ_OP_SLOT(Get2dTo3dDepth),
        ZZ_OP_SLOT(Set2dTo3dDepth),     ZZ_OP_SLOT(Get3dPin),         ZZ_OP_SLOT(Set3dPin),
        ZZ_OP_SLOT(Get3dStartMsg),      ZZ_OP_SLOT(Set3dStartMsg),    ZZ_OP_SLOT(Get3dLock),
        ZZ_OP_SLOT(Set3dLock),          ZZ_OP_SLOT(Get3dTimerLock),   ZZ_OP_SLOT(Set3dTimerLock),
        ZZ_OP_SLOT(Get3dTimerPeriod),   ZZ_OP_SLOT(Set3dTimerPeriod), ZZ_OP_SLOT(Get3dImportantInfo),
        ZZ_OP_SLOT(Set3dImportantInfo),
    };
}

// As with the 3D suite, entry number and subtype are the same. SetSleepModeInMinutes is entry 22,
// and the registry test at the end sends subtype 22 to reach it.
std::vector<OpSlot> TimerOps() {
    using Suite = TestSuite_Timer_Cmd;
    return {
        ZZ_OP_SLOT(GetTimeZone),
        ZZ_OP_SLOT(SetTimeZone),
        ZZ_OP_SLOT(GetDaylightSavingState),
        ZZ_OP_SLOT(SetDaylightSavingState),
        ZZ_OP_SLOT(GetOnTimerState),
        ZZ_OP_SLOT(SetOnTimerState),
        ZZ_OP_SLOT(GetOnTimerDtvClock),
        ZZ_OP_SLOT(SetOnTimerDtvClock),
        ZZ_OP_SLOT(GetOnTimerPowerOnTime),
        ZZ_OP_SLOT(SetOnTimerPowerOnTime),
        ZZ_OP_SLOT(GetOnTimerRepeat),
        ZZ_OP_SLOT(SetOnTimerRepeat),
        ZZ_OP_SLOT(GetOnTimerInput),
        ZZ_OP_SLOT(SetOnTimerInput),
        ZZ_OP_SLOT(GetDVBOnTimerChannel),
        ZZ_OP_SLOT(SetDVBOnTimerChannel),
        ZZ_OP_SLOT(GetATSCOnTimerChannel),
        ZZ_OP_SLOT(SetATSCOnTimerChannel),
        ZZ_OP_SLOT(GetOnTimerVolume),
        ZZ_OP_SLOT(SetOnTimerVolume),
        ZZ_OP_SLOT(GetSleepModeInMinutes),
        ZZ_OP_SLOT(SetSleepModeInMinutes),
        ZZ_OP_SLOT(GetGameTimer),
        ZZ_OP_SLOT(SetGameTimer),
    };
}

// The operation lists the sweeps below walk name every operation of their suite.
TEST_F(test_suites_settings_ii, EachSuitesOperationListIsWhole) {
    EXPECT_EQ(MiscOps().size(), 7u);
    EXPECT_EQ(PvrOps().size(), 9u);
    EXPECT_EQ(OrvOps().size(), 53u);
    EXPECT_EQ(ThreeDOps().size(), 16u);
    EXPECT_EQ(TimerOps().size(), 24u);
}

// ---- Subtype to operation ---------------------------------------------------------------

TEST_F(test_suites_settings_ii, MiscSubtypeKCallsOperationK) {
    // This suite is swept by hand because the reboot departs from the rule that a command's
    // verdict is the verdict of its operation.
    const std::vector<OpSlot> ops = MiscOps();
    for (int32_t s : zz::test::SweepSubtypes(1, 7)) {
        SCOPED_TRACE("subtype " + std::to_string(s));
        // The swept values can lie outside 1 to 7, so the expectation is worked out for each one.
        // An unknown subtype must record nothing and fail.
        const bool bKnown = s >= 1 && s <= 7;
        // Running both verdicts shows that the suite passes the operation's answer on. With
        // success alone, a dispatch that returned true for any known subtype would pass as well.
        for (bool bSucceed : {true, false}) {
            // A new recorder for each run keeps earlier calls out of the record, which is compared
            // as a whole.
            MiscRecorder recorder;
            recorder.m_bVerdict = bSucceed;
            TestSuite* pSuite = &recorder;
            const bool bVerdict = pSuite->ProcessATCommand(MakeCmd(s, {1}));
            // The list counts from 0 and the subtypes from 1. The conditional operator evaluates
            // just the branch it takes, so an unknown subtype such as 0 never becomes an index.
            EXPECT_EQ(recorder.Calls(),
                      bKnown ? std::string(ops[static_cast<size_t>(s - 1)].pName) + "()" : "");
            // SystemReboot reports nothing: its command succeeds whatever the
            // other operations would answer.
            EXPECT_EQ(bVerdict, bKnown && (s == 3 || bSucceed));
        }
    }
}

TEST_F(test_suites_settings_ii, PvrSubtypesMapToTheirOperations) {
    // Subtype -> operation No.; every other subtype calls nothing.
    const std::map<int32_t, int> kNumberOf = {{5, 3},  {49, 1}, {50, 2}, {51, 4}, {52, 5},
                                              {53, 6}, {54, 7}, {55, 8}, {56, 9}};
    // The sweep runs from the lowest to the highest mapped subtype, so the long gap from 6 to 48
    // is covered too, and there the lookup has to find nothing.
    zz::test::SweepSubtypesAgainstOps<PvrRecorder>(PvrOps(), 5, 56, [&](int32_t s) {
        const auto it = kNumberOf.find(s);
        // A missing key gives 0, the number that stands for no operation. Operation numbers begin
        // at 1, so the two cannot be confused.
        return it == kNumberOf.end() ? 0 : it->second;
    });
}

TEST_F(test_suites_settings_ii, OrvSubtypesMapToTheirOperations) {
    // Subtype -> operation No. (declaration order); gaps 11-20, 49, 50.
    std::map<int32_t, int> numberOf;
    // Subtypes 1 to 10 equal their operation number. From 21 on the offset is 10, so 21 gives 11
    // and 26 gives 16. Values 11 to 20 meet neither condition and stay out of the map.
    for (int s = 1; s <= 26; ++s) {
        if (s <= 10) numberOf[s] = s;
        if (s >= 21) numberOf[s] = s - 10;
    }
    // From 27 on no single offset fits. 27 gives 29, 35 drops back to 23, 41 to 17, and 47 goes on
    // with 37, so these pairs are written out.
    const std::map<int32_t, int> kMiddle = {
        {27, 29}, {28, 30}, {29, 31}, {30, 32}, {31, 33}, {32, 34}, {33, 35}, {34, 36}, {35, 23}, {36, 24},
        {37, 25}, {38, 26}, {39, 27}, {40, 28}, {41, 17}, {42, 18}, {43, 19}, {44, 20}, {45, 21}, {46, 22},
        {47, 37}, {48, 38}, {51, 39}, {52, 40}, {53, 41}, {54, 42}, {55, 43}, {56, 44}, {57, 45}, {58, 46},
        {59, 47}, {60, 48}, {61, 49}, {62, 50}, {63, 51}, {64, 52}, {65, 53},
    };
    // Inserting a range does not replace keys that already exist. A subtype listed twice would be
    // dropped without notice, and the size check that follows would then come out too small.
    numberOf.insert(kMiddle.begin(), kMiddle.end());
    // 10 + 6 + 37 entries make 53, one subtype for each operation. The assertion ends the test
    // here, since a sweep against an incomplete map would only produce misleading failures.
    ASSERT_EQ(numberOf.size(), 53u);
    // The lambda refers to the local map, which is fine because the sweep uses it while this
    // function is still running.
    zz::test::SweepSubtypesAgainstOps<OrvRecorder>(OrvOps(), 1, 65, [&](int32_t s) {
        const auto it = numberOf.find(s);
        return it == numberOf.end() ? 0 : it->second;
    });
}

TEST_F(test_suites_settings_ii, UnregisteredSuitesSubtypeKCallsOperationK) {
    // Subtype and operation number are the same in both suites, so the mapping returns the subtype
    // itself inside the range and 0 outside it.
    zz::test::SweepSubtypesAgainstOps<ThreeDRecorder>(ThreeDOps(), 1, 16,
                                                      [](int32_t s) { return s >= 1 && s <= 16 ? s : 0; });
    zz::test::SweepSubtypesAgainstOps<TimerRecorder>(TimerOps(), 1, 24,
                                                     [](int32_t s) { return s >= 1 && s <= 24 ? s : 0; });
}

// ---- Argument conversion -------------------------------------------------------------------

TEST_F(test_suites_settings_ii, OrvConvertsEachArgumentByItsType) {
    // Powers of two make the conversion visible, because their low bits are all zero: a narrowed
    // 2^16 or 2^32 becomes 0, while a test of the whole value sees something other than zero. The
    // shifts start from a 64-bit 1, as shifting an int by 40 is undefined.
    const int64_t k2Pow16 = INT64_C(1) << 16;
    const int64_t k2Pow40 = INT64_C(1) << 40;
    // A flag is true here for 2^32, unlike the programme lock flag of the service information
    // suite, which looks at the low byte and gives false for the same value. The two rules must
    // not be merged. For SetATSCProgramLock, 2^16 - 1 is the largest channel value that survives
    // and 2^16 wraps to 0.
    zz::test::RunSuiteCases<OrvRecorder>({
        {6, {k2Pow16 + 1, 2, 3, k2Pow32}, "SetATSCProgramSkip(u1,u2,u3,true)", true},
        {8, {k2Pow16 - 1, k2Pow16, k2Pow32 + 9, 0}, "SetATSCProgramLock(u65535,u0,u9,false)", true},
        {4, {7, 8, 0x141}, "SetATSCProgramName(u7,u8,u65)", true},
        // bool: the whole 64-bit value.
        {2, {k2Pow32}, "SetStoreHomeMode(true)", true},
        {2, {0}, "SetStoreHomeMode(false)", true},
        {10, {-1}, "SetMHLSetting(true)", true},
        // Enumerations: the low 32 bits.
        {22, {k2Pow32 + 4}, "SetTvGuideSelection(e4)", true},
        {32, {0xFFFFFFFF}, "SetPCHDMI2Audio(e-1)", true},
        {37, {23}, "GetNoSignalPowerDown(e23)", true},
        {38, {2, k2Pow32 + 24}, "SetNoSignalPowerDown(true,e24)", true},
        {52, {5, k2Pow32}, "SetUsaMpaaRatingLock(e5,true)", true},
        // unsigned char: the low 8 bits.
        {33, {0x1FF}, "GetHDMIRgbRange(u255)", true},
        {34, {0x102, 1}, "SetHDMIRgbRange(u2,e1)", true},
        // unsigned long: the low 32 bits.
        {57, {k2Pow32 + 1, -1}, "GetRRTLock(u1,u4294967295)", true},
        // The lock of SetRRTLock is 1 or 0, from the whole 64-bit value.
        {58, {1, 2, 5}, "SetRRTLock(u1,u2,u1)", true},
        {58, {1, 2, 0x100}, "SetRRTLock(u1,u2,u1)", true},
        {58, {1, 2, k2Pow32}, "SetRRTLock(u1,u2,u1)", true},
        {58, {1, 2, 0}, "SetRRTLock(u1,u2,u0)", true},
        // unsigned long long: all 64 bits.
        {64, {k2Pow40}, "SetDebugMode(u1099511627776)", true},
        {64, {-1}, "SetDebugMode(u18446744073709551615)", true},
        // No text comes with the command: an empty one is handed on.
        {28, {3}, "SetInputLabeling(e3,*u0)", true},
        {35, {9, 9}, "GetAutomaticPowerDown()", true},
        {41, {9}, "GetBlueScreen()", true},
        {11, {1}, "", false},
        {20, {1}, "", false},
        {49, {1}, "", false},
        {50, {1}, "", false},
        {66, {1}, "", false},
        {0, {1}, "", false},
    });
}

TEST_F(test_suites_settings_ii, UnregisteredSuitesConvertEachArgumentByItsType) {
    // The last value of the power-on time is cut to eight bits, so 300 - 256 leaves 44. The
    // channel 0x12345 keeps its low 16 bits, 0x2345, which is 9029. The game timer is an
    // enumeration and keeps the sign of -2. Subtype 25 lies just past the last operation.
    zz::test::RunSuiteCases<TimerRecorder>({
        {10, {(INT64_C(1) << 16) + 5, 1, 2, 3, 4, 300}, "SetOnTimerPowerOnTime(u5,u1,u2,u3,u4,u44)", true},
        {2, {k2Pow32 + 7}, "SetTimeZone(e7)", true},
        {4, {k2Pow32}, "SetDaylightSavingState(true)", true},
        {16, {0x12345}, "SetDVBOnTimerChannel(u9029)", true},
        {18, {0x10001, 0x10002}, "SetATSCOnTimerChannel(u1,u2)", true},
        {20, {0x105}, "SetOnTimerVolume(u5)", true},
        {22, {k2Pow32 + 90}, "SetSleepModeInMinutes(u90)", true},
        {24, {-2}, "SetGameTimer(e-2)", true},
        {25, {1}, "", false},
    });
    // The start message flag is tested over the full 64 bits, so 2^32 counts as true although its
    // low 32 bits are 0. Subtype 17 is the first one past the end.
    zz::test::RunSuiteCases<ThreeDRecorder>({
        {2, {k2Pow32 + 1}, "Set3dAutoStart(e1)", true},
        {6, {0x11234}, "Set3dPin(u4660)", true},
        {8, {k2Pow32}, "Set3dStartMsg(true)", true},
        {14, {3}, "Set3dTimerPeriod(e3)", true},
        {16, {0}, "Set3dImportantInfo(false)", true},
        {17, {1}, "", false},
    });
}

// ---- Placeholder suites: no middleware call, KER -------------------------------------

TEST_F(test_suites_settings_ii, PlaceholdersRefuseEverySubtypeButTheReboot) {
    // The suites are used without a recorder here, so their own operations answer. The ranges
    // match the lowest and highest subtypes of the mapping tests and therefore include the gaps.
    zz::test::ExpectEverySubtypeRefused<TestSuite_PVR_Cmd>(5, 56);
    zz::test::ExpectEverySubtypeRefused<TestSuite_ORV_Customer_Cmd>(1, 65);
    zz::test::ExpectEverySubtypeRefused<TestSuite_ThreeDimension_Cmd>(1, 16);
    zz::test::ExpectEverySubtypeRefused<TestSuite_Timer_Cmd>(1, 24);
    // This suite is checked apart from the others because its reboot operation returns nothing,
    // and the command then counts as successful even though no override does any work.
    TestSuite_MISC_Cmd misc;
    TestSuite* pSuite = &misc;
    for (int32_t s : zz::test::SweepSubtypes(1, 7)) {
        // The values 1 and -1 have no influence on the result. The subtype alone decides it, and
        // the message names the subtype because the loop sets no trace.
        EXPECT_EQ(pSuite->ProcessATCommand(MakeCmd(s, {1, -1})), s == 3) << "subtype " << s;
    }
}

class test_suites_settings_ii_channel : public zz::test::ConsoleTest {};

TEST_F(test_suites_settings_ii_channel, RebootAnswersSuccessAndOtherCommandsFailure) {
    // The channel has to be running before the first line is sent, and one channel then serves all
    // the rows.
    StartChannel();
    struct Case {
        const char* pLine;
        const char* pBlock;
    };
    // Subtype 1 has an operation that fails and subtype 8 has none, yet both produce the same
    // block: this suite adds no message for an unknown subtype. The last row carries 2^40 as a
    // value, which does not change the form of the answer.
    const Case cases[] = {
        {"at+wtest=21,3\r", "\n*KS*\nKOK\n%KS%\n"},
        {"at+wtest=21,1\r", "\n*KS*\nKER\n%KS%\n"},
        {"at+wtest=21,8\r", "\n*KS*\nKER\n%KS%\n"},
        {"at+wtest=26,5\r", "\n*KS*\nKER\n%KS%\n"},
        {"at+wtest=39,64,1099511627776\r", "\n*KS*\nKER\n%KS%\n"},
    };
    for (const Case& c : cases) {
        // The last four rows expect identical blocks. Without clearing first, the answer to one
        // line would satisfy the wait for the next, and a missing answer would go unnoticed.
        ClearReceived();
        Send(c.pLine);
        EXPECT_TRUE(WaitFor(zz::test::Block(c.pBlock))) << c.pLine << Received();
    }
}

TEST_F(test_suites_settings_ii, RegistryHoldsThreeOfTheFiveSuites) {
    AT_TestSuiteManager* pRegistry = AT_TestSuiteManager::GetInstance();
    // The registry has to be filled before the lookups, because they expect the suites that this
    // call registers.
    pRegistry->SetupAllTestSuite();
    // A dynamic_cast yields null both for a null pointer and for an object of another class. One
    // comparison therefore checks that the type has a suite and that it is the right one.
    EXPECT_NE(dynamic_cast<TestSuite_MISC_Cmd*>(pRegistry->GetTestSuite(E_AUTO_TEST_CMD_MISC)), nullptr);
    EXPECT_NE(dynamic_cast<TestSuite_PVR_Cmd*>(pRegistry->GetTestSuite(E_AUTO_TEST_CMD_PVR)), nullptr);
    EXPECT_NE(
        dynamic_cast<TestSuite_ORV_Customer_Cmd*>(pRegistry->GetTestSuite(E_AUTO_TEST_CMD_ORV_CUSTOMER)),
        nullptr);
    // The 3D and timer suites are for hosts to register themselves.
    for (int32_t t = 0; t <= 64; ++t) {
        // The whole range is searched, not one expected type, so a suite registered under a
        // different number would be found too. A type without a suite passes, since casting a null
        // pointer gives null.
        TestSuite* pSuite = pRegistry->GetTestSuite(static_cast<EN_AUTO_TEST_CMD_TYPE>(t));
        EXPECT_EQ(dynamic_cast<TestSuite_ThreeDimension_Cmd*>(pSuite), nullptr) << t;
        EXPECT_EQ(dynamic_cast<TestSuite_Timer_Cmd*>(pSuite), nullptr) << t;
    }
    // A host registers one under a type of its choosing.
    TimerRecorder* pTimer = new TimerRecorder();
    // Type 40 lies within the range searched above, so this registration has to follow the loop;
    // done earlier, it would make the timer check fail at 40.
    EXPECT_TRUE(pRegistry->SetTestSuite(static_cast<EN_AUTO_TEST_CMD_TYPE>(40), pTimer));
    AT_CMD cmd = MakeCmd(22, {15});
    // MakeCmd is given just the subtype and the values, so the type is set by hand. The registry
    // picks the suite by this field, and it must equal the type used for the registration.
    cmd.eCmdType = static_cast<EN_AUTO_TEST_CMD_TYPE>(40);
    // The command goes through the registry and not straight to the suite, so success here depends
    // on the type leading to the registered object.
    EXPECT_TRUE(pRegistry->ProcessATCommand(cmd));
    // The record is read through the pointer that was registered, which shows that the call
    // reached this very object. Subtype 22 is the setter for the sleep minutes, and the value 15
    // arrives unchanged.
    EXPECT_EQ(pTimer->Calls(), "SetSleepModeInMinutes(u15)");
}

}  // namespace
