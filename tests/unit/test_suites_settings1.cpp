// The caption (34), common interface (23), service information (18),
// subtitle (22), teletext (19) and on-screen display (24) suites: which
// subtype reaches which operation, with which converted arguments, and
// where each operation sits in the virtual table.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "ConsoleFixture.h"
#include "SuiteTestKit.h"
#include "TestSuite_CC_Cmd.h"
#include "TestSuite_CI_Cmd.h"
#include "TestSuite_OSD_Dump_Cmd.h"
#include "TestSuite_SI_Cmd.h"
#include "TestSuite_Subtitle_Cmd.h"
#include "TestSuite_TTX_Cmd.h"

namespace {

using zz::test::CallLog;
using zz::test::k2Pow32;
using zz::test::OpSlot;
using zz::test::SuiteCase;

// ---- Recorders: every operation with its declared signature ---------------

class CCRecorder : public TestSuite_CC_Cmd, public CallLog {
public:
    // The predefined __func__ holds the unqualified name of the enclosing method, so the name in
    // the record follows the override itself and matches what the expected strings start with,
    // such as "SetCaptionFontSize". The override keyword ties each signature to the base class, so
    // a parameter type changed there stops the build.
    bool GetClosedCaptionDisplayMode() override { return Note(__func__); }
    bool SetClosedCaptionDisplayMode(EN_AT_CC_DISPLAY_MODE a) override { return Note(__func__, a); }
    bool GetAnalogCaptionType() override { return Note(__func__); }
    bool SetAnalogCaptionType(EN_AT_ATV_CC_SERVICE a) override { return Note(__func__, a); }
    bool GetCaptionFontSize() override { return Note(__func__); }
    bool SetCaptionFontSize(EN_AT_CC_FONT_SIZE a) override { return Note(__func__, a); }
    bool GetCaptionFontStyle() override { return Note(__func__); }
    bool SetCaptionFontStyle(EN_AT_CC_FONT_STYLE a) override { return Note(__func__, a); }
    bool GetCaptionFontEdgeColor() override { return Note(__func__); }
    bool SetCaptionFontEdgeColor(EN_AT_CC_COLOR a) override { return Note(__func__, a); }
    bool GetCaptionFontEdgeStyle() override { return Note(__func__); }
    bool SetCaptionFontEdgeStyle(EN_AT_CC_EDGE_STYLE a) override { return Note(__func__, a); }
    bool GetCaptionFGColor() override { return Note(__func__); }
    bool SetCaptionFGColor(EN_AT_CC_COLOR a) override { return Note(__func__, a); }
    bool GetCaptionBGColor() override { return Note(__func__); }
    bool SetCaptionBGColor(EN_AT_CC_COLOR a) override { return Note(__func__, a); }
    bool GetCaptionFGOpacity() override { return Note(__func__); }
    bool SetCaptionFGOpacity(EN_AT_CC_OPACITY a) override { return Note(__func__, a); }
    bool GetCaptionBGOpacity() override { return Note(__func__); }
    bool SetCaptionBGOpacity(EN_AT_CC_OPACITY a) override { return Note(__func__, a); }
};

// The parameter types decide what can be observed. A bool appears as true or false, and the
// unsigned char of CIAnswerMenu appears as a number after u, so the cases below see the value
// after conversion and not the raw command value.
class CIRecorder : public TestSuite_CI_Cmd, public CallLog {
public:
    bool CICardInsert(bool a) override { return Note(__func__, a); }
    bool CICardRemove(bool a) override { return Note(__func__, a); }
    bool CIEnterMenu() override { return Note(__func__); }
    bool CIGetCIMMI() override { return Note(__func__); }
    bool CIAnswerMenu(unsigned char a) override { return Note(__func__, a); }
    bool CIExitMenu() override { return Note(__func__); }
    bool CIGetCardState() override { return Note(__func__); }
};

class SIRecorder : public TestSuite_SI_Cmd, public CallLog {
public:
    bool GetOSDLanguage() override { return Note(__func__); }
    bool GetOSDCountry() override { return Note(__func__); }
    // The four parameters have different widths, so one command shows several conversions at once.
    // The cases expect the third to hold 32 bits even where unsigned long is wider: -1 must arrive
    // as 4294967295.
    bool SetProgramLock(unsigned short a, unsigned char b, unsigned long c, bool d) override {
        return Note(__func__, a, b, c, d);
    }
    bool GetProgramPassword() override { return Note(__func__); }
    bool SetProgramPassword(unsigned short a) override { return Note(__func__, a); }
    bool GetSystemLock() override { return Note(__func__); }
    // The operation receives the address of a byte, and the record shows the byte behind it, as in
    // "*u255". The caller's byte must therefore still exist while the operation runs.
    bool SetSystemLock(unsigned char* a) override { return Note(__func__, a); }
    bool GetCurrentInputSource(KAPI_INPUT_SOURCE_TYPE& eSource) override {
        // The source goes back through the reference and is written apart from the verdict that
        // Note returns. A case can therefore make this operation report failure and still deliver
        // a source, which is how the last parental control case is built.
        Store(eSource);
        return Note(__func__);
    }
    bool GetParentalControl() override { return Note(__func__); }
    bool SetParentalControl(unsigned char* a) override { return Note(__func__, a); }
};

// OpenSubtitle alone takes an argument here. For the other eight operations the recorded name is
// the whole evidence that the subtype went to the right place.
class SubtitleRecorder : public TestSuite_Subtitle_Cmd, public CallLog {
public:
    bool OpenSubtitle(unsigned long a) override { return Note(__func__, a); }
    bool CloseSubtitle() override { return Note(__func__); }
    bool OpenSubtitleHH() override { return Note(__func__); }
    bool CloseSubtitleHH() override { return Note(__func__); }
    bool GetSubtitleLanguage() override { return Note(__func__); }
    bool GetSubtitleLanguageList() override { return Note(__func__); }
    bool GetSubtitlePrimaryLanguage() override { return Note(__func__); }
    bool GetSubtitleSecondaryLanguage() override { return Note(__func__); }
    bool GetSubtitleType() override { return Note(__func__); }
};

class TTXRecorder : public TestSuite_TTX_Cmd, public CallLog {
public:
    bool GetTTXModeSetting() override { return Note(__func__); }
    bool SetTTXModeSetting(EN_AT_TELETEXT_MODE a) override { return Note(__func__, a); }
};

// Five of the six setters share one parameter type, so exchanging two of them in the dispatch
// would still compile. The recorded name is what tells them apart.
class OSDRecorder : public TestSuite_OSD_Dump_Cmd, public CallLog {
public:
    bool SetOSDCountry(MEMBER_COUNTRY a) override { return Note(__func__, a); }
    bool SetOSDLanguage(MEMBER_LANGUAGE a) override { return Note(__func__, a); }
    bool SetAudioPrimaryLanguage(MEMBER_LANGUAGE a) override { return Note(__func__, a); }
    bool SetAudioSecondaryLanguage(MEMBER_LANGUAGE a) override { return Note(__func__, a); }
    bool SetSubtitlePrimaryLanguage(MEMBER_LANGUAGE a) override { return Note(__func__, a); }
    bool SetSubtitleSecondaryLanguage(MEMBER_LANGUAGE a) override { return Note(__func__, a); }
};

// ---- The operations in their declared order ---------------------------------

std::vector<OpSlot> CCOps() {
    using Suite = TestSuite_CC_Cmd;
    // The position in this list is the operation number that the sweep below uses, counted from 1.
    // SetCaptionFontSize is entry 6, which is what subtype 11 must reach because 11 - 5 = 6.
    // Moving an entry changes both the slot check and the subtype check.
    return {
        ZZ_OP_SLOT(GetClosedCaptionDisplayMode), ZZ_OP_SLOT(SetClosedCaptionDisplayMode),
        ZZ_OP_SLOT(GetAnalogCaptionType),        ZZ_OP_SLOT(SetAnalogCaptionType),
        ZZ_OP_SLOT(GetCaptionFontSize),          ZZ_OP_SLOT(SetCaptionFontSize),
        ZZ_OP_SLOT(GetCaptionFontStyle),         ZZ_OP_SLOT(SetCaptionFontStyle),
        ZZ_OP_SLOT(GetCaptionFontEdgeColor),     ZZ_OP_SLOT(SetCaptionFontEdgeColor),
        ZZ_OP_SLOT(GetCaptionFontEdgeStyle),     ZZ_OP_SLOT(SetCaptionFontEdgeStyle),
        ZZ_OP_SLOT(GetCaptionFGColor),           ZZ_OP_SLOT(SetCaptionFGColor),
        ZZ_OP_SLOT(GetCaptionBGColor),           ZZ_OP_SLOT(SetCaptionBGColor),
        ZZ_OP_SLOT(GetCaptionFGOpacity),         ZZ_OP_SLOT(SetCaptionFGOpacity),
        ZZ_OP_SLOT(GetCaptionBGOpacity),         ZZ_OP_SLOT(SetCaptionBGOpacity),
    };
}

// The seven entries are numbered from 1 for the sweep. The first six have the same number as their
// subtype, while CIGetCardState is entry 7 and answers to subtype 19.
std::vector<OpSlot> CIOps() {
    using Suite = TestSuite_CI_Cmd;
    return {
        ZZ_OP_SLOT(CICardInsert),   ZZ_OP_SLOT(CICardRemove), ZZ_OP_SLOT(CIEnterMenu),
        ZZ_OP_SLOT(CIGetCIMMI),     ZZ_OP_SLOT(CIAnswerMenu), ZZ_OP_SLOT(CIExitMenu),
        ZZ_OP_SLOT(CIGetCardState),
    };
}

// This list serves the slot check alone. Subtypes 16 and 17 choose between two operations by P0,
// which a mapping from subtype to one operation number cannot express, so the service information
// dispatch is tested by explicit cases instead.
std::vector<OpSlot> SIOps() {
    using Suite = TestSuite_SI_Cmd;
    return {
        ZZ_OP_SLOT(GetOSDLanguage),     ZZ_OP_SLOT(GetOSDCountry),         ZZ_OP_SLOT(SetProgramLock),
        ZZ_OP_SLOT(GetProgramPassword), ZZ_OP_SLOT(SetProgramPassword),    ZZ_OP_SLOT(GetSystemLock),
        ZZ_OP_SLOT(SetSystemLock),      ZZ_OP_SLOT(GetCurrentInputSource), ZZ_OP_SLOT(GetParentalControl),
        ZZ_OP_SLOT(SetParentalControl),
    };
}

// Entries 1 to 8 carry the number of their subtype. GetSubtitleType is entry 9 but answers to
// subtype 10, because subtype 9 reaches nothing.
std::vector<OpSlot> SubtitleOps() {
    using Suite = TestSuite_Subtitle_Cmd;
    return {
        ZZ_OP_SLOT(OpenSubtitle),
        ZZ_OP_SLOT(CloseSubtitle),
        ZZ_OP_SLOT(OpenSubtitleHH),
        ZZ_OP_SLOT(CloseSubtitleHH),
        ZZ_OP_SLOT(GetSubtitleLanguage),
        ZZ_OP_SLOT(GetSubtitleLanguageList),
        ZZ_OP_SLOT(GetSubtitlePrimaryLanguage),
        ZZ_OP_SLOT(GetSubtitleSecondaryLanguage),
        ZZ_OP_SLOT(GetSubtitleType),
    };
}

std::vector<OpSlot> TTXOps() {
    using Suite = TestSuite_TTX_Cmd;
    return {ZZ_OP_SLOT(GetTTXModeSetting), ZZ_OP_SLOT(SetTTXModeSetting)};
}

std::vector<OpSlot> OSDOps() {
    using Suite = TestSuite_OSD_Dump_Cmd;
    return {
        ZZ_OP_SLOT(SetOSDCountry),
        ZZ_OP_SLOT(SetOSDLanguage),
        ZZ_OP_SLOT(SetAudioPrimaryLanguage),
        ZZ_OP_SLOT(SetAudioSecondaryLanguage),
        ZZ_OP_SLOT(SetSubtitlePrimaryLanguage),
        ZZ_OP_SLOT(SetSubtitleSecondaryLanguage),
    };
}

// The operation lists the sweeps below walk name every operation of their suite.
TEST(test_suites_settings1, EachSuitesOperationListIsWhole) {
    EXPECT_EQ(CCOps().size(), 20u);
    EXPECT_EQ(CIOps().size(), 7u);
    EXPECT_EQ(SIOps().size(), 10u);
    EXPECT_EQ(SubtitleOps().size(), 9u);
    EXPECT_EQ(TTXOps().size(), 2u);
    EXPECT_EQ(OSDOps().size(), 6u);
}

// ---- Subtype to operation -------------------------------------------------------

TEST(test_suites_settings1, EveryCCSubtypeReachesItsOperation) {
    // Subtypes 10 to 25 serve the font, edge, colour and opacity pairs
    // (operations 5 to 20), 26 and 27 the analogue caption type (3, 4), 28
    // and 29 the display mode (1, 2).
    zz::test::SweepSubtypesAgainstOps<CCRecorder>(CCOps(), 10, 29, [](int32_t s) {
        // Subtype 10 gives operation 5, GetCaptionFontSize, and subtype 25 gives operation 20,
        // SetCaptionBGOpacity. Getters and setters alternate in both orders, so one offset covers
        // the whole range.
        if (s >= 10 && s <= 25) return static_cast<int>(s - 5);
        // 26 - 23 = 3 is GetAnalogCaptionType and 27 - 23 = 4 is SetAnalogCaptionType.
        if (s == 26 || s == 27) return static_cast<int>(s - 23);
        // The first pair in the table has the last two subtypes: 28 - 27 = 1 reads the display
        // mode and 29 - 27 = 2 writes it.
        if (s == 28 || s == 29) return static_cast<int>(s - 27);
        // Operation numbers start at 1, which leaves 0 free to mean that the subtype calls
        // nothing.
        return 0;
    });
}

// Subtypes 7 to 18 lie inside the swept range but reach no operation, so the mapping must answer 0
// for them and not just for values outside 1 to 19.
TEST(test_suites_settings1, EveryCISubtypeReachesItsOperation) {
    zz::test::SweepSubtypesAgainstOps<CIRecorder>(CIOps(), 1, 19, [](int32_t s) {
        if (s >= 1 && s <= 6) return static_cast<int>(s);
        return s == 19 ? 7 : 0;
    });
}

TEST(test_suites_settings1, EverySubtitleSubtypeReachesItsOperation) {
    zz::test::SweepSubtypesAgainstOps<SubtitleRecorder>(SubtitleOps(), 1, 10, [](int32_t s) {
        // Subtype 9 passes this line and the next one without a match and so yields 0. Subtype 10
        // takes the ninth operation.
        if (s >= 1 && s <= 8) return static_cast<int>(s);
        return s == 10 ? 9 : 0;
    });
}

TEST(test_suites_settings1, EveryTTXSubtypeReachesItsOperation) {
    // The offset 7 turns subtype 8 into operation 1, the getter, and subtype 9 into operation 2,
    // the setter.
    zz::test::SweepSubtypesAgainstOps<TTXRecorder>(
        TTXOps(), 8, 9, [](int32_t s) { return s == 8 || s == 9 ? static_cast<int>(s - 7) : 0; });
}

TEST(test_suites_settings1, EveryOSDDumpSubtypeReachesItsOperation) {
    // The six setters follow each other without a gap: 14 - 13 = 1 is SetOSDCountry and 19 - 13 =
    // 6 is SetSubtitleSecondaryLanguage.
    zz::test::SweepSubtypesAgainstOps<OSDRecorder>(
        OSDOps(), 14, 19, [](int32_t s) { return s >= 14 && s <= 19 ? static_cast<int>(s - 13) : 0; });
}

// ---- Arguments ------------------------------------------------------------------

class SettingsSuiteTest : public zz::test::SandboxTest {};

// An enumeration receives the low 32 bits of P0 read as a signed number. 2^32 + 2 leaves 2,
// 0xFFFFFFFF becomes -1 and 0x80000000 becomes -2147483648. Values are handed on without a range
// check, so -3 arrives as it is.
TEST_F(SettingsSuiteTest, CCPassesP0AsItsEnumeration) {
    // A row gives the subtype, the command's values, the expected record and the expected verdict.
    // The row with 7 and 9 shows that a second value is ignored, and subtypes 9 and 30 are the
    // neighbours just outside the valid range.
    zz::test::RunSuiteCases<CCRecorder>({
        {29, {2}, "SetClosedCaptionDisplayMode(e2)", true},
        {29, {k2Pow32 + 2}, "SetClosedCaptionDisplayMode(e2)", true},
        {29, {0xFFFFFFFF}, "SetClosedCaptionDisplayMode(e-1)", true},
        {27, {-3}, "SetAnalogCaptionType(e-3)", true},
        {11, {INT64_C(0x80000000)}, "SetCaptionFontSize(e-2147483648)", true},
        {15, {7, 9}, "SetCaptionFontEdgeColor(e7)", true},
        {25, {1}, "SetCaptionBGOpacity(e1)", true},
        // The getters ignore P0.
        {28, {5}, "GetClosedCaptionDisplayMode()", true},
        {10, {5}, "GetCaptionFontSize()", true},
        {9, {1}, "", false},
        {30, {1}, "", false},
    });
}

// Insert and remove do not look at P0: 0 still gives CICardInsert(true) and 1 still gives
// CICardRemove(false). The menu answer keeps eight bits, so 258, which is 256 + 2, arrives as 2
// and -1 arrives as 255.
TEST_F(SettingsSuiteTest, CIPassesFixedFlagsAndTheLowByteOfP0) {
    zz::test::RunSuiteCases<CIRecorder>({
        {1, {0}, "CICardInsert(true)", true},
        {2, {1}, "CICardRemove(false)", true},
        {5, {258}, "CIAnswerMenu(u2)", true},
        {5, {-1}, "CIAnswerMenu(u255)", true},
        {5, {k2Pow32 + 7}, "CIAnswerMenu(u7)", true},
        {19, {}, "CIGetCardState()", true},
        {7, {1}, "", false},
        {18, {1}, "", false},
        {20, {1}, "", false},
        {0, {1}, "", false},
    });
}

TEST_F(SettingsSuiteTest, SubtitleTTXAndOSDDumpPassTheLow32BitsOfP0) {
    // OpenSubtitle takes an unsigned number, so -1 shows as 4294967295 here, while the same bits
    // passed to an enumeration show as -1. Subtype 10 is sent without values because its getter
    // needs none.
    zz::test::RunSuiteCases<SubtitleRecorder>({
        {1, {k2Pow32 + 7}, "OpenSubtitle(u7)", true},
        {1, {-1}, "OpenSubtitle(u4294967295)", true},
        {9, {1}, "", false},
        {10, {}, "GetSubtitleType()", true},
        {11, {}, "", false},
    });
    // 2^32 - 2 has the low 32 bits 0xFFFFFFFE, which is -2 as a signed enumeration value.
    zz::test::RunSuiteCases<TTXRecorder>({
        {9, {1}, "SetTTXModeSetting(e1)", true},
        {9, {k2Pow32 - 2}, "SetTTXModeSetting(e-2)", true},
        {8, {3}, "GetTTXModeSetting()", true},
        {7, {1}, "", false},
        {10, {1}, "", false},
    });
    // The value 498 does not fit in a byte and must arrive whole, which rules out a narrower
    // conversion. Subtypes 13 and 20 border the valid range on both sides.
    zz::test::RunSuiteCases<OSDRecorder>({
        {14, {40}, "SetOSDCountry(e40)", true},
        {15, {-1}, "SetOSDLanguage(e-1)", true},
        {16, {498}, "SetAudioPrimaryLanguage(e498)", true},
        {17, {k2Pow32 + 1}, "SetAudioSecondaryLanguage(e1)", true},
        {18, {2, 3}, "SetSubtitlePrimaryLanguage(e2)", true},
        {19, {k2Pow32 + 3}, "SetSubtitleSecondaryLanguage(e3)", true},
        {13, {1}, "", false},
        {20, {1}, "", false},
    });
}

// ---- Service information --------------------------------------------------------

const char kUnknown9[] = "unknown SI ccommand:9\n";

TEST_F(SettingsSuiteTest, SIDispatchesLocksByTheWhole64BitP0) {
    // The fifth and sixth entries of a row are the expected log text and the input source that the
    // recorder stores. Parental control goes on with this value and stops with 23 or with no
    // source given.
    const int64_t kDTV = 28;
    // 2^32 has low 32 bits of 0, so a selector cut to 32 bits would take it for a read, and 2^32 +
    // 1 for a write. Both must be refused. The written byte is still cut: 0x1FF gives 255 and 261
    // gives 5. The seventh entry names the operation that is to fail.
    zz::test::RunSuiteCases<SIRecorder>({
        {8, {}, "GetOSDLanguage()", true},
        {12, {}, "GetOSDCountry()", true},
        // Programme lock: 16, 8 and 32 bits, and a flag from P3's low byte.
        {13, {1, 2, 3, 4}, "SetProgramLock(u1,u2,u3,true)", true},
        {13, {65537, 258, k2Pow32 + 3, 256}, "SetProgramLock(u1,u2,u3,false)", true},
        {13, {-1, -1, -1, 0x101}, "SetProgramLock(u65535,u255,u4294967295,true)", true},
        {13, {0, 0, 0, k2Pow32}, "SetProgramLock(u0,u0,u0,false)", true},
        {14, {9}, "GetProgramPassword()", true},
        {15, {65536 + 7}, "SetProgramPassword(u7)", true},
        // System lock: 0 reads, 1 writes P1's low byte, anything else is refused.
        {16, {0, 9}, "GetSystemLock()", true},
        {16, {1, 0x1FF}, "SetSystemLock(*u255)", true},
        {16, {2}, "", false},
        {16, {-1}, "", false},
        {16, {k2Pow32}, "", false},
        {16, {k2Pow32 + 1, 5}, "", false},
        // Parental control: only while the source is the digital TV.
        {17, {0}, "GetCurrentInputSource() GetParentalControl()", true, "", kDTV},
        {17, {1, 261}, "GetCurrentInputSource() SetParentalControl(*u5)", true, "", kDTV},
        {17, {2}, "GetCurrentInputSource()", false, "", kDTV},
        {17, {k2Pow32}, "GetCurrentInputSource()", false, "", kDTV},
        {17, {0}, "GetCurrentInputSource()", false, "", 23},
        {17, {0}, "GetCurrentInputSource()", false},
        // The source read decides, not the verdict of reading it.
        {17, {0}, "GetCurrentInputSource() GetParentalControl()", true, "", kDTV, "GetCurrentInputSource"},
    });
}

TEST_F(SettingsSuiteTest, SINamesEveryUnknownSubtype) {
    std::vector<SuiteCase> cases;
    // 9 to 11 are the gap between the valid subtypes 8 and 12, and 7 and 18 are the outer
    // neighbours. The negative and extreme values check that the number is printed as a signed
    // 32-bit decimal.
    for (int32_t s32SubType : {9, 10, 11, 7, 18, 0, -1, INT32_MIN, INT32_MAX}) {
        cases.push_back(
            {s32SubType, {1}, "", false, "unknown SI ccommand:" + std::to_string(s32SubType) + "\n"});
    }
    zz::test::RunSuiteCases<SIRecorder>(cases);
}

// These are the suites themselves and not the recorders, so their own operations run and answer
// failure. The ranges repeat the span of valid subtypes, so a success here would mean that a base
// operation had begun to report one.
TEST_F(SettingsSuiteTest, PlainSuitesRefuseEverySubtype) {
    zz::test::ExpectEverySubtypeRefused<TestSuite_CC_Cmd>(10, 29);
    zz::test::ExpectEverySubtypeRefused<TestSuite_CI_Cmd>(1, 19);
    zz::test::ExpectEverySubtypeRefused<TestSuite_Subtitle_Cmd>(1, 10);
    zz::test::ExpectEverySubtypeRefused<TestSuite_TTX_Cmd>(8, 9);
    zz::test::ExpectEverySubtypeRefused<TestSuite_OSD_Dump_Cmd>(14, 19);
    zz::test::ExpectEverySubtypeRefused<TestSuite_SI_Cmd>(8, 17);
}

TEST_F(SettingsSuiteTest, PlainSISuiteReportsOnlyUnknownSubtypes) {
    TestSuite_SI_Cmd suite;
    TestSuite* pSuite = &suite;
    // The log length is taken before the first command, so that LogSince returns just the text
    // these commands add.
    const uint32_t u32Start = AT_CmdManager::GetInstance()->m_u32LogLen;
    // Parental control is never reached: the plain suite reports no source.
    for (int32_t s32SubType : {8, 12, 13, 14, 15, 16, 17}) {
        // With P0 = 1 subtype 16 takes its write branch, and the next line sends P0 = 2, which
        // that subtype refuses. Neither refusal may write to the log, because the subtype itself
        // is known.
        EXPECT_FALSE(pSuite->ProcessATCommand(zz::test::MakeCmd(s32SubType, {1, 1})));
        EXPECT_FALSE(pSuite->ProcessATCommand(zz::test::MakeCmd(s32SubType, {2})));
    }
    // This check has to come before the command with subtype 9, which adds a line to the same
    // stretch of log.
    EXPECT_EQ(zz::test::LogSince(u32Start), "");
    EXPECT_FALSE(pSuite->ProcessATCommand(zz::test::MakeCmd(9)));
    // The start position is unchanged, so an exact match also proves that the seven known subtypes
    // left nothing in front of this line.
    EXPECT_EQ(zz::test::LogSince(u32Start), kUnknown9);
}

// ---- Over the console -------------------------------------------------------

class SettingsChannelTest : public zz::test::ConsoleTest {};

// The same message is checked on its way through the console: 18 selects the suite and 9 the
// subtype. The text must stand between the opening marker and KER, so a reader of the block meets
// the reason before the result.
TEST_F(SettingsChannelTest, UnknownSISubtypeIsNamedBeforeTheFailureMarker) {
    StartChannel();
    Send("at+wtest=18,9\r");
    // The first piece is made a std::string because a literal and a char array cannot be joined
    // with + directly.
    EXPECT_TRUE(WaitFor(zz::test::Block(std::string("\n*KS*\n") + kUnknown9 + "KER\n%KS%\n"))) << Received();
}

}  // namespace
