/*
 * Runs factory test commands for a TV. ProcessATCommand looks the subtype up in a table whose row
 * may switch M mode on, print a trace line and then run an action. Subtypes 1 to 25 mostly send
 * four-byte codes and note in the suite's members what was asked for or what was in force before.
 * Subtypes 110 to 122 mostly read the TV's state back and compare it with those members, so a
 * check tells something useful after its action has run on the same suite object. Subtype 210
 * switches M mode off.
 */
#include "TestSuite_FactoryMode_Cmd.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "KSrv_Control.h"

namespace {

typedef TestSuite_FactoryMode_Cmd Suite;

// FindRow refuses a subtype outside these bounds before it looks at the table, so a new row
// numbered above 210 also needs a higher kSubtypeMax.
const int32_t kSubtypeMin = 1;
const int32_t kSubtypeMax = 210;
// Stands in m_InputSource until a switching action stores another number; subtype 110 run before
// that passes if the TV reports source 40.
const int32_t kInitialInputSource = 40;
// Item number that DisableMMode hands to GetFactoryData to read the status back.
const uint32_t kMModeStatusItem = 97;
// Shown by subtypes 21 to 23, which do nothing else and return true. Subtypes 24 and 121 show the
// second wording, and of these 121 returns false.
const char kNaOnly[] = "This command is only valid in NA model.\n\n";
const char kNaOnlyWith[] = "This command is only valid with NA model.\n\n";

// Prints one magenta trace line naming the member function that prints it.
void Trace(const char* pFunction, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
void Trace(const char* pFunction, const char* pFormat, ...) {
    char text[256];
    va_list args;
    va_start(args, pFormat);
    // Text beyond 255 characters is cut here. The colour codes are added afterwards by printf, so
    // the closing reset is printed even when the message was cut.
    vsnprintf(text, sizeof text, pFormat, args);
    va_end(args);
    printf("\033[0;35m[%s] %s\033[m", pFunction, text);
}

// Hands back no result, so an action built on it cannot tell whether the TV obeyed; the matching
// check subtype has to read the state.
void SendCode(U8 a, U8 b, U8 c, U8 d) { KSrv_Control::GetInstance()->CMD_Handle(a, b, c, d); }

// The signal-source byte of the present DTV route.
U8 ReadSignalSource() {
    int route = KSrv_Control_common::GetKSrvSystemDatabase()->GetDtvRoute();
    KS_TV_INFO* pInfo = KSrv_Control::GetInstance()->GetTVInfo();
    // The route number picks the byte: route 0 reads index 19 and route 2 reads index 21.
    long offset = 19L + route;
    // With no TV info, or an index outside the array, the source reads as 0, the same value as a
    // stored byte of 0.
    if (pInfo == nullptr || offset < 0 || offset >= static_cast<long>(sizeof pInfo->au8Data)) return 0;
    return pInfo->au8Data[offset];
}

U8 CurrentProgramLowByte() {
    KS_DTV_CURRENT_PROGRAM program;
    // Cleared first so that the number is a defined 0 if the call below fills nothing in.
    memset(&program, 0, sizeof program);
    KSrv_Control_TV::GetKSrvDtv()->GetCurrentProgram(&program);
    // Position codes are one byte wide, so the upper bits are dropped: program 0x123 gives 0x23.
    return static_cast<U8>(program.u32ProgramNumber & 0xFF);
}

// Read by AudioBalance before the change and by GetAudioBalanceValue after it, so both values come
// from the same setting. The structure is cleared first, which makes 0 the result if nothing is
// filled in.
int8_t ReadBalance() {
    _SoundSettingType setting;
    memset(&setting, 0, sizeof setting);
    KSrv_Control_common::GetKSrvSystemDatabase()->GetAudioSetting(&setting);
    return setting.s8Balance;
}

// One subtype: whether M mode goes on first, the trace line and the value
// it shows, and the action with its verdict.
struct SubtypeRow {
    int32_t subtype;
    // Rows 1, 3 and 5 to 16 set this. Their actions leave M mode on afterwards; subtype 210
    // switches it off.
    bool mMode;
    // Null prints no line before the action. With a traceArg this is a printf format, without one
    // it is plain text.
    const char* pTrace;
    // The value of the trace line's one conversion; null for a line
    // printed as it stands.
    int (*traceArg)(const Suite&, U8 v);
    // Holds a lambda without captures, since one with captures does not convert to a plain
    // function pointer; what an action must remember goes into the suite's members.
    bool (*run)(Suite&, U8 v);
};

// Shows the byte from the command itself. The trace is printed before the action stores that byte,
// so reading the member here would show the previous value. The check rows do read the member, as
// it holds what the earlier action asked for.
int ArgV(const Suite&, U8 v) { return v; }
constexpr int (*ArgNone)(const Suite&, U8) = nullptr;

// clang-format off
const SubtypeRow kSubtypes[] = {
    {1, true, "Switch input source to scart(EU)/Composite1(NA).\n", ArgNone,
     [](Suite& s, U8) { s.DirectInputSource1(); return true; }},
    {2, false, nullptr, ArgNone, [](Suite&, U8) { return true; }},
    {3, true, "Switch input source to composite/component(EU)/composite2/component(NA).\n", ArgNone,
     [](Suite& s, U8) { s.DirectInputSource3(); return true; }},
    {4, false, nullptr, ArgNone, [](Suite&, U8) { return true; }},
    {5, true, "Switch input source to HDMI1.\n", ArgNone,
     [](Suite& s, U8) { s.DirectInputSource5(); return true; }},
    {6, true, "Switch input source to HDMI2.\n", ArgNone,
     [](Suite& s, U8) { s.DirectInputSource6(); return true; }},
    {7, true, "Switch input source to HDMI3.\n", ArgNone,
     [](Suite& s, U8) { s.DirectInputSource7(); return true; }},
    {8, true, "Switch input source to HDMI4.\n", ArgNone,
     [](Suite& s, U8) { s.DirectInputSource8(); return true; }},
    {9, true, "Switch input source to PC.\n", ArgNone,
     [](Suite& s, U8) { s.DirectInputSource9(); return true; }},
    {10, true, "ATV position: %2X.\n", ArgV,
     [](Suite& s, U8 v) { s.m_ATVPosition = v; s.ATVPositionSelect(v); return true; }},
    {11, true, "DTV position: %2X.\n", ArgV,
     [](Suite& s, U8 v) { s.m_DTVANTPosition = v; s.DTVPositionSelect(v); return true; }},
    {12, true, "DTV satellite position: %2X.\n", ArgV,
     [](Suite& s, U8 v) { s.m_DTVSATPosition = v; s.DTVSATPositionSelect(v); return true; }},
    {13, true, "RDRV write data: %2X.\n", ArgV,
     [](Suite& s, U8 v) { s.m_RDRVData = v; s.RDRVDataWrite(v); return true; }},
    {14, true, "BDRV write data: %2X.\n", ArgV,
     [](Suite& s, U8 v) { s.m_BDRVData = v; s.BDRVDataWrite(v); return true; }},
    {15, true, "GDRV write data: %2X.\n\n", ArgV,
     [](Suite& s, U8 v) { s.m_GDRVData = v; s.GDRVDataWrite(v); return true; }},
    {16, true, "Volume write data: %2X.\n\n", ArgV,
     [](Suite& s, U8 v) { s.m_VolumeData = v; s.VolumeDataWrite(v); return true; }},
    {17, false, "Audio balabce value write.\n\n", ArgNone,
     [](Suite& s, U8) { s.AudioBalance(); return true; }},
    {18, false, "Antenna/Cable select.\n\n", ArgNone,
     [](Suite& s, U8) { s.SwitchSignalSource(); return true; }},
    {19, false, "Wake on WLAN test.\n\n", ArgNone, [](Suite& s, U8) { return s.WOWTest(); }},
    {20, false, "WLAN AP Scan.\n\n", ArgNone, [](Suite& s, U8) { s.WLANAPScan(); return true; }},
    {21, false, kNaOnly, ArgNone, [](Suite&, U8) { return true; }},
    {22, false, kNaOnly, ArgNone, [](Suite&, U8) { return true; }},
    {23, false, kNaOnly, ArgNone, [](Suite&, U8) { return true; }},
    {24, false, kNaOnlyWith, ArgNone, [](Suite&, U8) { return true; }},
    {25, false, "Set picture mode to dynamic.\n\n", ArgNone,
     [](Suite& s, U8) { s.PictureModeDynamic(); return true; }},
    {110, false, "Designated input source: %d.\n\n",
     [](const Suite& s, U8) { return static_cast<int>(s.m_InputSource); },
     [](Suite& s, U8) { return s.GetInputSource(); }},
    {111, false, "Designated ATV position: %2X.\n\n",
     [](const Suite& s, U8) { return static_cast<int>(s.m_ATVPosition); },
     [](Suite& s, U8) { return s.CheckATVPosition(); }},
    {112, false, "Designated DTV ANT position: %2X.\n\n",
     [](const Suite& s, U8) { return static_cast<int>(s.m_DTVANTPosition); },
     [](Suite& s, U8) { return s.CheckDTVANTPosition(); }},
    {113, false, "Designated DTV SAT position: %2X.\n\n",
     [](const Suite& s, U8) { return static_cast<int>(s.m_DTVSATPosition); },
     [](Suite& s, U8) { return s.CheckDTVSATPosition(); }},
    {114, false, "RDRV write value: %2X.\n\n",
     [](const Suite& s, U8) { return static_cast<int>(s.m_RDRVData); },
     [](Suite& s, U8) { return s.RDRVDataCall(); }},
    {115, false, "BDRV write value: %2X.\n\n",
     [](const Suite& s, U8) { return static_cast<int>(s.m_BDRVData); },
     [](Suite& s, U8) { return s.BDRVDataCall(); }},
    {116, false, "GDRV write value: %2X.\n\n",
     [](const Suite& s, U8) { return static_cast<int>(s.m_GDRVData); },
     [](Suite& s, U8) { return s.GDRVDataCall(); }},
    {117, false, "Designated volume data: %2X.\n\n",
     [](const Suite& s, U8) { return static_cast<int>(s.m_VolumeData); },
     [](Suite& s, U8) { return s.GetVolumeData(); }},
    {118, false, "Previous audio balance value: %d.\n\n",
     [](const Suite& s, U8) { return static_cast<int>(s.m_AudioBalance); },
     [](Suite& s, U8) { return s.GetAudioBalanceValue(); }},
    {119, false, "TV signal source before change: %d.\n\n",
     [](const Suite& s, U8) { return static_cast<int>(s.m_SignalSource); },
     [](Suite& s, U8) { return s.CheckSignalSource(); }},
    {120, false, nullptr, ArgNone, [](Suite& s, U8) { return s.GetAPListSize(); }},
    {121, false, kNaOnlyWith, ArgNone, [](Suite&, U8) { return false; }},
    {122, false, nullptr, ArgNone, [](Suite& s, U8) { return s.CheckPictureMode(); }},
    {210, false, nullptr, ArgNone, [](Suite& s, U8) { return s.DisableMMode(); }},
};
// clang-format on

const SubtypeRow* FindRow(int32_t subtype) {
    if (subtype < kSubtypeMin || subtype > kSubtypeMax) return nullptr;
    // The first match wins, so a second row with the same number would not be reached. Numbers in
    // a gap, such as 26 to 109, run through the whole table and end in null.
    for (const SubtypeRow& row : kSubtypes) {
        if (row.subtype == subtype) return &row;
    }
    return nullptr;
}

}  // namespace

// The zeros matter to checks run before their actions: with m_AudioBalance at 0, for example,
// subtype 118 expects the balance to be -50.
TestSuite_FactoryMode_Cmd::TestSuite_FactoryMode_Cmd()
    : m_InputSource(kInitialInputSource),
      m_ATVPosition(0),
      m_DTVANTPosition(0),
      m_DTVSATPosition(0),
      m_RDRVData(0),
      m_BDRVData(0),
      m_GDRVData(0),
      m_VolumeData(0),
      m_AudioBalance(0),
      m_SignalSource(0) {}

TestSuite_FactoryMode_Cmd::~TestSuite_FactoryMode_Cmd() {}

// Works in the order M mode, trace, action. A subtype without a row skips all three and returns
// false, with just the closing verdict line printed.
bool TestSuite_FactoryMode_Cmd::ProcessATCommand(AT_CMD cmd) {
    // The parameter is cut to its lowest byte before a row sees it, so 0x1FF arrives as 0xFF.
    U8 v = static_cast<U8>(cmd.s64Param[0] & 0xFF);
    bool verdict = false;
    const SubtypeRow* pRow = FindRow(cmd.s32SubType);
    if (pRow != nullptr) {
        // Goes out before the action so that M mode has been asked for when the action's own code
        // is sent.
        if (pRow->mMode) EnableMMode();
        if (pRow->pTrace != nullptr) {
            char text[256];
            if (pRow->traceArg == nullptr) {
                // Copied through "%s" so that a percent sign in a row's text would be printed and
                // not taken as a conversion.
                snprintf(text, sizeof text, "%s", pRow->pTrace);
            } else {
                // The row's format holds exactly one %2X or %d conversion.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
                snprintf(text, sizeof text, pRow->pTrace, pRow->traceArg(*this, v));
#pragma GCC diagnostic pop
            }
            Trace("ProcessATCommand", "%s", text);
        }
        verdict = pRow->run(*this, v);
    }
    Trace("ProcessATCommand", "Return value: %d.\n", verdict ? 1 : 0);
    return verdict;
}

// Sends the code without reading the status back, while DisableMMode does read it.
void TestSuite_FactoryMode_Cmd::EnableMMode() { SendCode(0x40, 0xEE, 0x01, 0x00); }

// The third byte of the input source codes is 0x80 plus the subtype: 0x81 here, 0x83 for subtype
// 3, 0x89 for subtype 9.
void TestSuite_FactoryMode_Cmd::DirectInputSource1() {
    SendCode(0x40, 0xEB, 0x81, 0x00);
    // The number GetInputSource will expect. It is stored without asking the TV, so a switch that
    // did not happen shows up in subtype 110.
    m_InputSource = 20;
}

void TestSuite_FactoryMode_Cmd::DirectInputSource3() {
    SendCode(0x40, 0xEB, 0x83, 0x00);
    int source = KSrv_Control::GetInstance()->GetCurrentInputSource();
    // Two sources can result from this code, so the TV is asked which one it took. If it reports a
    // number other than 16 or 2, the previous expectation stays: after subtype 1 it would still be
    // 20.
    if (source == 16 || source == 2) m_InputSource = source;
}

void TestSuite_FactoryMode_Cmd::DirectInputSource5() {
    SendCode(0x40, 0xEB, 0x85, 0x00);
    // For subtypes 5 to 8 the expected source is the subtype plus 18, which gives 23, 24, 25 and
    // 26.
    m_InputSource = 23;
}

void TestSuite_FactoryMode_Cmd::DirectInputSource6() {
    SendCode(0x40, 0xEB, 0x86, 0x00);
    m_InputSource = 24;
}

void TestSuite_FactoryMode_Cmd::DirectInputSource7() {
    SendCode(0x40, 0xEB, 0x87, 0x00);
    m_InputSource = 25;
}

void TestSuite_FactoryMode_Cmd::DirectInputSource8() {
    SendCode(0x40, 0xEB, 0x88, 0x00);
    m_InputSource = 26;
}

void TestSuite_FactoryMode_Cmd::DirectInputSource9() {
    SendCode(0x40, 0xEB, 0x89, 0x00);
    // Breaks the run of numbers above: subtype 9 expects source 0, not 27.
    m_InputSource = 0;
}

// The three position actions send the same code with the position as third byte, and differ in the
// member that their table row fills. They share the 0xEB group with the input sources, so position
// 0x85 sends the same four bytes as DirectInputSource5.
void TestSuite_FactoryMode_Cmd::ATVPositionSelect(U8 u8Position) { SendCode(0x40, 0xEB, u8Position, 0x00); }
void TestSuite_FactoryMode_Cmd::DTVPositionSelect(U8 u8Position) { SendCode(0x40, 0xEB, u8Position, 0x00); }
void TestSuite_FactoryMode_Cmd::DTVSATPositionSelect(U8 u8Position) {
    SendCode(0x40, 0xEB, u8Position, 0x00);
}
// In this group the third byte picks the item and the fourth carries the value. The table row has
// already stored the value for the later check.
void TestSuite_FactoryMode_Cmd::RDRVDataWrite(U8 u8Value) { SendCode(0x40, 0xE2, 0x33, u8Value); }
void TestSuite_FactoryMode_Cmd::BDRVDataWrite(U8 u8Value) { SendCode(0x40, 0xE2, 0x34, u8Value); }
void TestSuite_FactoryMode_Cmd::GDRVDataWrite(U8 u8Value) { SendCode(0x40, 0xE2, 0x35, u8Value); }
void TestSuite_FactoryMode_Cmd::VolumeDataWrite(U8 u8Value) { SendCode(0x40, 0xE2, 0x10, u8Value); }

void TestSuite_FactoryMode_Cmd::AudioBalance() {
    // Must be read before the code is sent, because the check works out the expected balance from
    // the value in force before the step.
    m_AudioBalance = ReadBalance();
    Trace("AudioBalance", "Audio balance value before command execution: %d.\n\n", m_AudioBalance);
    SendCode(0x40, 0xEE, 0x39, 0xC6);
}

void TestSuite_FactoryMode_Cmd::SwitchSignalSource() {
    // Noted before the switch; read afterwards, it would equal the new source and
    // CheckSignalSource would see no change.
    m_SignalSource = ReadSignalSource();
    SendCode(0x40, 0xBF, 0xB6, 0x49);
}

// As in the balance, signal source and picture mode codes, the fourth byte is the bitwise
// complement of the third: 0x1A and 0xE5.
void TestSuite_FactoryMode_Cmd::WLANAPScan() { SendCode(0x40, 0xEE, 0x1A, 0xE5); }
void TestSuite_FactoryMode_Cmd::PictureModeDynamic() { SendCode(0x40, 0xEE, 0x07, 0xF8); }
void TestSuite_FactoryMode_Cmd::SpeakerTypeCMSNC() {}
void TestSuite_FactoryMode_Cmd::SpeakerTypeIEC() {}
void TestSuite_FactoryMode_Cmd::SpeakerTypeGW() {}
void TestSuite_FactoryMode_Cmd::SpeakerTypeESTEC() {}
bool TestSuite_FactoryMode_Cmd::CheckSpeakerSettings() { return false; }

bool TestSuite_FactoryMode_Cmd::GetInputSource() {
    int source = KSrv_Control::GetInstance()->GetCurrentInputSource();
    Trace("GetInputSource", "Current input source: %d.\n\n", source);
    return source == m_InputSource;
}

bool TestSuite_FactoryMode_Cmd::CheckATVPosition() {
    int result = KSrv_Control_TV::GetKSrvAtvDatabase()->GetProgramCtrl(0, 0, 0, nullptr);
    // Cut to a byte to compare with the byte that was sent: a result of 0x105 counts as position
    // 0x05.
    U8 position = static_cast<U8>(result & 0xFF);
    Trace("CheckATVPosition", "Current ATV position: %2X.\n\n", position);
    return position == m_ATVPosition;
}

bool TestSuite_FactoryMode_Cmd::CheckDTVANTPosition() {
    U8 n = CurrentProgramLowByte();
    // The requested position, not the TV, decides which base applies. In the range 0x90 to 0xC6
    // program 1 gives 0x90 and program 55 gives 0xC6.
    bool cable = m_DTVANTPosition >= 0x90 && m_DTVANTPosition <= 0xC6;
    // Outside that range program 32 gives 0xC7. The sum wraps at 8 bits, so program 0x60 gives
    // 0x07.
    U8 code = static_cast<U8>(cable ? n + 0x8F : n + 0xA7);
    Trace("CheckDTVANTPosition", "Current DTV ANT position: %2X.\n\n", code);
    return code == m_DTVANTPosition;
}

bool TestSuite_FactoryMode_Cmd::CheckDTVSATPosition() {
    // Satellite codes have one base: program 1 gives 0x64, and from program 0x9D on the sum wraps
    // to 0x00 and up.
    U8 code = static_cast<U8>(CurrentProgramLowByte() + 0x63);
    Trace("CheckDTVSATPosition", "Current DTV SAT position: %2X.\n\n", code);
    return code == m_DTVSATPosition;
}

bool TestSuite_FactoryMode_Cmd::RDRVDataCall() {
    // Kept as a full int, unlike the ATV position, so a reading of 0x133 does not match a stored
    // 0x33. The next three checks compare in the same way.
    int value = KSrv_Control::GetInstance()->GetRDRVData();
    Trace("RDRVDataCall", "RDRV read value: %2X.\n\n", value);
    return value == m_RDRVData;
}

bool TestSuite_FactoryMode_Cmd::BDRVDataCall() {
    int value = KSrv_Control::GetInstance()->GetBDRVData();
    Trace("BDRVDataCall", "BDRV read value: %2X.\n\n", value);
    return value == m_BDRVData;
}

bool TestSuite_FactoryMode_Cmd::GDRVDataCall() {
    int value = KSrv_Control::GetInstance()->GetGDRVData();
    Trace("GDRVDataCall", "GDRV read value: %2X.\n\n", value);
    return value == m_GDRVData;
}

bool TestSuite_FactoryMode_Cmd::GetVolumeData() {
    int value = KSrv_Control_common::GetKSrvSSSound()->GetVolume();
    Trace("GetVolumeData", "Current volume data: %2X.\n\n", value);
    return value == m_VolumeData;
}

bool TestSuite_FactoryMode_Cmd::GetAudioBalanceValue() {
    int8_t balance = ReadBalance();
    Trace("GetAudioBalanceValue", "Current audio balance value: %d.\n\n", balance);
    // The balance action steps -50 -> 50 -> 0 -> -50.
    static const struct {
        int8_t previous;
        int8_t expected;
    } kSteps[] = {{-50, 50}, {50, 0}, {0, -50}};
    for (const auto& step : kSteps) {
        // The balance noted before the action selects the step: with 50 noted, the balance must
        // now be 0.
        if (step.previous == m_AudioBalance) return balance == step.expected;
    }
    // Reached when the noted balance was none of the three steps, 10 for instance; no expected
    // value exists then, so the check fails.
    return false;
}

bool TestSuite_FactoryMode_Cmd::CheckSignalSource() {
    // Success means the source differs from the noted one, whichever it is now: 0 followed by 1
    // passes, 1 followed by 1 fails.
    bool changed = ReadSignalSource() != m_SignalSource;
    Trace("CheckSignalSource", "Current signal source: %d.\n\n", ReadSignalSource());
    return changed;
}

bool TestSuite_FactoryMode_Cmd::GetAPListSize() {
    network_wifi_ap_scan_result_rpt_s report;
    // Clearing the report makes the count 0 when there is no network object, and the check then
    // fails.
    memset(&report, 0, sizeof report);
    KSrv_Network* pNetwork = KSrv_Control_TV::GetKSrvNetwork();
    if (pNetwork != nullptr) pNetwork->WIFI_GetAPsList(&report);
    Trace("GetAPListSize", "AP list size: %ld.\n\n", static_cast<long>(report.u32Count));
    return report.u32Count != 0;
}

bool TestSuite_FactoryMode_Cmd::CheckPictureMode() {
    T_KS_VIDEO video;
    memset(&video, 0, sizeof video);
    // GetVideoSetting takes an input source, so the mode checked is the one for the source now in
    // use.
    int source = KSrv_Control::GetInstance()->GetCurrentInputSource();
    KSrv_Control_common::GetKSrvSystemDatabase()->GetVideoSetting(
        &video, static_cast<KAPI_INPUT_SOURCE_TYPE>(source));
    Trace("CheckPictureMode", "Current picture mode: %d.\n\n", video.s32PictureMode);
    // The mode expected after subtype 25. A structure left at its cleared 0 fails the check.
    return video.s32PictureMode == 1;
}

bool TestSuite_FactoryMode_Cmd::DisableMMode() {
    Trace("DisableMMode", "Disable M mode.\n\n");
    KSrv_Control::GetInstance()->DisableMMode();
    U8 status = 0;
    KSrv_Control_common::GetKSrvFactoryDefault()->GetFactoryData(kMModeStatusItem, &status);
    Trace("DisableMMode", "M mode status: %2X.\n\n", status);
    // The verdict rests on the status read back after the call, not on a result of the call
    // itself.
    return status == 0;
}

// Subtype 19 passes this verdict on, while most sending actions return true regardless. Without a
// network object the test is not started and counts as failed.
bool TestSuite_FactoryMode_Cmd::WOWTest() {
    KSrv_Network* pNetwork = KSrv_Control_TV::GetKSrvNetwork();
    return pNetwork != nullptr && pNetwork->WakeOnWLAN_Testing() != 0;
}

// The suite's private copies of the time-zone and language-code tables.
#include "tables/FactoryModeTables.inc"
