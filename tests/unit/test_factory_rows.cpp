// Every command of the catalogue that follows an execution pattern, checked
// against a list written out here from the command tables: the console
// line, the middleware call, the options of its pattern, and the answer on
// success and on failure.
#include <gtest/gtest.h>

#include <sstream>

#include "test_factory_support.h"

namespace {

using namespace zz::test::factory;

// Holds the expected behaviour of the pattern commands as a table and runs each row through four
// situations: success, failure, a result of 2 and a refused value. Parse turns the flow text of a
// row into Options, and ExpectedJournal turns those into the exact sequence of middleware calls,
// so a new row needs no test code of its own. Run supplies the actual console bytes, journal and
// diagnostics to compare. All rows of a test share one fixture, so the simulator is reset for each
// row before its state is scripted.
struct RowCase {
    // The value picks the row in groups marked select. Elsewhere it is 0, the one value those rows
    // accept.
    int cmd, idx, value;
    const char* line;    // console line, "" for none
    // The first word must be the pattern; the options after it may stand in any order. For
    // example, "Checked off/on wait one silent" clears and checks the result, toggles the UI,
    // polls, accepts only 1 and says nothing on failure.
    const char* flow;    // pattern and options, see Options
    // Must match the journal text exactly, arguments included. For setters the part before the
    // first space also serves as the name under which a failure is scripted.
    const char* call;    // the action's journal line
    const char* ok;      // answer with status 1
    // Stays empty for Plain rows, for setters without status and for silent rows, since none of
    // these answers with status 0. Some rows carry the same text as on success, and then only the
    // status in the frame differs.
    const char* ng;      // answer with status 0, "" when the row has none
    // One poll is one sleep of half a second, hence 0.50. Waiting doesn't imply a timing line: the
    // VGA EDID row waits and has none, and the success test then insists that none is written.
    const char* timing;  // timing line after a wait of one poll, "" for none
};

// clang-format off
const RowCase kRowCases[] = {
    // Setup presets: the value selects the row.
    {0x01, 0x04, 0x00, "Speaker Type CMSNC\n", "Plain off/on select", "CMD_Handle 40 EE C7 00", "SPK CMSNC OK", "", ""},
    {0x01, 0x04, 0x01, "Speaker Type IEC\n", "Plain off/on select", "CMD_Handle 40 EE C8 00", "SPK IEC OK", "", ""},
    {0x01, 0x04, 0x02, "Speaker Type GW\n", "Plain off/on select", "CMD_Handle 40 EE C9 00", "SPK GW OK", "", ""},
    {0x01, 0x04, 0x03, "Speaker Type Estec\n", "Plain off/on select", "CMD_Handle 40 EE BA 00", "SPK Estec OK", "", ""},
    {0x01, 0x05, 0x00, "Continental Shipout\n", "Plain off/on select path wait", "CMD_Handle 40 BF E9 00", "Continental OK", "",
     "[MappingIRFactoryCmd] Execution time for Continental shipout: 0.50 seconds"},
    {0x01, 0x05, 0x01, "UK Shipout\n", "Plain off/on select path", "CMD_Handle 40 BF EA 00", "UK OK", "", ""},
    {0x01, 0x05, 0x02, "Russia Shipout\n", "Plain off/on select path", "CMD_Handle 40 EE 79 00", "Russia OK", "", ""},
    {0x01, 0x05, 0x03, "France Shipout\n", "Plain off/on select path", "CMD_Handle 40 EE 80 00", "France OK", "", ""},
    {0x01, 0x05, 0x04, "Nordic Shipout\n", "Plain off/on select path", "CMD_Handle 40 EE 81 00", "Nordic OK", "", ""},
    {0x01, 0x05, 0x05, "USA Shipout\n", "Plain off/on select wait", "CMD_Handle 40 EE C4 00", "USA OK", "",
     "[MappingIRFactoryCmd] Execution time for USA shipout: 0.50 seconds"},
    {0x01, 0x05, 0x06, "Canada Shipout\n", "Plain off/on select wait", "CMD_Handle 40 EE C5 00", "Canada OK", "",
     "[MappingIRFactoryCmd] Execution time for CANADA shipout: 0.50 seconds"},
    {0x01, 0x05, 0x07, "Mexico Shipout\n", "Plain off/on select wait", "CMD_Handle 40 EE C6 00", "Mexico OK", "",
     "[MappingIRFactoryCmd] Execution time for MEXICO shipout: 0.50 seconds"},
    {0x01, 0x06, 0x00, "Store setting\n", "Plain off/on select", "CMD_Handle 40 EE CA 00", "General OK", "", ""},
    {0x01, 0x06, 0x01, "Best Buy\n", "Plain off/on select", "CMD_Handle 40 EE CB 00", "Best Buy OK", "", ""},
    {0x01, 0x06, 0x02, "Costco\n", "Plain off/on select", "CMD_Handle 40 EE D0 00", "Costco OK", "", ""},
    {0x01, 0x06, 0x03, "Walmart\n", "Plain off/on select", "CMD_Handle 40 EE D1 00", "Walmart OK", "", ""},

    // Channel presets and tuning.
    {0x02, 0x00, 0x01, "CH Preset_U Company\n", "Plain off/on select", "CMD_Handle 40 EE 05 00", "Ch Preset Finished", "", ""},
    {0x02, 0x00, 0x03, "CH Preset_T Company\n", "Plain off/on select", "CMD_Handle 40 EE CC 00", "Ch Preset Finished", "", ""},
    {0x02, 0x00, 0x04, "CH Preset_G Company\n", "Plain off/on select", "CMD_Handle 40 EE 06 00", "Ch Preset Finished", "", ""},
    {0x02, 0x00, 0x05, "CH Preset_DLTV Company\n", "Plain off/on select", "CMD_Handle 40 EE 0B 00", "Ch Preset Finished", "", ""},
    {0x02, 0x00, 0x06, "Factory Tuning_VORN\n", "Plain off/on select", "CMD_Handle 40 EE 84 00", "Ch Preset Finished", "", ""},
    {0x02, 0x00, 0x07, "DVB-T Tuning EU67CH\n", "Plain off/on select", "CMD_Handle 40 EE E9 00", "DTV EU-67 Tuning Finished", "", ""},
    {0x02, 0x00, 0x08, "DVB-T Tuning FR45CH", "Plain off/on select", "CMD_Handle 40 EE EC 00", "DTV FR-45 Tuning Finished", "", ""},
    {0x02, 0x00, 0x09, "DVB-T Tuning EU37CH\n", "Plain off/on select", "CMD_Handle 40 EE EB 00", "DTV EU-37 Tuning Finished", "", ""},
    {0x02, 0x01, 0x01, "DVB-T Tuning_U-T Company\n", "Plain off/on select", "CMD_Handle 40 EE 08 00", "DVB-C Tuning Finished", "", ""},
    {0x02, 0x01, 0x03, "DVB-C Tuning_G Company\n", "Plain off/on select", "CMD_Handle 40 EE 6E 00", "DVB-C Tuning Finished", "", ""},
    {0x02, 0x01, 0x04, "DVB-C Tuning_VORN\n", "Plain off/on select", "CMD_Handle 40 EE 76 00", "DVB-C Tuning Finished", "", ""},
    {0x02, 0x02, 0x01, "DVB-S Tuning_U-G Company\n", "Plain off/on select", "CMD_Handle 40 EE 09 00", "DVB-S Tuning Finished", "", ""},
    {0x02, 0x02, 0x02, "DVB-S Tuning_T Company\n", "Plain off/on select", "CMD_Handle 40 EE CD 00", "DVB-S Tuning Finished", "", ""},
    {0x02, 0x02, 0x03, "DVB-S Tuning_VORN\n", "Plain off/on select", "CMD_Handle 40 EE D4 00", "DVB-S Tuning Finished", "", ""},

    // Factory setup.
    {0x03, 0x00, 0, "M Mode\n", "Plain none", "CMD_Handle 40 EE 01 00", "M mode enable", "", ""},
    {0x03, 0x01, 0, "VORN Factory Setup\n", "Checked off/on path sleep4 nonzero", "CMD_Handle 40 EE 85 00",
     "Factory Setup Finished", "Factory Setup Finished", ""},
    {0x03, 0x02, 0, "Clone Copy\n", "Checked off/on nonzero", "CMD_Handle 40 EE CE 31", "Clone Copy OK", "Clone Copy NG", ""},
    {0x03, 0x04, 0, "USB auto detection enable\n", "Setter", "CtlEnableUSBAutoDetection", "USB auto detection enable", "", ""},

    // Picture, patterns and panel.
    {0x20, 0x02, 0, "Picture mode Dynamic\n", "Plain none", "CMD_Handle 40 EE 07 00", "Picture mode : Dynamic", "", ""},
    {0x26, 0x01, 0x00, "Aging mode-1 off\n", "Checked off/on select nonzero silent", "CMD_Handle 40 EA 00 00", "Aging mode-1 off", "", ""},
    {0x26, 0x01, 0x01, "Aging mode-1 on\n", "Checked off/on select nonzero silent", "CMD_Handle 40 EA 30 00", "Aging mode-1 on", "", ""},
    {0x26, 0x02, 0x00, "", "Checked off/on select nonzero silent", "CMD_Handle 40 EA 00 00", "Aging mode-2 off", "", ""},
    {0x26, 0x02, 0x01, "", "Checked off/on select nonzero silent", "CMD_Handle 40 EA 31 00", "Aging mode-2 on", "", ""},
    {0x28, 0x00, 0, "Internal Pattern off\n", "Checked none nonzero silent", "CMD_Handle 40 EA 00 80", "Internal Pattern off", "", ""},
    {0x28, 0x01, 0, "Internal Pattern WHITE\n", "Checked none nonzero silent", "CMD_Handle 40 EA 05 80", "Internal Pattern White", "", ""},
    {0x28, 0x02, 0, "Internal Pattern BLACK\n", "Checked none nonzero silent", "CMD_Handle 40 EA 04 80", "Internal Pattern Black", "", ""},
    {0x28, 0x03, 0, "Internal Pattern RED\n", "Checked none nonzero silent", "CMD_Handle 40 EA 01 80", "Internal Pattern Red", "", ""},
    {0x28, 0x04, 0, "Internal Pattern GREEN\n", "Checked none nonzero silent", "CMD_Handle 40 EA 02 80", "Internal Pattern Green", "", ""},
    {0x28, 0x05, 0, "Internal Pattern BLUE\n", "Checked none nonzero silent", "CMD_Handle 40 EA 03 80", "Internal Pattern Blue", "", ""},
    {0x28, 0x0A, 0, "WB ADJ Pattern On\n", "Checked none nonzero", "CMD_Handle CF A9 0F FF", "White Window on", "White Window on", ""},
    {0x28, 0x0B, 0, "WB ADJ Pattern Off\n", "Checked none nonzero", "CMD_Handle D0 00 00 00", "White Window off", "White Window off", ""},
    {0x28, 0x0C, 0, "Uniformity on\n", "Plain off/on", "CMD_Handle 40 EE 0E 00", "Uniformity on", "", ""},
    {0x28, 0x0D, 0, "Uniformity off\n", "Plain off/on", "CMD_Handle 40 EE 0F 00", "Uniformity off", "", ""},
    {0x28, 0x0E, 0, "Internal Pattern GRAY50\n", "Checked none nonzero silent", "CMD_Handle 40 EA 06 80", "Internal Pattern GRAY50", "", ""},
    {0x28, 0x0F, 0, "Internal Pattern GRAY25\n", "Checked none nonzero silent", "CMD_Handle 40 EA 09 80", "Internal Pattern GRAY25", "", ""},
    {0x28, 0x10, 0, "Internal Pattern 9-Point\n", "Checked none wait nonzero", "CMD_Handle 40 EA 10 EF",
     "Internal Pattern 9-Point", "Internal Pattern 9-Point", "[MappingIRFactoryCmd] Execution time for 9-point pattern: 0.50 seconds"},
    {0x72, 0x00, 0, "3D Side by Side ON\n", "Checked none one", "CMD_Handle 40 EE 11 0A", "3D SBS on", "3D SBS on", ""},
    {0x72, 0x01, 0, "3D Side by Side OFF\n", "Checked none one", "CMD_Handle 40 EE 11 0B", "3D SBS off", "3D SBS off", ""},
    {0x79, 0x01, 0, "Local Dimming Pattern-1\n", "Plain on/on", "CMD_Handle 40 EE 9B 01", "Local Dimming Pattern-1", "", ""},
    {0x79, 0x03, 0, "Local Dimming off\n", "Plain on/on", "CMD_Handle 40 EE 9B 03", "Local Dimming off", "", ""},
    {0x7A, 0x00, 0, "LVDS Output Reverse On\n", "Plain none", "CMD_Handle 40 EE 6B 0A", "LVDS Output Reverse On", "", ""},
    {0x7A, 0x01, 0, "LVDS Output Reverse Off\n", "Plain none", "CMD_Handle 40 EE 6B 0B", "LVDS Output Reverse Off", "", ""},

    // VGA EDID and the second check.
    {0x43, 0x06, 0, "VGA EDID\n", "Checked none wait one", "CMD_Handle 40 EE AB 00", "VGA EDID OK", "VGA EDID NG", ""},
    {0x80, 0x01, 0, "Revic check\n", "Plain off/on", "CMD_Handle 40 EE 12 00", "Local Dimming off", "", ""},

    // Sound, satellite front end, antenna and cable.
    {0x30, 0x01, 0, "MTS-Mono\n", "Setter status", "SetCtlMonoSteroForUARTCmd 1", "Mono", "Mono", ""},
    {0x30, 0x02, 0, "MTS-Stereo\n", "Setter status", "SetCtlMonoSteroForUARTCmd 0", "Stereo", "Stereo", ""},
    {0x30, 0x04, 0, "MTS-Duall\n", "Setter", "SetCtlDual1Dual2ForUARTCmd 0", "Dual1", "", ""},
    {0x30, 0x05, 0, "MTS-Dual2\n", "Setter", "SetCtlDual1Dual2ForUARTCmd 1", "Dual2", "", ""},
    {0x31, 0x04, 0, "Mute on\n", "Setter", "SetCtlVolMuteForUARTCmd 1", "Mute on", "", ""},
    {0x31, 0x05, 0, "Mute off\n", "Setter", "SetCtlVolMuteForUARTCmd 0", "Mute off", "", ""},
    {0x31, 0x06, 0, "Speaker output test\n", "Plain none", "CMD_Handle 40 EE 98 00", "4 Speakers check", "", ""},
    {0x45, 0x00, 0, "Polarization\n", "Checked off/on wait one silent", "CMD_Handle 40 EE 51 0A", "Polarization H", "",
     "[MappingIRFactoryCmd] Execution time for Polarization H command: 0.50"},
    {0x45, 0x01, 0, "Polarization V\n", "Checked off/on wait one silent", "CMD_Handle 40 EE 51 0B", "Polarization V", "",
     "[MappingIRFactoryCmd] Execution time for Polarization H command: 0.50"},
    {0x64, 0x01, 0, "Channel is saved\n", "Plain off/on", "CMD_Handle 40 BF A4 00", "ATV Manual Tuning Store OK", "", ""},
    {0x73, 0x00, 0, "DiSEqC Switch Position A\n", "Checked off/on nonzero ui-first", "CMD_Handle 40 EE D5 0A",
     "DiSEqC Switch Position A", "DiSEqC Switch Position A", ""},
    {0x73, 0x01, 0, "DiSEqC Switch Position B\n", "Checked off/on nonzero ui-first line-after", "CMD_Handle 40 EE D5 0B",
     "DiSEqC Switch Position B", "DiSEqC Switch Position B", ""},
    {0x74, 0x00, 0, "22kHz Tone on\n", "Checked off/on nonzero", "CMD_Handle 40 EE DA 0A", "22KHz Tone on", "22KHz Tone on", ""},
    {0x74, 0x01, 0, "22kHz Tone off\n", "Checked off/on nonzero", "CMD_Handle 40 EE DA 0B", "22KHz Tone off", "22KHz Tone off", ""},
    {0x76, 0x00, 0, "LNB Power on\n", "Checked off/on nonzero", "CMD_Handle 40 BF A9 0A", "LNB Power on", "LNB Power on", ""},
    {0x76, 0x01, 0, "LNB Power off\n", "Checked off/on nonzero", "CMD_Handle 40 BF A9 0B", "LNB Power off", "LNB Power off", ""},
    {0xF0, 0x13, 0, "Input : ANT\n", "Checked off/on wait nonzero", "CMD_Handle 40 BF B6 01", "Input : ANT", "Input : ANT",
     "[MappingIRFactoryCmd] Execution time for 9-point pattern: 0.50 seconds"},
    {0xF0, 0x14, 0, "Input : Cable\n", "Checked off/on wait nonzero", "CMD_Handle 40 BF B6 02", "Input : Cable", "Input : Cable",
     "[MappingIRFactoryCmd] Execution time for 9-point pattern: 0.50 seconds"},

    // Device tests, power, teletext, power LED.
    {0x10, 0x72, 0x04, "Overcurrent test Reset (USB)\n", "Checked off/on select nonzero", "CMD_Handle 40 EE 71 8E",
     "Overcurrent test reset", "Overcurrent test reset", ""},
    {0x10, 0x72, 0x10, "SD Card Test on\n", "Checked off/on select nonzero", "CMD_Handle 40 EE 13 0A", "SD Card Test on", "SD Card Test on", ""},
    {0x10, 0x72, 0x11, "SD Card Test off\n", "Checked off/on select nonzero", "CMD_Handle 40 EE 13 0B", "SD Card Test off", "SD Card Test off", ""},
    {0x10, 0x72, 0x20, "CI Factory Test\n", "Checked off/on select nonzero", "CMD_Handle 40 EE 15 EA", "CI Factory Test OK", "CI Factory Test NG", ""},
    {0x12, 0x01, 0, "~~ wire lan test start -->>\n", "Checked off/on nonzero", "CMD_Handle 40 EE 7F 80", "Wired LAN Test OK", "Wired LAN Test NG", ""},
    {0x12, 0x03, 0, "Wake on WLAN Test\n", "Checked off/on nonzero", "CMD_Handle 40 EE 5E 00", "Wake on WLAN Test OK", "Wake on WLAN Test NG", ""},
    {0x12, 0x04, 0, "BT Test\n", "Checked off/on nonzero", "CMD_Handle 40 EE 10 00", "BT Test OK", "BT Test NG Error message", ""},
    {0x60, 0x00, 0, "Power ON\n", "Checked off/on one", "CMD_Handle 40 00 00 0A", "Power ON", "Power ON", ""},
    {0x60, 0x01, 0, "Power OFF\n", "Checked none one", "CMD_Handle 40 00 00 0B", "Power OFF", "Power OFF", ""},
    {0x61, 0x01, 0, "Teletext ON\n", "Setter", "CtlTeletextOnOffForUARTCmd 1", "Teletext ON", "", ""},
    {0x61, 0x02, 0, "Teletext OFF\n", "Setter", "CtlTeletextOnOffForUARTCmd 0", "Teletext OFF", "", ""},
    {0x65, 0x01, 0, "Power LED Green ON\n", "Checked off/on one", "CMD_Handle 40 EE 3C 02", "Power LED Green ON", "Power LED Green ON", ""},
    {0x65, 0x02, 0, "Power LED Red ON\n", "Checked off/on one", "CMD_Handle 40 EE 3C 03", "Power LED Red ON", "Power LED Red ON", ""},
};
// clang-format on

// The pattern and options of a case, read from its flow text.
struct Options {
    std::string pattern;  // Plain, Checked, Setter
    // The default matters for setter rows, whose flow names no UI option: "Setter" alone still
    // expects the UI to be switched off before the call and on after it.
    std::string ui = "off/on";
    // When one is false, any nonzero result counts as success; when true, only 1 does.
    bool select = false, path = false, wait = false, sleep4 = false, one = false, silent = false;
    // setterStatus marks setters whose return value decides the answer. The other two shift a step
    // relative to the value check: uiFirst puts the UI call before it, lineAfter puts the console
    // line behind it.
    bool setterStatus = false, uiFirst = false, lineAfter = false;
};

// Splits the flow text at white space and sets one option per known word, starting from the
// defaults in Options.
Options Parse(const char* flow) {
    Options o;
    std::istringstream in(flow);
    in >> o.pattern;
    std::string t;
    // A word without a branch here changes nothing. That is how "nonzero" works: it states the
    // default for the reader, and only "one" alters the rule. A new option therefore needs a
    // branch here as well as its word in the table.
    while (in >> t) {
        if (t == "off/on" || t == "on/on" || t == "none") o.ui = t;
        if (t == "select") o.select = true;
        if (t == "path") o.path = true;
        if (t == "wait") o.wait = true;
        if (t == "sleep4") o.sleep4 = true;
        if (t == "one") o.one = true;
        if (t == "silent") o.silent = true;
        if (t == "status") o.setterStatus = true;
        if (t == "ui-first") o.uiFirst = true;
        if (t == "line-after") o.lineAfter = true;
    }
    return o;
}

// The middleware calls a case makes, given the executing result the
// middleware reports after the action and whether the row succeeds.
std::vector<std::string> ExpectedJournal(const RowCase& c, const Options& o, int result, bool answered) {
    // The order of the pushes is the contract, as the journals are compared as whole sequences. A
    // successful "Checked off/on wait one silent" row gives UI 0, result 0, the call, a sleep, two
    // reads of 1, the answer steps and UI 1.
    std::vector<std::string> j;
    const std::string res = std::to_string(result);
    if (o.ui == "off/on") j.push_back("SetUARTEnableUIForATCmd 0");
    if (o.ui == "on/on") j.push_back("SetUARTEnableUIForATCmd 1");
    // Checked rows clear the result before the call, so a value left by an earlier command can't
    // pass for this one's. Plain rows don't, and get no such entry.
    if (o.pattern == "Checked") j.push_back("SetUARTExecutingResult 0");
    // The path is enabled after the result is cleared and before the call; the VORN setup row has
    // both steps and pins that order.
    if (o.path) j.push_back("SetUARTEnablePath 1");
    j.push_back(c.call);
    // The wait sleeps before its first read, so even a result that is ready at once costs one
    // half-second sleep. The tests here all end the wait after a single poll.
    if (o.wait) {
        j.push_back("SleepUs 500000");
        j.push_back("GetUARTExecutingResult " + res);
    }
    // A fixed pause of four seconds between the call and the read of the result, with no polling.
    if (o.sleep4) j.push_back("SleepUs 4000000");
    // This read belongs to the check and not to the wait, so a Checked row with wait shows the
    // same result twice in a row.
    if (o.pattern == "Checked") j.push_back("GetUARTExecutingResult " + res);
    // The answer goes out while the UI is still switched off, so its steps stand before the final
    // UI call. A row that stays silent adds nothing here, not even the console log restores.
    if (answered) {
        for (const std::string& s : AnswerSteps()) j.push_back(s);
    }
    // Both off/on and on/on end by switching the UI on, so an on/on row shows the same call before
    // and after its action. The step is expected on failure too.
    if (o.ui != "none") j.push_back("SetUARTEnableUIForATCmd 1");
    return j;
}

// Labels a failure with the row it came from, for example "cmd 0x01 idx 0x04 value 0x02: SPK GW
// OK". Without it the loops would report a mismatch that can't be traced to a row.
std::string Describe(const RowCase& c) {
    char b[64];
    snprintf(b, sizeof b, "cmd 0x%02X idx 0x%02X value 0x%02X: ", c.cmd, c.idx, c.value);
    // Joining with a std::string copies the local buffer, so nothing returned refers to it.
    return b + std::string(c.ok);
}

// A fixture of its own gives these tests their own suite name. GoogleTest builds it once per test
// and not per row, which is why the loops reset the simulator themselves.
class FactoryRowsTest : public zz::test::factory::FactoryTest {};

TEST_F(FactoryRowsTest, EveryRowAnswersItsTextWithItsKeyCodeWhenCarriedOut) {
    for (const RowCase& c : kRowCases) {
        Options o = Parse(c.flow);
        // Reset comes first because it would undo what is set up after it. Sleeps are then
        // switched into the journal, since ExpectedJournal lists them and the comparison would
        // fail for rows that wait.
        zz::sim::Reset();
        zz::sim::JournalSleeps(true);
        zz::test::factory::Outcome out = Run(RequestFrame(c.cmd, c.idx, {c.value}));
        SCOPED_TRACE(Describe(c));
        EXPECT_EQ(Hex(out.console), Hex(AckFrame() + AnswerFrame(1, c.ok)));
        // The simulator is left at its defaults here, under which the middleware reports 1 after
        // the action, so both the "one" and the "nonzero" rows succeed.
        EXPECT_EQ(Join(out.journal), Join(ExpectedJournal(c, o, 1, true)));
        // An empty text is found in any string, so a row without a console line has to be skipped
        // or the check would prove nothing.
        if (*c.line != '\0') {
            EXPECT_NE(out.diag.find(c.line), std::string::npos) << out.diag;
        }
        if (*c.timing != '\0') {
            EXPECT_NE(out.diag.find(c.timing), std::string::npos) << out.diag;
        } else {
            // Guards the opposite case: a row without a timing text must not write one, whether it
            // waits or not.
            EXPECT_EQ(out.diag.find("Execution time"), std::string::npos) << out.diag;
        }
    }
}

TEST_F(FactoryRowsTest, EveryCheckedOrStatusRowReportsAFailureByItsNgTextOrSilence) {
    for (const RowCase& c : kRowCases) {
        Options o = Parse(c.flow);
        // A Plain row never turns its result into a failure answer, and a setter without status
        // has its return value ignored, so neither can report status 0.
        if (o.pattern == "Plain" || (o.pattern == "Setter" && !o.setterStatus)) continue;
        SCOPED_TRACE(Describe(c));
        zz::sim::Reset();
        zz::sim::JournalSleeps(true);
        if (o.pattern == "Setter") {
            // The setter reports that it did nothing.
            std::string op = std::string(c.call).substr(0, std::string(c.call).find(' '));
            // For setters the return value takes the place of the executing result, so a scripted
            // 0 is the failure, and only the console answer is compared.
            zz::sim::State().scripted[op] = [] { return 0; };
            zz::test::factory::Outcome out = Run(RequestFrame(c.cmd, c.idx, {c.value}));
            EXPECT_EQ(Hex(out.console), Hex(AckFrame() + AnswerFrame(0, c.ng)));
            continue;
        }
        // The middleware never reports; a wait then ends only on the release
        // request of the channel.
        zz::sim::State().executingResultAfterAction = 0;
        // Needed for the rows with wait, which would otherwise keep polling a result that stays 0.
        // Rows without wait get the same setting and read their 0 directly.
        zz::sim::ReleaseFlag() = 1;
        zz::test::factory::Outcome out = Run(RequestFrame(c.cmd, c.idx, {c.value}));
        // Lowered again right after Run so that a pending release doesn't carry over to the next
        // row of the loop.
        zz::sim::ReleaseFlag() = 0;
        const bool answered = !o.silent;
        // A silent row sends the acknowledge and nothing more. Other rows answer with status 0 and
        // their failure text, even where that text equals the one for success.
        EXPECT_EQ(Hex(out.console), Hex(AckFrame() + (answered ? AnswerFrame(0, c.ng) : std::string())));
        EXPECT_EQ(Join(out.journal), Join(ExpectedJournal(c, o, 0, answered)));
    }
}

// A result of 2 separates the two success rules, which the values 0 and 1 can't do.
TEST_F(FactoryRowsTest, RuleOneRowsFailOnAResultOfTwoWhileNonzeroRowsSucceed) {
    for (const RowCase& c : kRowCases) {
        Options o = Parse(c.flow);
        if (o.pattern != "Checked") continue;
        SCOPED_TRACE(Describe(c));
        zz::sim::Reset();
        zz::sim::JournalSleeps(true);
        // Any nonzero value ends a wait, so no release request is needed here, not even for the
        // "one" rows that go on to reject the 2.
        zz::sim::State().executingResultAfterAction = 2;
        zz::test::factory::Outcome out = Run(RequestFrame(c.cmd, c.idx, {c.value}));
        std::string expected = AckFrame();
        // Three outcomes are possible: Clone Copy accepts 2 and answers OK, VGA EDID accepts only
        // 1 and answers NG, and Polarization accepts only 1 and stays silent, leaving just the
        // acknowledge.
        if (!o.one) expected += AnswerFrame(1, c.ok);
        if (o.one && !o.silent) expected += AnswerFrame(0, c.ng);
        EXPECT_EQ(Hex(out.console), Hex(expected));
        // The answer steps are missing only where both options meet; a silent "nonzero" row
        // succeeds with 2 and does answer.
        EXPECT_EQ(Join(out.journal), Join(ExpectedJournal(c, o, 2, !(o.one && o.silent))));
    }
}

// Separates what a row does before its value check from what it does after: neither the action
// nor, for most options, the UI call may appear in the journal of a refused value.
TEST_F(FactoryRowsTest, RefusedValueCallsNothingButWhatTheRowDoesBeforeItsCheck) {
    for (const RowCase& c : kRowCases) {
        Options o = Parse(c.flow);
        SCOPED_TRACE(Describe(c));
        zz::sim::Reset();
        // A value no row of a selecting group lists, or 1 where 0 is required.
        zz::test::factory::Outcome out = Run(RequestFrame(c.cmd, c.idx, {o.select ? 0xEE : 0x01}));
        EXPECT_EQ(Hex(out.console), Hex(AckFrame()));
        std::vector<std::string> expected;
        // The DiSEqC rows make this call ahead of the value check, so it shows up although the
        // action is refused.
        if (o.uiFirst) expected.push_back("SetUARTEnableUIForATCmd 0");
        expected.push_back(kRestoreDmesg);
        expected.push_back(kRestoreRingLog);
        EXPECT_EQ(Join(out.journal), Join(expected));
        if (*c.line != '\0') {
            // A selecting group finds its row through the value, so a refused value has no line to
            // write. Other rows write their line before the check, except with line-after, as for
            // DiSEqC position B.
            const bool lineWritten = !o.select && !o.lineAfter;
            // Compares both ways: the line must be there when it is due and absent when it isn't.
            EXPECT_EQ(out.diag.find(c.line) != std::string::npos, lineWritten) << out.diag;
        }
    }
}

}  // namespace
