// The factory mode suite: actions send their key codes and remember what a
// later check compares with; checks read the TV's state back.
#include <gtest/gtest.h>

#include "Capture.h"
#include "ConsoleFixture.h"
#include "TestSuite_FactoryMode_Cmd.h"

using zz::test::CaptureStdout;

namespace {

const std::string kOpen = "\033[0;35m[";
const std::string kClose = "\033[m";

// The newline is part of the text, so the colour reset comes after the line break and not before
// it.
std::string TraceLine(const std::string& function, const std::string& text) {
    return kOpen + function + "] " + text + kClose;
}

std::string Closing(int verdict) {
    return TraceLine("ProcessATCommand", "Return value: " + std::to_string(verdict) + ".\n");
}

class FactoryModeSuiteTest : public zz::test::SandboxTest {
protected:
    // Builds a factory mode command with one parameter, runs it through the base class pointer and
    // captures what it prints. The verdict is set inside the lambda by reference, so it is valid
    // once the capture returns. The printed text is handed out only if pOut is given.
    bool Run(int32_t subtype, int64_t p0 = 0, std::string* pOut = nullptr) {
        AT_CMD cmd = {};
        cmd.eCmdType = E_AUTO_TEST_CMD_FACTORY_MODE;
        cmd.s32SubType = subtype;
        cmd.s64Param[0] = p0;
        bool verdict = false;
        std::string out =
            CaptureStdout([&] { verdict = static_cast<TestSuite*>(&suite)->ProcessATCommand(cmd); });
        if (pOut != nullptr) *pOut = out;
        return verdict;
    }
    // Filtering by call name keeps other middleware calls out of the comparison.
    std::vector<std::string> Codes() { return zz::test::JournalWith("CMD_Handle"); }
    // One suite lives for a whole test, so a value stored by an action is still there for a later
    // check. Another test starts with a new suite.
    TestSuite_FactoryMode_Cmd suite;
};

TEST_F(FactoryModeSuiteTest, ActionSendsMModeThenItsCodeAndStoresTheLowByte) {
    std::string out;
    EXPECT_TRUE(Run(10, 501, &out));
    // 501 is 0x1F5 and only its low byte, 0xF5, is stored and sent.
    EXPECT_EQ(suite.m_ATVPosition, 0xF5);
    EXPECT_EQ(Codes(), (std::vector<std::string>{"CMD_Handle 40 EE 01 00", "CMD_Handle 40 EB F5 00"}));
    EXPECT_EQ(out, TraceLine("ProcessATCommand", "ATV position: F5.\n") + Closing(1));
}

struct ActionCase {
    int32_t subtype;
    int64_t p0;
    std::vector<std::string> codes;
};

TEST_F(FactoryModeSuiteTest, EveryActionSendsItsCodes) {
    const std::string m = "CMD_Handle 40 EE 01 00";
    // Most rows expect the M mode code first. Subtypes 17, 18, 20 and 25 send a single code
    // without it, whose last byte is the complement of the one before: 0x39 and 0xC6 add up to
    // 0xFF. Subtypes 2 and 4 succeed without sending anything. Row 11 passes 0x1C6 to show that
    // only 0xC6 goes out.
    const std::vector<ActionCase> cases = {
        {1, 0, {m, "CMD_Handle 40 EB 81 00"}},
        {3, 0, {m, "CMD_Handle 40 EB 83 00"}},
        {5, 0, {m, "CMD_Handle 40 EB 85 00"}},
        {6, 0, {m, "CMD_Handle 40 EB 86 00"}},
        {7, 0, {m, "CMD_Handle 40 EB 87 00"}},
        {8, 0, {m, "CMD_Handle 40 EB 88 00"}},
        {9, 0, {m, "CMD_Handle 40 EB 89 00"}},
        {11, 0x1C6, {m, "CMD_Handle 40 EB C6 00"}},
        {12, 7, {m, "CMD_Handle 40 EB 07 00"}},
        {13, 0x80, {m, "CMD_Handle 40 E2 33 80"}},
        {14, 0x81, {m, "CMD_Handle 40 E2 34 81"}},
        {15, 0x82, {m, "CMD_Handle 40 E2 35 82"}},
        {16, 0x20, {m, "CMD_Handle 40 E2 10 20"}},
        {17, 0, {"CMD_Handle 40 EE 39 C6"}},
        {18, 0, {"CMD_Handle 40 BF B6 49"}},
        {20, 0, {"CMD_Handle 40 EE 1A E5"}},
        {25, 0, {"CMD_Handle 40 EE 07 F8"}},
        {2, 0, {}},
        {4, 0, {}},
    };
    for (const ActionCase& c : cases) {
        // The journal grows with each call, so codes from the previous row would otherwise be
        // compared too.
        zz::sim::ClearJournal();
        EXPECT_TRUE(Run(c.subtype, c.p0)) << c.subtype;
        EXPECT_EQ(Codes(), c.codes) << c.subtype;
    }
}

TEST_F(FactoryModeSuiteTest, InputSourceChecksCompareWithTheDesignatedSource) {
    zz::sim::State().inputSource = 40;
    EXPECT_TRUE(Run(110)) << "a new suite designates 40";
    // A scripted entry overrides what the simulated TV returns for that call, whatever its state
    // holds.
    zz::sim::State().scripted["GetCurrentInputSource"] = [] { return 7; };
    Run(3);
    EXPECT_EQ(suite.m_InputSource, 40) << "source 7 is neither composite nor component";
    zz::sim::State().scripted["GetCurrentInputSource"] = [] { return 16; };
    Run(3);
    EXPECT_EQ(suite.m_InputSource, 16);
    // The scripted source has to go before the next steps, or check 110 would keep reading 16
    // instead of the source that action 5 switches to.
    zz::sim::State().scripted.clear();
    EXPECT_TRUE(Run(5));
    std::string out;
    EXPECT_TRUE(Run(110, 0, &out)) << "the simulated TV switched to HDMI 1";
    EXPECT_EQ(out, TraceLine("ProcessATCommand", "Designated input source: 23.\n\n") +
                       TraceLine("GetInputSource", "Current input source: 23.\n\n") + Closing(1));
}

TEST_F(FactoryModeSuiteTest, DtvAntennaCodeDependsOnTheStoredRange) {
    // The stored byte is not compared with the programme number directly: 0x90 goes with programme
    // 1, while 0x01 goes with programme 602, which is reported as position 1.
    suite.m_DTVANTPosition = 0x90;
    zz::sim::State().dtvProgram = 1;
    EXPECT_TRUE(Run(112));
    suite.m_DTVANTPosition = 0x01;
    zz::sim::State().dtvProgram = 602;
    std::string out;
    EXPECT_TRUE(Run(112, 0, &out));
    EXPECT_NE(out.find(TraceLine("CheckDTVANTPosition", "Current DTV ANT position:  1.\n\n")),
              std::string::npos)
        << out;
    suite.m_DTVSATPosition = 0x64;
    zz::sim::State().dtvProgram = 1;
    EXPECT_TRUE(Run(113));
}

TEST_F(FactoryModeSuiteTest, BalanceCheckFollowsThePreviousValue) {
    // The passing rows form a cycle: 50 to 0, 0 to -50, -50 to 50. An unchanged value fails, and
    // so does 10 to 0, because 10 is not a step of the cycle even though 0 is.
    const struct {
        int8_t previous;
        int8_t present;
        bool verdict;
    } cases[] = {{50, 0, true},   {-50, 50, true}, {0, -50, true},
                 {50, 50, false}, {10, 0, false},  {10, 10, false}};
    for (const auto& c : cases) {
        suite.m_AudioBalance = c.previous;
        zz::sim::State().balance = c.present;
        // The casts make the int8_t values print as numbers instead of characters.
        EXPECT_EQ(Run(118), c.verdict) << int(c.previous) << " -> " << int(c.present);
    }
}

TEST_F(FactoryModeSuiteTest, DriveVolumeAndPictureChecksReadTheTvBack) {
    EXPECT_TRUE(Run(13, 0x90));
    EXPECT_TRUE(Run(114)) << "the simulated TV stores the written drive value";
    // 0x190 has the low byte 0x90, the same as the stored value, so the check passes wrongly if
    // the value read is cut to a byte before it is compared.
    zz::sim::State().scripted["GetRDRVData"] = [] { return 0x190; };
    EXPECT_FALSE(Run(114)) << "a value above 255 never matches the stored byte";
    zz::sim::State().scripted.clear();
    EXPECT_TRUE(Run(16, 0x25));
    EXPECT_TRUE(Run(117));
    zz::sim::State().pictureMode = 3;
    EXPECT_FALSE(Run(122));
    EXPECT_TRUE(Run(25));
    EXPECT_TRUE(Run(122));
    EXPECT_TRUE(Run(120)) << "three access points";
    zz::sim::State().apNames.clear();
    EXPECT_FALSE(Run(120));
}

TEST_F(FactoryModeSuiteTest, NoticesAndUnknownSubtypes) {
    std::string out;
    // Subtypes 121 and 24 print the same notice but differ in verdict: the check fails and the
    // action succeeds.
    EXPECT_FALSE(Run(121, 0, &out));
    EXPECT_EQ(out,
              TraceLine("ProcessATCommand", "This command is only valid with NA model.\n\n") + Closing(0));
    EXPECT_TRUE(Run(24, 0, &out));
    EXPECT_EQ(out,
              TraceLine("ProcessATCommand", "This command is only valid with NA model.\n\n") + Closing(1));
    // The list takes values just outside the served ones, such as 109, 123, 209 and 211, besides 0
    // and -1. They print the closing line alone and make no middleware call.
    for (int32_t subtype : {26, 109, 123, 209, 211, 0, -1}) {
        zz::sim::ClearJournal();
        EXPECT_FALSE(Run(subtype, 0, &out)) << subtype;
        EXPECT_EQ(out, Closing(0)) << subtype;
        EXPECT_TRUE(zz::sim::Journal().empty()) << subtype;
    }
}

TEST_F(FactoryModeSuiteTest, LeavingMModeIsTrueOnlyWhenTheStatusReadsZero) {
    std::string out;
    EXPECT_TRUE(Run(210, 0, &out));
    EXPECT_EQ(out, TraceLine("DisableMMode", "Disable M mode.\n\n") +
                       TraceLine("DisableMMode", "M mode status:  0.\n\n") + Closing(1));
    // The verdict follows the status read back, not the request to leave, so a status that stays
    // at 1 fails.
    zz::sim::State().scripted["GetFactoryData"] = [] { return 1; };
    EXPECT_FALSE(Run(210));
}

TEST_F(FactoryModeSuiteTest, WakeOnWlanAndSignalSource) {
    EXPECT_TRUE(Run(19));
    zz::sim::State().wakeOnWlan = 0;
    EXPECT_FALSE(Run(19));
    // Action 18 stores the byte it reads before switching, and check 119 passes when the present
    // byte differs from the stored one. With 1 stored and 0 present it passes; once the stored
    // byte is set to 0 as well, it fails.
    EXPECT_TRUE(Run(18));
    EXPECT_EQ(suite.m_SignalSource, 1) << "the byte read before the switch";
    EXPECT_TRUE(Run(119)) << "the antenna/cable action changed the signal source";
    EXPECT_TRUE(Run(119)) << "a check changes nothing it compares with";
    suite.m_SignalSource = 0;
    EXPECT_FALSE(Run(119)) << "the present byte is 0 after one switch from 1";
}

}  // namespace
