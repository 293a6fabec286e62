// Factory commands with steps of their own: backlight, drive values,
// volume, balance, tuning, input selection, full standby, the brightness
// sensor, the IR blaster and the wireless test.
#include <gtest/gtest.h>

#include "test_factory_support.h"

namespace {

using namespace zz::test::factory;

// The journal of a command turned down before it did anything of its own. Commands that have
// already switched the UI off when they refuse leave a different journal, which their tests spell
// out.
const std::string kRefused = Refused();

class FactoryCommandsTest : public zz::test::factory::FactoryTest {};

TEST_F(FactoryCommandsTest, BacklightSetsTheResultBeforehandAndAnswersTheLevel) {
    // The level travels as one byte and comes back in decimal: 100 is 64 at the end of the key
    // code and "100" in the answer. The console carries the acknowledgement first and the answer
    // frame after it.
    Outcome out = Run(RequestFrame(0x22, 0x05, {100}));
    EXPECT_EQ(Hex(out.console), Hex(AckFrame() + AnswerFrame(1, "Backlight : 100")));
    // The result is set to 1 before the key code goes out and read back afterwards. The drive
    // value write further down presets 0, so the two commands report opposite outcomes when the
    // middleware says nothing.
    EXPECT_EQ(Join(out.journal),
              Expect({kUiOff, kUiOn, kUiOn, "SetUARTExecutingResult 1", "SetUARTEnablePath 1",
                      "CMD_Handle 40 EE 9D 64", "GetUARTExecutingResult 1", "ANSWER", kUiOn}));

    // A middleware that leaves the result untouched still counts as done.
    zz::sim::State().failingCodes = {0xEE};
    // With 0xEE, the second byte of the key code, set to fail, the preset 1 is still there when
    // the result is read, and the answer has status 1. Level 0 also shows that the lower end of
    // the range is accepted.
    EXPECT_EQ(Hex(Run(RequestFrame(0x22, 0x05, {0})).console),
              Hex(AckFrame() + AnswerFrame(1, "Backlight : 0")));
    zz::sim::State().failingCodes.clear();
    // A result of 2 gives status 0, so just the value 1 counts as success and the raw result is
    // not copied into the answer. The failing codes are cleared first so that the simulated action
    // takes effect again.
    zz::sim::State().executingResultAfterAction = 2;
    EXPECT_EQ(Hex(Run(RequestFrame(0x22, 0x05, {7})).console),
              Hex(AckFrame() + AnswerFrame(0, "Backlight : 7")));

    // 101 is the first value over the limit. The frame is still acknowledged, since the
    // acknowledgement comes before the value is judged, but no answer follows.
    Outcome refused = Run(RequestFrame(0x22, 0x05, {101}));
    EXPECT_EQ(Hex(refused.console), Hex(AckFrame()));
    EXPECT_EQ(Join(refused.journal), kRefused);
}

TEST_F(FactoryCommandsTest, DriveValueReadsSendTheirChannelCodeAndAnswerTheGetter) {
    // The values are chosen to show the format: answers give two hexadecimal digits, so 0x07 must
    // appear as "07".
    zz::sim::State().rDrv = 0x5A;
    zz::sim::State().gDrv = 0x07;
    zz::sim::State().bDrv = 0xC3;
    struct Case {
        int idx, value;
        const char* line;
        const char* key;
        const char* getter;
        const char* answer;
    };
    // The channel byte does not follow the index order: red is 33, green 35 and blue 34. The
    // request value is passed on as the last byte, as the red case with 80 shows, yet the answer
    // comes from the getter and stays 5A for both red requests.
    const Case cases[] = {
        {0x01, 0x80, "RDRV Data Call\n", "CMD_Handle 40 E3 33 80", "GetRDRVData", "RDRV : 5A"},
        {0x01, 0x00, "RDRV Data Call\n", "CMD_Handle 40 E3 33 00", "GetRDRVData", "RDRV : 5A"},
        {0x02, 0x00, "GDRV Data Call\n", "CMD_Handle 40 E3 35 00", "GetGDRVData", "GDRV : 07"},
        {0x03, 0x00, "BDRV Data Call\n", "CMD_Handle 40 E3 34 00", "GetBDRVData", "BDRV : C3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Outcome out = Run(RequestFrame(0x24, c.idx, {c.value}));
        EXPECT_EQ(Hex(out.console), Hex(AckFrame() + AnswerFrame(1, c.answer)));
        EXPECT_EQ(Join(out.journal), Expect({kUiOff, c.key, c.getter, "ANSWER", kUiOn}));
        EXPECT_NE(out.diag.find(c.line), std::string::npos);
    }
    // Red refuses only 0xFF; green and blue need 0. The line is written first.
    const std::vector<std::pair<int, int>> refused = {{0x01, 0xFF}, {0x02, 0x80}, {0x03, 0x01}};
    for (const auto& r : refused) {
        Outcome out = Run(RequestFrame(0x24, r.first, {r.second}));
        EXPECT_EQ(Join(out.journal), kRefused);
        // The search text leaves out the first letter so that one check fits the red, green and
        // blue lines.
        EXPECT_NE(out.diag.find("DRV Data Call\n"), std::string::npos);
    }
}

TEST_F(FactoryCommandsTest, DriveValueWriteIsStoredAndReadBackOrAnswersTheWhiteWindowText) {
    struct Case {
        int idx;
        const char* key;
        const char* answer;
    };
    // Writes use E2 where the reads use E3, with the same channel bytes. The new value is the last
    // byte, so 7F appears in the key code and again in the answer.
    const Case cases[] = {{0x01, "CMD_Handle 40 E2 33 7F", "RDRV : 7F"},
                          {0x02, "CMD_Handle 40 E2 35 7F", "GDRV : 7F"},
                          {0x03, "CMD_Handle 40 E2 34 7F", "BDRV : 7F"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // This must be set again in each pass, because the second half of the loop body leaves it
        // at 0. The command presets the result to 0, so success has to be reported by the action
        // itself.
        zz::sim::State().executingResultAfterAction = 1;
        Outcome out = Run(RequestFrame(0x25, c.idx, {0x7F}));
        EXPECT_EQ(Hex(out.console), Hex(AckFrame() + AnswerFrame(1, c.answer)));
        EXPECT_EQ(Join(out.journal), Expect({kUiOff, "SetUARTExecutingResult 0", c.key,
                                             "GetUARTExecutingResult 1", "ANSWER", kUiOn}));
        // Reading the channel back with 0x24 must give the same line, which shows that the value
        // was stored and not merely echoed from the request.
        EXPECT_EQ(Hex(Run(RequestFrame(0x24, c.idx, {0})).console),
                  Hex(AckFrame() + AnswerFrame(1, c.answer)));

        // When the action reports 0, the status is 0 and a fixed text takes the place of the
        // channel value, the same for all three channels.
        zz::sim::State().executingResultAfterAction = 0;
        Outcome failed = Run(RequestFrame(0x25, c.idx, {0x10}));
        EXPECT_EQ(Hex(failed.console), Hex(AckFrame() + AnswerFrame(0, "White Window on")));
    }
    // Red accepts 0xFF for a write although it refuses that value for a read. The simulated result
    // is still 0 from the last pass of the loop, which is why the failure text is expected here.
    Outcome full = Run(RequestFrame(0x25, 0x01, {0xFF}));
    EXPECT_NE(full.diag.find("RDRV Data Write\n"), std::string::npos);
    EXPECT_EQ(Hex(full.console), Hex(AckFrame() + AnswerFrame(0, "White Window on")));
}

TEST_F(FactoryCommandsTest, VolumeUpToAHundredIsSetAndAnswered) {
    Outcome out = Run(RequestFrame(0x31, 0x00, {100}));
    EXPECT_EQ(Hex(out.console), Hex(AckFrame() + AnswerFrame(1, "Volume : 100")));
    // The journal has no result call around the key code, so status 1 here does not come from the
    // middleware's result. The simulated volume checked next shows that the value arrived.
    EXPECT_EQ(Join(out.journal), Expect({kUiOff, "CMD_Handle 40 E2 10 64", "ANSWER", kUiOn}));
    EXPECT_EQ(zz::sim::State().volume, 100);

    Outcome refused = Run(RequestFrame(0x31, 0x00, {101}));
    // The diagnostic line appears even for a refused value, so finding it in the log does not mean
    // that the volume was set.
    EXPECT_NE(refused.diag.find("Volume Data Write\n"), std::string::npos);
    EXPECT_EQ(Join(refused.journal), kRefused);
}

TEST_F(FactoryCommandsTest, BalanceAnswersTheOffsetFromTheCentre) {
    struct Case {
        int position;
        const char* key;
        const char* answer;
    };
    // The key code carries the raw position and just the text shows the distance from 50: position
    // 60 is sent as 3C and answered as +10, and position 0 gives -50. A plus sign is written for
    // positive offsets but not for zero. There is no upper limit, so 255 is accepted and gives
    // +205.
    const Case cases[] = {{50, "CMD_Handle 40 EE 39 32", "Balance : 0"},
                          {0, "CMD_Handle 40 EE 39 00", "Balance : -50"},
                          {60, "CMD_Handle 40 EE 39 3C", "Balance : +10"},
                          {51, "CMD_Handle 40 EE 39 33", "Balance : +1"},
                          {255, "CMD_Handle 40 EE 39 FF", "Balance : +205"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Outcome out = Run(RequestFrame(0x31, 0x03, {c.position}));
        EXPECT_EQ(Hex(out.console), Hex(AckFrame() + AnswerFrame(1, c.answer)));
        // Unlike the volume command, this one starts by switching the UI handling on, and it
        // presets the result to 1 as the backlight does.
        EXPECT_EQ(Join(out.journal), Expect({kUiOn, "SetUARTExecutingResult 1", "SetUARTEnablePath 1", c.key,
                                             "GetUARTExecutingResult 1", "ANSWER", kUiOn}));
    }
    // A result of 2 changes the status to 0 but not the text: position 40 is still answered as
    // -10.
    zz::sim::State().executingResultAfterAction = 2;
    EXPECT_EQ(Hex(Run(RequestFrame(0x31, 0x03, {40})).console),
              Hex(AckFrame() + AnswerFrame(0, "Balance : -10")));
}

TEST_F(FactoryCommandsTest, AtvManualTuningPollsEverySecondUntilAChannelIsFound) {
    // Two polls return 0 and the third returns channel 7, which gives the three pairs of sleep and
    // poll in the journal. The sleep comes before the poll, so even a channel found at once takes
    // one second.
    zz::sim::State().atvTuneZeroPolls = 2;
    zz::sim::State().atvTuneFinishChannel = 7;
    Outcome out = Run(RequestFrame(0x64, 0x00, {0}));
    EXPECT_EQ(Hex(out.console), Hex(AckFrame() + AnswerFrame(1, "ATV Manual Tuning Down OK : CH-00")));
    const char* poll = "GetATVManualTuneFinishChannel";
    // The finish channel is set back to 0 after the answer, so that the 7 found here is not left
    // over for the next tuning to poll.
    EXPECT_EQ(Join(out.journal), Expect({kUiOff, "SetUARTEnablePath 1", "CMD_Handle 40 BF A4 00",
                                         "SleepUs 1000000", poll, "SleepUs 1000000", poll, "SleepUs 1000000",
                                         poll, "ANSWER", "SetATVManualTuneFinishChannel 0", kUiOn}));
    EXPECT_NE(out.diag.find("\033[1;35mATV Manual Tuning Down\033[0m\n"), std::string::npos);
    EXPECT_NE(out.diag.find("\033[1;35m[MappingIRFactoryCmd] Channel number: 7\033[0m\n"), std::string::npos);

    EXPECT_EQ(Join(Run(RequestFrame(0x64, 0x00, {1})).journal), kRefused);
}

TEST_F(FactoryCommandsTest, AtvManualTuningThatNeverFindsAChannelGivesUpOnRelease) {
    zz::sim::State().atvTuneFinishChannel = 0;
    // The flag must be raised before the command runs, because a channel that stays 0 gives the
    // polling loop no other way to end. One sleep and one poll still happen before the loop stops.
    // The UI is switched on again and the logs are restored, but no answer is sent.
    zz::sim::ReleaseFlag() = 1;
    Outcome out = Run(RequestFrame(0x64, 0x00, {0}));
    EXPECT_EQ(Hex(out.console), Hex(AckFrame()));
    EXPECT_EQ(Join(out.journal),
              Expect({kUiOff, "SetUARTEnablePath 1", "CMD_Handle 40 BF A4 00", "SleepUs 1000000",
                      "GetATVManualTuneFinishChannel", kUiOn, kRestoreDmesg, kRestoreRingLog}));
}

TEST_F(FactoryCommandsTest, DirectTuningTakesTheDigitsAndPassesTheNumberOrOneLess) {
    struct Case {
        int idx;
        std::vector<int> digits;
        const char* number;
        const char* call;
        const char* answer;
        const char* line;
    };
    // Digits are combined in decimal, so '0', '4', '2' gives 42. Indexes 0x10 and 0x12 pass one
    // less to the tuner, here 41, while 0x11 passes the number itself. The subtraction is seen in
    // 16 bits, so 000 is passed on as 65535. In the last case '1' and ':' give 1 * 10 + 10 = 20,
    // while the answer prints the digits one by one as 1 and 10, hence "110".
    const Case cases[] = {
        {0x10,
         {'0', '4', '2'},
         "~~ u16PosNum = 42 \n",
         "CtlDVBT_DirectTuningATCmd 41",
         "DTV Position 042",
         "Channel number 000 - 999(DTV)\n"},
        {0x10,
         {'0', '0', '0'},
         "~~ u16PosNum = 0 \n",
         "CtlDVBT_DirectTuningATCmd 65535",
         "DTV Position 000",
         "Channel number 000 - 999(DTV)\n"},
        {0x10,
         {'9', '9', '9'},
         "~~ u16PosNum = 999 \n",
         "CtlDVBT_DirectTuningATCmd 998",
         "DTV Position 999",
         "Channel number 000 - 999(DTV)\n"},
        {0x11,
         {'4', '2'},
         "~~ u16PosNum = 42 \n",
         "CtlATV_DirectTuningATCmd 42",
         "ATV Position 42",
         "Channel number 00 - 99(ATV)\n"},
        {0x12,
         {'0', '5'},
         "~~ u16PosNum = 5 \n",
         "CtlDVBS_DirectTuningATCmd 4",
         "DTV Sat Position 05",
         "Channel number 01 - 28\n"},
        // The digits are not checked: ':' counts as ten.
        {0x11,
         {'1', ':'},
         "~~ u16PosNum = 20 \n",
         "CtlATV_DirectTuningATCmd 20",
         "ATV Position 110",
         "Channel number 00 - 99(ATV)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Outcome out = Run(RequestFrame(0xF0, c.idx, c.digits));
        EXPECT_EQ(Hex(out.console), Hex(AckFrame() + AnswerFrame(1, c.answer)));
        // The UI is switched on before the answer here, whereas the drive and volume commands
        // answer first.
        EXPECT_EQ(Join(out.journal), Expect({kUiOff, c.call, kUiOn, "ANSWER"}));
        EXPECT_NE(out.diag.find(c.line), std::string::npos);
        EXPECT_NE(out.diag.find(c.number), std::string::npos) << out.diag;
    }
    // Scripting the tuner call to return 0 replaces its simulated result. The command then sends
    // no answer, although the call was made and the UI was switched back on.
    zz::sim::State().scripted["CtlDVBS_DirectTuningATCmd"] = [] { return 0; };
    Outcome refused = Run(RequestFrame(0xF0, 0x12, {'0', '3'}));
    EXPECT_EQ(Hex(refused.console), Hex(AckFrame()));
    EXPECT_EQ(Join(refused.journal),
              Expect({kUiOff, "CtlDVBS_DirectTuningATCmd 2", kUiOn, kRestoreDmesg, kRestoreRingLog}));
}

TEST_F(FactoryCommandsTest, InputSelectionAnswersOnlyWhatTheMiddlewareConfirms) {
    struct Case {
        int idx;
        int source;  // scripted current input, -1: the simulated TV's own
        const char* key;
        const char* answer;  // "" for no answer
        int status;
    };
    // Indexes 0x20 and 0x40 send the same key code but judge the current input differently: source
    // 2 confirms 0x20 and is rejected by 0x40. An unconfirmed switch is also reported in two ways.
    // 0x20 and 0x24 answer with status 0, while 0x40, 0x61 and 0x70 send nothing after the
    // acknowledgement.
    const Case cases[] = {
        {0x20, 2, "CMD_Handle 40 EB 81 00", "Input: SCART", 1},
        {0x20, 20, "CMD_Handle 40 EB 81 00", "Input: SCART", 0},
        {0x24, 16, "CMD_Handle 40 EB 83 00", "Input: CVBS & Component", 1},
        {0x24, 2, "CMD_Handle 40 EB 83 00", "Input: CVBS & Component", 1},
        {0x24, 23, "CMD_Handle 40 EB 83 00", "Input: CVBS & Component", 0},
        {0x40, -1, "CMD_Handle 40 EB 81 00", "Input: SCART", 1},
        {0x40, 2, "CMD_Handle 40 EB 81 00", "", 0},
        {0x60, -1, "CMD_Handle 40 EB 85 00", "Input: HDMI1", 1},
        {0x61, -1, "CMD_Handle 40 EB 86 00", "Input: HDMI2", 1},
        {0x61, 23, "CMD_Handle 40 EB 86 00", "", 0},
        {0x62, -1, "CMD_Handle 40 EB 87 00", "Input: HDMI3", 1},
        {0x63, -1, "CMD_Handle 40 EB 88 00", "Input: HDMI4", 1},
        {0x70, -1, "CMD_Handle 40 EB 89 00", "Input: PC", 1},
        {0x70, 23, "CMD_Handle 40 EB 89 00", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " source " + std::to_string(c.source));
        // A source scripted by an earlier case would otherwise still be in force for the cases
        // marked -1, which depend on the simulator's own input following the key code.
        zz::sim::State().scripted.clear();
        if (c.source >= 0) {
            // The lambda stays in the simulator after this block ends, so it captures its own copy
            // of the number instead of a reference.
            const int source = c.source;
            zz::sim::State().scripted["GetCurrentInputSource"] = [source] { return source; };
        }
        Outcome out = Run(RequestFrame(0xF0, c.idx, {0}));
        const bool answered = *c.answer != '\0';
        EXPECT_EQ(Hex(out.console),
                  Hex(AckFrame() + (answered ? AnswerFrame(c.status, c.answer) : std::string())));
        if (answered) {
            EXPECT_EQ(Join(out.journal), Expect({c.key, "GetCurrentInputSource", "ANSWER"}));
        } else {
            EXPECT_EQ(Join(out.journal), Expect({c.key, "GetCurrentInputSource"}));
        }
    }
    // The source scripted by the last case still applies, so this run checks just the diagnostic
    // line and not the answer.
    Outcome lines = Run(RequestFrame(0xF0, 0x20, {0}));
    EXPECT_NE(lines.diag.find("CVBS1 (Composite1, NA model)\n"), std::string::npos);
    EXPECT_EQ(Join(Run(RequestFrame(0xF0, 0x60, {1})).journal), kRefused);
}

TEST_F(FactoryCommandsTest, FullStandbyAnswersBeforeTheKeyCode) {
    Outcome out = Run(RequestFrame(0x60, 0x04, {0}));
    EXPECT_EQ(Hex(out.console), Hex(AckFrame() + AnswerFrame(0, "Full Standby")));
    // The result is preset to 0, read and answered before the key code goes out. The status
    // therefore can't tell whether standby worked, and in normal operation it is 0.
    EXPECT_EQ(Join(out.journal), Expect({"SetUARTExecutingResult 0", "GetUARTExecutingResult 0", "ANSWER",
                                         "CMD_Handle 40 EE CF 0B"}));
    EXPECT_NE(out.diag.find("Power OFF\n"), std::string::npos);

    // Scripting the getter to return 1 changes the status to 1, which shows that the status is
    // taken from the result call and is not a constant.
    zz::sim::State().scripted["GetUARTExecutingResult"] = [] { return 1; };
    EXPECT_EQ(Hex(Run(RequestFrame(0x60, 0x04, {0})).console),
              Hex(AckFrame() + AnswerFrame(1, "Full Standby")));
    EXPECT_EQ(Join(Run(RequestFrame(0x60, 0x04, {1})).journal), kRefused);
}

TEST_F(FactoryCommandsTest, BrightnessSensorSwitchesTheUiOffBeforeLookingAtTheValue) {
    // Starting from 1 makes the effect of the read visible: reading the sensor clears the flag,
    // and the reset command below sets it again.
    m_manager->m_bABSReset = 1;
    zz::sim::State().abs = 77;
    Outcome read = Run(RequestFrame(0x63, 0x00, {0}));
    EXPECT_EQ(Hex(read.console), Hex(AckFrame() + AnswerFrame(1, "Auto Brightness Sensor : 77")));
    EXPECT_EQ(Join(read.journal), Expect({kUiOff, "GetABS", "ANSWER", kUiOn}));
    EXPECT_EQ(m_manager->m_bABSReset, 0);
    EXPECT_NE(read.diag.find("Get Auto Brightness Sensor value\n"), std::string::npos);

    Outcome reset = Run(RequestFrame(0x63, 0x01, {0}));
    EXPECT_EQ(Hex(reset.console), Hex(AckFrame() + AnswerFrame(1, "Auto Brightness Sensor Reset")));
    // The reset does not call GetABS. It sets the flag and answers with a fixed text.
    EXPECT_EQ(Join(reset.journal), Expect({kUiOff, "ANSWER", kUiOn}));
    EXPECT_EQ(m_manager->m_bABSReset, 1);

    // Both indexes share the early switch-off, so a wrong value is refused after the UI has
    // already been touched, and the journal differs from kRefused.
    for (int idx : {0x00, 0x01}) {
        Outcome refused = Run(RequestFrame(0x63, idx, {1}));
        EXPECT_EQ(Hex(refused.console), Hex(AckFrame()));
        // The UI handling is left off.
        EXPECT_EQ(Join(refused.journal), Expect({kUiOff, kRestoreDmesg, kRestoreRingLog}));
    }
}

TEST_F(FactoryCommandsTest, IrBlasterSendsItsKeyCodeAndAnswersTheFixedText) {
    Outcome out = Run(RequestFrame(0xE0, 0x75, {0}));
    EXPECT_EQ(Hex(out.console), Hex(AckFrame() + AnswerFrame(1, "IR Blaster out: 45B5C03F")));
    // No result is set or read around the key code, so status 1 and the text are sent whatever the
    // middleware did.
    EXPECT_EQ(Join(out.journal), Expect({kUiOff, "CMD_Handle 40 EE 41 00", "ANSWER", kUiOn}));
    Outcome refused = Run(RequestFrame(0xE0, 0x75, {1}));
    EXPECT_EQ(Join(refused.journal), Expect({kUiOff, kRestoreDmesg, kRestoreRingLog}));
    EXPECT_NE(refused.diag.find("IR Blaster\n"), std::string::npos);
}

TEST_F(FactoryCommandsTest, WirelessTestReportsTheSignalFiguresInBothAnswers) {
    zz::sim::State().rssi1 = -55;
    zz::sim::State().rssi2 = -61;
    Outcome out = Run(RequestFrame(0x12, 0x02, {0}));
    // The result is preset to 0 and becomes 1 through the action. The signal figures are fetched
    // after the result is known and are printed as signed decimals.
    EXPECT_EQ(Hex(out.console), Hex(AckFrame() + AnswerFrame(1, "WLAN Test OK (-55,-61)")));
    EXPECT_EQ(Join(out.journal), Expect({kUiOff, "SetUARTExecutingResult 0", "CMD_Handle 40 EE 04 00",
                                         "GetUARTExecutingResult 1", "GetRSSIfromEEPROM", "ANSWER", kUiOn}));
    EXPECT_NE(out.diag.find("Wired Test\n"), std::string::npos);

    // With the action reporting 0, the text changes from OK to NG and the status to 0, but the
    // figures are still included.
    zz::sim::State().executingResultAfterAction = 0;
    EXPECT_EQ(Hex(Run(RequestFrame(0x12, 0x02, {0})).console),
              Hex(AckFrame() + AnswerFrame(0, "WLAN Test NG (-55,-61)")));
    // The value is checked before the UI is switched off here, so the refusal leaves the plain
    // refused journal, unlike the IR blaster.
    EXPECT_EQ(Join(Run(RequestFrame(0x12, 0x02, {1})).journal), kRefused);
}

}  // namespace
