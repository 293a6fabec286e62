// The factory command catalogue: the rows that follow an execution pattern,
// the commands with steps of their own, and the dispatch that picks one by
// command code, index and first value byte.
#include <stdio.h>

#include "AT_CmdManager.h"
#include "FactoryCatalogue.h"
#include "zz_wire_constants.h"

namespace zz::factory {

// This array and the next two are declared extern in FactoryCatalogue.h, which gives them external
// linkage. Without that declaration a const at namespace scope would be private to this unit, and
// other units naming it would not link. That is also why they stand outside the unnamed namespace.
const char kFunctionName[] = "MappingIRFactoryCmd";
// The WB pattern row passes this through SameText, so its success and failure answers carry the
// same words and differ only in the status sent with them.
const char kTextWhiteWindowOn[] = "White Window on";
// The constexpr table below stores the address of this text, not its characters. An array with
// static storage has a constant address, so plain const is enough for a table that is evaluated at
// compile time.
const char kLinePowerOff[] = "Power OFF\n";

namespace {

// Texts several rows share.
constexpr char kChPresetFinished[] = "Ch Preset Finished";
constexpr char kDvbCTuningFinished[] = "DVB-C Tuning Finished";
constexpr char kDvbSTuningFinished[] = "DVB-S Tuning Finished";
constexpr char kLocalDimmingOff[] = "Local Dimming off";
// A timing text is a printf format: first %s for the function name, then one floating-point
// conversion for the elapsed seconds. A new text has to keep this order and these types, since the
// compiler cannot check a format that travels through the table as a pointer.
constexpr char kTiming9Point[] = "[%s] Execution time for 9-point pattern: %.2f seconds";
constexpr char kTimingPolarization[] = "[%s] Execution time for Polarization H command: %.2f";

// Four seconds, counted in microseconds. The VORN factory setup row uses this fixed sleep after
// its action; a row's Flow holds a single After value, so Sleep and Wait cannot be combined, and
// the later call in the chain would win.
constexpr unsigned long kFactorySetupSleepUs = 4000000;

using C = KSrv_Control_common;

// One row per command; the columns read: code, index, value, console line,
// pattern and options, action, answers.
// clang-format off
constexpr FactoryRow kRows[] = {
    // Setup presets
    {0x01, 0x04, Is(0x00), "Speaker Type CMSNC\n",  Plain(kUiOffOn), Key(0x40, 0xEE, 0xC7, 0x00), Answer("SPK CMSNC OK")},
    {0x01, 0x04, Is(0x01), "Speaker Type IEC\n",    Plain(kUiOffOn), Key(0x40, 0xEE, 0xC8, 0x00), Answer("SPK IEC OK")},
    {0x01, 0x04, Is(0x02), "Speaker Type GW\n",     Plain(kUiOffOn), Key(0x40, 0xEE, 0xC9, 0x00), Answer("SPK GW OK")},
    {0x01, 0x04, Is(0x03), "Speaker Type Estec\n",  Plain(kUiOffOn), Key(0x40, 0xEE, 0xBA, 0x00), Answer("SPK Estec OK")},
    {0x01, 0x05, Is(0x00), "Continental Shipout\n", Plain(kUiOffOn).Path().Wait("[%s] Execution time for Continental shipout: %.2f seconds"),
                                                                     Key(0x40, 0xBF, 0xE9, 0x00), Answer("Continental OK")},
    {0x01, 0x05, Is(0x01), "UK Shipout\n",          Plain(kUiOffOn).Path(), Key(0x40, 0xBF, 0xEA, 0x00), Answer("UK OK")},
    {0x01, 0x05, Is(0x02), "Russia Shipout\n",      Plain(kUiOffOn).Path(), Key(0x40, 0xEE, 0x79, 0x00), Answer("Russia OK")},
    {0x01, 0x05, Is(0x03), "France Shipout\n",      Plain(kUiOffOn).Path(), Key(0x40, 0xEE, 0x80, 0x00), Answer("France OK")},
    {0x01, 0x05, Is(0x04), "Nordic Shipout\n",      Plain(kUiOffOn).Path(), Key(0x40, 0xEE, 0x81, 0x00), Answer("Nordic OK")},
    {0x01, 0x05, Is(0x05), "USA Shipout\n",         Plain(kUiOffOn).Wait("[%s] Execution time for USA shipout: %.2f seconds"),
                                                                     Key(0x40, 0xEE, 0xC4, 0x00), Answer("USA OK")},
    {0x01, 0x05, Is(0x06), "Canada Shipout\n",      Plain(kUiOffOn).Wait("[%s] Execution time for CANADA shipout: %.2f seconds"),
                                                                     Key(0x40, 0xEE, 0xC5, 0x00), Answer("Canada OK")},
    {0x01, 0x05, Is(0x07), "Mexico Shipout\n",      Plain(kUiOffOn).Wait("[%s] Execution time for MEXICO shipout: %.2f seconds"),
                                                                     Key(0x40, 0xEE, 0xC6, 0x00), Answer("Mexico OK")},
    {0x01, 0x06, Is(0x00), "Store setting\n",       Plain(kUiOffOn), Key(0x40, 0xEE, 0xCA, 0x00), Answer("General OK")},
    {0x01, 0x06, Is(0x01), "Best Buy\n",            Plain(kUiOffOn), Key(0x40, 0xEE, 0xCB, 0x00), Answer("Best Buy OK")},
    {0x01, 0x06, Is(0x02), "Costco\n",              Plain(kUiOffOn), Key(0x40, 0xEE, 0xD0, 0x00), Answer("Costco OK")},
    {0x01, 0x06, Is(0x03), "Walmart\n",             Plain(kUiOffOn), Key(0x40, 0xEE, 0xD1, 0x00), Answer("Walmart OK")},

    // Channel presets and tuning (value 0 of indices 0x00 and 0x02: see kCommands)
    {0x02, 0x00, Is(0x01), "CH Preset_U Company\n",       Plain(kUiOffOn), Key(0x40, 0xEE, 0x05, 0x00), Answer(kChPresetFinished)},
    {0x02, 0x00, Is(0x03), "CH Preset_T Company\n",       Plain(kUiOffOn), Key(0x40, 0xEE, 0xCC, 0x00), Answer(kChPresetFinished)},
    {0x02, 0x00, Is(0x04), "CH Preset_G Company\n",       Plain(kUiOffOn), Key(0x40, 0xEE, 0x06, 0x00), Answer(kChPresetFinished)},
    {0x02, 0x00, Is(0x05), "CH Preset_DLTV Company\n",    Plain(kUiOffOn), Key(0x40, 0xEE, 0x0B, 0x00), Answer(kChPresetFinished)},
    {0x02, 0x00, Is(0x06), "Factory Tuning_VORN\n",       Plain(kUiOffOn), Key(0x40, 0xEE, 0x84, 0x00), Answer(kChPresetFinished)},
    {0x02, 0x00, Is(0x07), "DVB-T Tuning EU67CH\n",       Plain(kUiOffOn), Key(0x40, 0xEE, 0xE9, 0x00), Answer("DTV EU-67 Tuning Finished")},
    {0x02, 0x00, Is(0x08), "DVB-T Tuning FR45CH",         Plain(kUiOffOn), Key(0x40, 0xEE, 0xEC, 0x00), Answer("DTV FR-45 Tuning Finished")},
    {0x02, 0x00, Is(0x09), "DVB-T Tuning EU37CH\n",       Plain(kUiOffOn), Key(0x40, 0xEE, 0xEB, 0x00), Answer("DTV EU-37 Tuning Finished")},
    {0x02, 0x01, Is(0x01), "DVB-T Tuning_U-T Company\n",  Plain(kUiOffOn), Key(0x40, 0xEE, 0x08, 0x00), Answer(kDvbCTuningFinished)},
    {0x02, 0x01, Is(0x03), "DVB-C Tuning_G Company\n",    Plain(kUiOffOn), Key(0x40, 0xEE, 0x6E, 0x00), Answer(kDvbCTuningFinished)},
    {0x02, 0x01, Is(0x04), "DVB-C Tuning_VORN\n",         Plain(kUiOffOn), Key(0x40, 0xEE, 0x76, 0x00), Answer(kDvbCTuningFinished)},
    {0x02, 0x02, Is(0x01), "DVB-S Tuning_U-G Company\n",  Plain(kUiOffOn), Key(0x40, 0xEE, 0x09, 0x00), Answer(kDvbSTuningFinished)},
    {0x02, 0x02, Is(0x02), "DVB-S Tuning_T Company\n",    Plain(kUiOffOn), Key(0x40, 0xEE, 0xCD, 0x00), Answer(kDvbSTuningFinished)},
    {0x02, 0x02, Is(0x03), "DVB-S Tuning_VORN\n",         Plain(kUiOffOn), Key(0x40, 0xEE, 0xD4, 0x00), Answer(kDvbSTuningFinished)},

    // Factory setup
    {0x03, 0x00, kZero, "M Mode\n",                    Plain(kUiNone), Key(0x40, 0xEE, 0x01, 0x00), Answer("M mode enable")},
    {0x03, 0x01, kZero, "VORN Factory Setup\n",        Checked(kUiOffOn, kNonzero).Path().Sleep(kFactorySetupSleepUs),
                                                                       Key(0x40, 0xEE, 0x85, 0x00), SameText("Factory Setup Finished")},
    {0x03, 0x02, kZero, "Clone Copy\n",                Checked(kUiOffOn, kNonzero), Key(0x40, 0xEE, 0xCE, 0x31), OkNg("Clone Copy OK", "Clone Copy NG")},
    {0x03, 0x04, kZero, "USB auto detection enable\n", Setter(), Call(&C::CtlEnableUSBAutoDetection), Answer("USB auto detection enable")},

    // Picture mode, aging modes, test patterns, 3D, local dimming, LVDS
    {0x20, 0x02, kZero,    "Picture mode Dynamic\n",      Plain(kUiNone), Key(0x40, 0xEE, 0x07, 0x00), Answer("Picture mode : Dynamic")},
    {0x26, 0x01, Is(0x00), "Aging mode-1 off\n",          Checked(kUiOffOn, kNonzero).Silent(), Key(0x40, 0xEA, 0x00, 0x00), Answer("Aging mode-1 off")},
    {0x26, 0x01, Is(0x01), "Aging mode-1 on\n",           Checked(kUiOffOn, kNonzero).Silent(), Key(0x40, 0xEA, 0x30, 0x00), Answer("Aging mode-1 on")},
    {0x26, 0x02, Is(0x00), nullptr,                       Checked(kUiOffOn, kNonzero).Silent(), Key(0x40, 0xEA, 0x00, 0x00), Answer("Aging mode-2 off")},
    {0x26, 0x02, Is(0x01), nullptr,                       Checked(kUiOffOn, kNonzero).Silent(), Key(0x40, 0xEA, 0x31, 0x00), Answer("Aging mode-2 on")},
    {0x28, 0x00, kZero,    "Internal Pattern off\n",      Checked(kUiNone, kNonzero).Silent(), Key(0x40, 0xEA, 0x00, 0x80), Answer("Internal Pattern off")},
    {0x28, 0x01, kZero,    "Internal Pattern WHITE\n",    Checked(kUiNone, kNonzero).Silent(), Key(0x40, 0xEA, 0x05, 0x80), Answer("Internal Pattern White")},
    {0x28, 0x02, kZero,    "Internal Pattern BLACK\n",    Checked(kUiNone, kNonzero).Silent(), Key(0x40, 0xEA, 0x04, 0x80), Answer("Internal Pattern Black")},
    {0x28, 0x03, kZero,    "Internal Pattern RED\n",      Checked(kUiNone, kNonzero).Silent(), Key(0x40, 0xEA, 0x01, 0x80), Answer("Internal Pattern Red")},
    {0x28, 0x04, kZero,    "Internal Pattern GREEN\n",    Checked(kUiNone, kNonzero).Silent(), Key(0x40, 0xEA, 0x02, 0x80), Answer("Internal Pattern Green")},
    {0x28, 0x05, kZero,    "Internal Pattern BLUE\n",     Checked(kUiNone, kNonzero).Silent(), Key(0x40, 0xEA, 0x03, 0x80), Answer("Internal Pattern Blue")},
    {0x28, 0x0A, kZero,    "WB ADJ Pattern On\n",         Checked(kUiNone, kNonzero), Key(0xCF, 0xA9, 0x0F, 0xFF), SameText(kTextWhiteWindowOn)},
    {0x28, 0x0B, kZero,    "WB ADJ Pattern Off\n",        Checked(kUiNone, kNonzero), Key(0xD0, 0x00, 0x00, 0x00), SameText("White Window off")},
    {0x28, 0x0C, kZero,    "Uniformity on\n",             Plain(kUiOffOn), Key(0x40, 0xEE, 0x0E, 0x00), Answer("Uniformity on")},
    {0x28, 0x0D, kZero,    "Uniformity off\n",            Plain(kUiOffOn), Key(0x40, 0xEE, 0x0F, 0x00), Answer("Uniformity off")},
    {0x28, 0x0E, kZero,    "Internal Pattern GRAY50\n",   Checked(kUiNone, kNonzero).Silent(), Key(0x40, 0xEA, 0x06, 0x80), Answer("Internal Pattern GRAY50")},
    {0x28, 0x0F, kZero,    "Internal Pattern GRAY25\n",   Checked(kUiNone, kNonzero).Silent(), Key(0x40, 0xEA, 0x09, 0x80), Answer("Internal Pattern GRAY25")},
    {0x28, 0x10, kZero,    "Internal Pattern 9-Point\n",  Checked(kUiNone, kNonzero).Wait(kTiming9Point), Key(0x40, 0xEA, 0x10, 0xEF), SameText("Internal Pattern 9-Point")},
    {0x72, 0x00, kZero,    "3D Side by Side ON\n",        Checked(kUiNone, kOne), Key(0x40, 0xEE, 0x11, 0x0A), SameText("3D SBS on")},
    {0x72, 0x01, kZero,    "3D Side by Side OFF\n",       Checked(kUiNone, kOne), Key(0x40, 0xEE, 0x11, 0x0B), SameText("3D SBS off")},
    {0x79, 0x01, kZero,    "Local Dimming Pattern-1\n",   Plain(kUiOnOn), Key(0x40, 0xEE, 0x9B, 0x01), Answer("Local Dimming Pattern-1")},
    {0x79, 0x03, kZero,    "Local Dimming off\n",         Plain(kUiOnOn), Key(0x40, 0xEE, 0x9B, 0x03), Answer(kLocalDimmingOff)},
    {0x7A, 0x00, kZero,    "LVDS Output Reverse On\n",    Plain(kUiNone), Key(0x40, 0xEE, 0x6B, 0x0A), Answer("LVDS Output Reverse On")},
    {0x7A, 0x01, kZero,    "LVDS Output Reverse Off\n",   Plain(kUiNone), Key(0x40, 0xEE, 0x6B, 0x0B), Answer("LVDS Output Reverse Off")},

    // VGA EDID and the second check
    {0x43, 0x06, kZero, "VGA EDID\n",    Checked(kUiNone, kOne).Wait(), Key(0x40, 0xEE, 0xAB, 0x00), OkNg("VGA EDID OK", "VGA EDID NG")},
    {0x80, 0x01, kZero, "Revic check\n", Plain(kUiOffOn), Key(0x40, 0xEE, 0x12, 0x00), Answer(kLocalDimmingOff)},

    // Sound modes, mute, speakers, satellite front end, antenna and cable input
    {0x30, 0x01, kZero,           "MTS-Mono\n",                  Setter().StatusFromSetter(), Call(&C::SetCtlMonoSteroForUARTCmd, 1), Answer("Mono")},
    {0x30, 0x02, kZero,           "MTS-Stereo\n",                Setter().StatusFromSetter(), Call(&C::SetCtlMonoSteroForUARTCmd, 0), Answer("Stereo")},
    {0x30, 0x04, kZero,           "MTS-Duall\n",                 Setter(), Call(&C::SetCtlDual1Dual2ForUARTCmd, 0), Answer("Dual1")},
    {0x30, 0x05, kZero,           "MTS-Dual2\n",                 Setter(), Call(&C::SetCtlDual1Dual2ForUARTCmd, 1), Answer("Dual2")},
    {0x31, 0x04, kZero,           "Mute on\n",                   Setter(), Call(&C::SetCtlVolMuteForUARTCmd, 1), Answer("Mute on")},
    {0x31, 0x05, kZero,           "Mute off\n",                  Setter(), Call(&C::SetCtlVolMuteForUARTCmd, 0), Answer("Mute off")},
    {0x31, 0x06, kZero,           "Speaker output test\n",       Plain(kUiNone), Key(0x40, 0xEE, 0x98, 0x00), Answer("4 Speakers check")},
    {0x45, 0x00, kZero,           "Polarization\n",              Checked(kUiOffOn, kOne).Wait(kTimingPolarization).Silent(), Key(0x40, 0xEE, 0x51, 0x0A), Answer("Polarization H")},
    {0x45, 0x01, kZero,           "Polarization V\n",            Checked(kUiOffOn, kOne).Wait(kTimingPolarization).Silent(), Key(0x40, 0xEE, 0x51, 0x0B), Answer("Polarization V")},
    {0x64, 0x01, kZero,           "Channel is saved\n",          Plain(kUiOffOn), Key(0x40, 0xBF, 0xA4, 0x00), Answer("ATV Manual Tuning Store OK")},
    {0x73, 0x00, kZeroAfterUiOff, "DiSEqC Switch Position A\n",  Checked(kUiOffOn, kNonzero), Key(0x40, 0xEE, 0xD5, 0x0A), SameText("DiSEqC Switch Position A")},
    {0x73, 0x01, kZeroThenLine,   "DiSEqC Switch Position B\n",  Checked(kUiOffOn, kNonzero), Key(0x40, 0xEE, 0xD5, 0x0B), SameText("DiSEqC Switch Position B")},
    {0x74, 0x00, kZero,           "22kHz Tone on\n",             Checked(kUiOffOn, kNonzero), Key(0x40, 0xEE, 0xDA, 0x0A), SameText("22KHz Tone on")},
    {0x74, 0x01, kZero,           "22kHz Tone off\n",            Checked(kUiOffOn, kNonzero), Key(0x40, 0xEE, 0xDA, 0x0B), SameText("22KHz Tone off")},
    {0x76, 0x00, kZero,           "LNB Power on\n",              Checked(kUiOffOn, kNonzero), Key(0x40, 0xBF, 0xA9, 0x0A), SameText("LNB Power on")},
    {0x76, 0x01, kZero,           "LNB Power off\n",             Checked(kUiOffOn, kNonzero), Key(0x40, 0xBF, 0xA9, 0x0B), SameText("LNB Power off")},
    {0xF0, 0x13, kZero,           "Input : ANT\n",               Checked(kUiOffOn, kNonzero).Wait(kTiming9Point), Key(0x40, 0xBF, 0xB6, 0x01), SameText("Input : ANT")},
    {0xF0, 0x14, kZero,           "Input : Cable\n",             Checked(kUiOffOn, kNonzero).Wait(kTiming9Point), Key(0x40, 0xBF, 0xB6, 0x02), SameText("Input : Cable")},

    // Interface, network and Bluetooth tests, power, teletext, power LED
    {0x10, 0x72, Is(0x04), "Overcurrent test Reset (USB)\n", Checked(kUiOffOn, kNonzero), Key(0x40, 0xEE, 0x71, 0x8E), SameText("Overcurrent test reset")},
    {0x10, 0x72, Is(0x10), "SD Card Test on\n",              Checked(kUiOffOn, kNonzero), Key(0x40, 0xEE, 0x13, 0x0A), SameText("SD Card Test on")},
    {0x10, 0x72, Is(0x11), "SD Card Test off\n",             Checked(kUiOffOn, kNonzero), Key(0x40, 0xEE, 0x13, 0x0B), SameText("SD Card Test off")},
    {0x10, 0x72, Is(0x20), "CI Factory Test\n",              Checked(kUiOffOn, kNonzero), Key(0x40, 0xEE, 0x15, 0xEA), OkNg("CI Factory Test OK", "CI Factory Test NG")},
    {0x12, 0x01, kZero,    "~~ wire lan test start -->>\n",  Checked(kUiOffOn, kNonzero), Key(0x40, 0xEE, 0x7F, 0x80), OkNg("Wired LAN Test OK", "Wired LAN Test NG")},
    {0x12, 0x03, kZero,    "Wake on WLAN Test\n",            Checked(kUiOffOn, kNonzero), Key(0x40, 0xEE, 0x5E, 0x00), OkNg("Wake on WLAN Test OK", "Wake on WLAN Test NG")},
    {0x12, 0x04, kZero,    "BT Test\n",                      Checked(kUiOffOn, kNonzero), Key(0x40, 0xEE, 0x10, 0x00), OkNg("BT Test OK", "BT Test NG Error message")},
    {0x60, 0x00, kZero,    "Power ON\n",                     Checked(kUiOffOn, kOne), Key(0x40, 0x00, 0x00, 0x0A), SameText("Power ON")},
    {0x60, 0x01, kZero,    kLinePowerOff,                    Checked(kUiNone, kOne), Key(0x40, 0x00, 0x00, 0x0B), SameText("Power OFF")},
    {0x61, 0x01, kZero,    "Teletext ON\n",                  Setter(), Call(&C::CtlTeletextOnOffForUARTCmd, 1), Answer("Teletext ON")},
    {0x61, 0x02, kZero,    "Teletext OFF\n",                 Setter(), Call(&C::CtlTeletextOnOffForUARTCmd, 0), Answer("Teletext OFF")},
    {0x65, 0x01, kZero,    "Power LED Green ON\n",           Checked(kUiOffOn, kOne), Key(0x40, 0xEE, 0x3C, 0x02), SameText("Power LED Green ON")},
    {0x65, 0x02, kZero,    "Power LED Red ON\n",             Checked(kUiOffOn, kOne), Key(0x40, 0xEE, 0x3C, 0x03), SameText("Power LED Red ON")},
};
// clang-format on

// A command with steps of its own, by code and index; `value` also selects
// it where its group picks rows by the first value byte (kOwnCheck: the
// command looks at the value itself).
struct CommandRoute {
    uint8_t cmd;
    uint8_t idx;
    // Signed and wider than a byte, so that kOwnCheck (-1) lies outside the range 0 to 255 of a
    // real value byte. Stored as uint8_t it would turn into 255 and could no longer be told from a
    // route that selects the value 0xFF.
    int16_t value;
    // Receives the whole frame, and what it returns becomes the result of MappingIRFactoryCmd.
    CommandFn run;
};
// A route with this mark takes its code and index for all values of the first byte. The command
// itself therefore has to look at the value, and no other route or pattern row may use the same
// code and index; KeysUnique stops the build if one does.
constexpr int16_t kOwnCheck = -1;

// clang-format off
constexpr CommandRoute kCommands[] = {
    {0x02, 0x00, 0x00,      HandledDoingNothing},
    {0x02, 0x02, 0x00,      HandledDoingNothing},
    {0x11, 0x05, kOwnCheck, UiToggleOnly},
    {0x22, 0x05, kOwnCheck, Backlight},
    {0x24, 0x01, kOwnCheck, DriveValueRead},
    {0x24, 0x02, kOwnCheck, DriveValueRead},
    {0x24, 0x03, kOwnCheck, DriveValueRead},
    {0x25, 0x01, kOwnCheck, DriveValueWrite},
    {0x25, 0x02, kOwnCheck, DriveValueWrite},
    {0x25, 0x03, kOwnCheck, DriveValueWrite},
    {0x40, 0x00, kOwnCheck, AdcDataRead},
    {0x41, 0x01, kOwnCheck, AdcAdjustment},
    {wire::kSerialCommand, wire::kSerialReadIndex, kOwnCheck, SerialNumberRead},
    {wire::kSerialCommand, wire::kSerialWriteIndex, kOwnCheck, SerialNumberWrite},
    {0x80, 0x00, kOwnCheck, VersionSelfCheck},
    {0x31, 0x00, kOwnCheck, Volume},
    {0x31, 0x03, kOwnCheck, Balance},
    {0x64, 0x00, kOwnCheck, AtvManualTuning},
    {0xF0, 0x10, kOwnCheck, DirectTuning},
    {0xF0, 0x11, kOwnCheck, DirectTuning},
    {0xF0, 0x12, kOwnCheck, DirectTuning},
    {0xF0, 0x20, kOwnCheck, InputSelection},
    {0xF0, 0x24, kOwnCheck, InputSelection},
    {0xF0, 0x40, kOwnCheck, InputSelection},
    {0xF0, 0x60, kOwnCheck, InputSelection},
    {0xF0, 0x61, kOwnCheck, InputSelection},
    {0xF0, 0x62, kOwnCheck, InputSelection},
    {0xF0, 0x63, kOwnCheck, InputSelection},
    {0xF0, 0x70, kOwnCheck, InputSelection},
    {0x12, 0x02, kOwnCheck, WirelessTest},
    {0x12, 0x05, kOwnCheck, UiToggleOnly},
    {0x12, 0x06, kOwnCheck, AccessPointScan},
    {0x60, 0x04, kOwnCheck, FullStandby},
    {0x63, 0x00, kOwnCheck, BrightnessSensorRead},
    {0x63, 0x01, kOwnCheck, BrightnessSensorReset},
    {0xE0, 0x00, kOwnCheck, HandledDoingNothing},
    {0xE0, 0x75, kOwnCheck, IrBlaster},
};
// clang-format on

// ---- Consistency of the two tables, checked when compiling -----------------

constexpr bool RowMatches(const FactoryRow& row, uint8_t cmd, uint8_t idx, int value) {
    // The value byte counts only for rows that select by it. A row with one of the zero checks
    // matches whatever the value is, so that a nonzero one still reaches RunPatternRow, which
    // refuses it at the point the row's check names. For example, code 0x28, index 0x01, value 7
    // matches the WHITE pattern row, while code 0x01, index 0x04, value 7 matches none of the
    // speaker rows, which list 0 to 3. A negative value is a wildcard that skips the value test;
    // KeysUnique uses it.
    return row.cmd == cmd && row.idx == idx &&
           (row.value.check != ValueCheck::Selects || value < 0 || row.value.value == value);
}

constexpr bool RouteMatches(const CommandRoute& route, uint8_t cmd, uint8_t idx, int value) {
    // Same idea as RowMatches, with kOwnCheck in the part of the zero checks. The route for code
    // 0x02, index 0x00 selects value 0, so value 3 does not match it and is left to the pattern
    // row that lists 3. A negative value again matches whatever the route selects.
    return route.cmd == cmd && route.idx == idx &&
           (route.value == kOwnCheck || value < 0 || route.value == value);
}

// Every code, index and value reaches exactly one entry of the two tables.
constexpr bool KeysUnique() {
    // Looks up each entry's own key and counts the matches. An entry always matches itself, so 1
    // is the lowest possible count and anything higher is a clash. The four speaker rows, values 0
    // to 3 under code 0x01 and index 0x04, score 1 apiece; a second row with value 2 would raise
    // the count of both to 2 and fail the check.
    for (const FactoryRow& row : kRows) {
        // A row with a zero check would be picked for any value, so it is looked up with the
        // wildcard and clashes with every entry of the same code and index. A selecting row
        // clashes only with its own value or with an entry that takes all values.
        const int value = row.value.check == ValueCheck::Selects ? row.value.value : -1;
        int hits = 0;
        for (const FactoryRow& other : kRows) hits += RowMatches(other, row.cmd, row.idx, value) ? 1 : 0;
        for (const CommandRoute& route : kCommands)
            hits += RouteMatches(route, row.cmd, row.idx, value) ? 1 : 0;
        if (hits != 1) return false;
    }
    // Routes are compared with routes only, because a clash between a route and a pattern row has
    // already been counted in the loop above, from the row's side. The route's value is passed
    // unchanged: kOwnCheck is negative and so acts as the wildcard, which makes such a route clash
    // with any other on its code and index.
    for (const CommandRoute& route : kCommands) {
        int hits = 0;
        for (const CommandRoute& other : kCommands)
            hits += RouteMatches(other, route.cmd, route.idx, route.value) ? 1 : 0;
        if (hits != 1) return false;
    }
    return true;
}

// Each row has what its pattern needs: a key code for Plain and Checked, a
// setter for Setter, an NG text exactly where a Checked row answers failures.
constexpr bool RowsComplete() {
    for (const FactoryRow& row : kRows) {
        // A setter comes in two signatures, with and without an argument, and either one counts.
        const bool setter = row.action.setter != nullptr || row.action.setterNoArg != nullptr;
        // Comparing the two flags catches both mistakes: a Setter row written with Key, which has
        // no function to call, and a Plain or Checked row written with Call, whose four key bytes
        // are all zero.
        if ((row.flow.pattern == Pattern::Setter) != setter) return false;
        if (row.answers.ok == nullptr) return false;
        // Answer leaves the NG text null, while OkNg and SameText fill it. A Checked row written
        // with Answer therefore needs Silent, as the aging mode rows have, and a Checked row
        // without Silent needs one of the other two, as the power rows have. Plain, Setter and
        // silent rows must not carry an NG text at all.
        const bool answersFailure = row.flow.pattern == Pattern::Checked && !row.flow.silent;
        if (answersFailure != (row.answers.ng != nullptr)) return false;
    }
    return true;
}

// The dispatch below relies on this: it stops at the first match, which is right only because no
// two entries can answer to the same key. It also means that entries may be reordered within a
// table without changing which one a frame reaches.
static_assert(KeysUnique(), "a factory command is listed twice");
static_assert(RowsComplete(), "a factory row lacks what its pattern needs");

// Highest command code: codes 1 to 240 are looked up, any other is not handled.
const unsigned kCmdCodeSpan = 240;

}  // namespace

// Builds the list anew on each call and hands it to the caller by value. An entry that does not
// select by value gets 0 there, so the value alone is ambiguous and valueSelects has to be read
// with it: the route for code 0x02, index 0x00 gives 0 with true, the one for code 0x11, index
// 0x05 gives 0 with false.
std::vector<CatalogueKey> CatalogueKeys() {
    std::vector<CatalogueKey> keys;
    for (const FactoryRow& row : kRows) {
        const bool selects = row.value.check == ValueCheck::Selects;
        // Writing uint8_t{0} keeps both arms of the conditional the same type. With a plain 0 the
        // result would be an int, and the braced initializer would reject the narrowing.
        keys.push_back({row.cmd, row.idx, selects ? row.value.value : uint8_t{0}, selects});
    }
    for (const CommandRoute& route : kCommands) {
        const bool selects = route.value != kOwnCheck;
        // The mark is replaced by 0 before the cast; cast directly, -1 would come out as 255 and
        // look like a real value. The cast is needed because the conditional yields an int.
        keys.push_back({route.cmd, route.idx, static_cast<uint8_t>(selects ? route.value : 0), selects});
    }
    return keys;
}

}  // namespace zz::factory

// Finds the one entry for a factory frame, runs it at once and passes its result on. False thus
// has two meanings: no entry matches, or the matching entry refused the frame. pCmd must not be
// null, since it is read before anything is checked.
bool AT_CmdManager::MappingIRFactoryCmd(FACTORY_CMD* pCmd) {
    using namespace zz::factory;
    // Printed ahead of the range check, so a frame that is refused below still leaves its line on
    // standard error.
    fprintf(stderr, "~~ [MappingIRFactoryCmd] cmd=0x%X, idx=0x%X, CmdValue[0]=0x%X \n", pCmd->Cmd, pCmd->Idx,
            pCmd->CmdValue[0]);
    // Cutting the difference back to a byte lets one comparison refuse both ends. Code 0 wraps to
    // 255 and is refused; 0x01 gives 0 and 0xF0 gives 239, which pass; 0xF1 gives 240 and is
    // refused. The highest code in the two tables is 0xF0. An entry with a higher one would
    // compile but never be reached unless the span grows with it.
    if (static_cast<uint8_t>(pCmd->Cmd - 1) >= kCmdCodeSpan) return false;
    // Has to lie in 0 to 255, because a negative number would act as the wildcard in both match
    // functions.
    const int value = pCmd->CmdValue[0];
    // Code 0x02, index 0x00 shows how the tables share a pair: value 0 stops here and runs
    // HandledDoingNothing, while value 5 matches no route and goes on to the DLTV preset row in
    // the next loop.
    for (const CommandRoute& route : kCommands) {
        if (RouteMatches(route, pCmd->Cmd, pCmd->Idx, value)) return route.run(*this, *pCmd);
    }
    for (const FactoryRow& row : kRows) {
        // Being found does not mean being run. Code 0x03, index 0x00 with value 5 picks the M Mode
        // row, whose zero check then makes RunPatternRow return false.
        if (RowMatches(row, pCmd->Cmd, pCmd->Idx, value)) return RunPatternRow(*this, row, *pCmd);
    }
    // Codes inside the span end here too when their index or value is not listed, such as code
    // 0x01, index 0x04 with value 4. No answer is sent from this function in that case, so
    // reacting to the frame is left to the caller.
    return false;
}
