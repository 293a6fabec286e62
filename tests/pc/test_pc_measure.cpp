// Measurements of sequence steps: the syntax and its checks, matching
// values in an answer's frames, the verdicts and reports of a run, and the
// statistics of a measurement over many TVs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <pugixml.hpp>

#include "fake_line.h"
#include "pc_junit.h"
#include "pc_measure.h"
#include "pc_script.h"
#include "zz_oracle.h"

namespace {

using zz::oracle::AnswerFrame;
using zz::pc::Measurement;
using zz::pc::MeasureVerdict;
using zz::pc::Outcome;
using zz::pc::Step;

// Every line is a step of its own sequence; `problem` is empty for a line
// that passes the check, else a part of the problem's text, which names the
// line ("seq:1: ...").
TEST(PcMeasure, CheckTableOfValidAndInvalidSteps) {
    struct Case {
        const char* line;
        const char* problem;
    };
    const Case cases[] = {
        {"factory 24 01 00 => RDRV : {red_drive:hex in 70..8F}", ""},
        {"factory 24 01 00 => RDRV : {red_drive:hex in 0x70..0x8f}", ""},
        {"factory 40 00 00 => Y_Gain={y_gain:dec in 120..135 counts}, ", ""},
        {"factory 40 00 00 => {t:dec in -1.5..+2.25 degC}", ""},
        {"factory 40 00 00 => {v:dec in 5..5}", ""},
        {"at 12,3 => {sw_version:text matches ^V2\\.4\\.}", ""},
        {"at 12,3 => {sw:text matches ^V\\d{2}\\.[0-9]{2}$}", ""},
        {"factory 40 00 00 => A {a:dec in 1..2} ... B {b:dec in 1..2} ...", ""},
        {"factory 03 00 00 => M mode {enable}", ""},   // not "{NAME:": text as it stands
        {"factory 03 00 00 => {1x:dec in 1..2}", ""},  // neither: a name starts with a letter
        {"factory 24 01 00 => RDRV : {red_drive:hex in 8F..70}", "wrong way round: 0x8F..0x70"},
        {"factory 40 00 00 => {y:dec in 135..120}", "wrong way round: 135..120"},
        {"factory 40 00 00 => {y:dec in 1.5..1.25}", "wrong way round"},
        {"factory 24 01 00 => {r:hex in 7G..8F}", "hex limits are hexadecimal"},
        {"factory 24 01 00 => {r:hex in 0..1FFFFFFFFFFFFFFFF}", "at most 64 bits"},
        {"factory 40 00 00 => {y:dec in 1,5..2}", "dec limits are decimal"},
        {"factory 40 00 00 => {y:dec in 1.}", "limits are LO..HI"},
        {"factory 40 00 00 => {y:dec 1..2}", "wants \"in LO..HI\""},
        {"factory 40 00 00 => {y:float in 1..2}", "hex, dec or text, not \"float\""},
        {"factory 40 00 00 => {y:dec in 1..2", "no closing }"},
        {"at 12,3 => {sw:text matches ^V2\\.(}", "a bad pattern"},
        {"at 12,3 => {sw:text is V2}", "wants \"matches REGEX\""},
        {"factory 40 00 00 => {a:dec in 1..2}{b:dec in 1..2}", "side by side"},
        {"factory 40 00 00 => {a:dec in 1..2}5", "a can never match"},
        {"factory 40 00 00 => {a:dec in 1..2}.5", "a can never match"},
        {"factory 24 01 00 => {r:hex in 0..FF}B", "r can never match"},
        {"factory 40 00 00 => {a:dec in 1..2} {a:dec in 1..2}", "a is measured twice"},
        {"factory 24 01 00 =>! {r:hex in 0..FF}", "expects failure measures nothing"},
    };
    for (const Case& c : cases) {
        std::vector<Step> steps;
        const auto problems = zz::pc::CheckScript(std::string(c.line) + "\n", zz::pc::ScriptCheck(), &steps);
        if (*c.problem == '\0') {
            EXPECT_TRUE(problems.empty()) << c.line << ": " << zz::pc::ProblemLine("seq", problems.at(0));
            continue;
        }
        ASSERT_EQ(problems.size(), 1u) << c.line;
        const std::string shown = zz::pc::ProblemLine("seq", problems[0]);
        EXPECT_EQ(shown.rfind("seq:1: ", 0), 0u) << shown;
        EXPECT_NE(shown.find(c.problem), std::string::npos) << c.line << " -> " << shown;
    }
}

TEST(PcMeasure, CheckFindsANameMeasuredOnTwoLines) {
    std::vector<Step> steps;
    const auto problems = zz::pc::CheckScript(
        "factory 24 01 00 => RDRV : {drive:hex in 70..8F}\n"
        "factory 03 00 00 => M mode enable\n"
        "factory 24 02 00 => GDRV : {drive:hex in 70..8F}\n",
        zz::pc::ScriptCheck(), &steps);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(zz::pc::ProblemLine("seq", problems[0]),
              "seq:3: drive is measured on line 1 already: a record holds one value a name");
}

zz::pc::Expectation Parsed(const std::string& text) {
    zz::pc::Expectation expectation;
    std::string error;
    EXPECT_TRUE(zz::pc::ParseExpectation(text, &expectation, &error)) << text << ": " << error;
    return expectation;
}

// Answers, frames one a line, against expectations: the verdict, the values
// as shown and the reason.
TEST(PcMeasure, MatchTable) {
    const std::string adc =
        "ADC COMP data : Y_Gain=128, Y_Offset=64, Cb_Gain=1002, \n"
        "ADC RGB data : R_Gain=1021, R_Offset=-3.5, \n"
        "ADC PAL data : CVBS_Gain_PAL=870, ADC NTSC data : CVBS_Gain_NTSC=880, ";
    struct Case {
        std::string expected, answer;
        MeasureVerdict verdict;
        std::vector<std::string> shown;  // MeasuredText of each value
        std::string reason;              // a part of it, when it does not pass
    };
    const std::vector<Case> cases = {
        {"RDRV : {red_drive:hex in 70..8F}",
         "RDRV : 7F",
         MeasureVerdict::kPass,
         {"red_drive 0x7F in 0x70..0x8F"},
         ""},
        {"RDRV : {red_drive:hex in 70..8F}",
         "RDRV : 7f",
         MeasureVerdict::kPass,
         {"red_drive 0x7F in 0x70..0x8F"},
         ""},
        {"RDRV : {red_drive:hex in 70..8F}",
         "RDRV : 0x90",
         MeasureVerdict::kOutOfLimits,
         {"red_drive 0x90 outside 0x70..0x8F"},
         "out of limits: red_drive 0x90 outside 0x70..0x8F"},
        {"RDRV : {red_drive:hex in 70..8F}",
         "RDRV : 6F",
         MeasureVerdict::kOutOfLimits,
         {"red_drive 0x6F outside 0x70..0x8F"},
         ""},
        // Limits are inclusive.
        {"RDRV : {r:hex in 70..8F}", "RDRV : 70", MeasureVerdict::kPass, {"r 0x70 in 0x70..0x8F"}, ""},
        {"RDRV : {r:hex in 70..8F}", "RDRV : 8F", MeasureVerdict::kPass, {"r 0x8F in 0x70..0x8F"}, ""},
        // More digits than 64 bits hold are above every limit.
        {"V {r:hex in 0..FFFFFFFFFFFFFFFF}",
         "V 1FFFFFFFFFFFFFFFF",
         MeasureVerdict::kOutOfLimits,
         {"r 0x1FFFFFFFFFFFFFFFF outside 0x0..0xFFFFFFFFFFFFFFFF"},
         ""},
        {"RDRV : {red_drive:hex in 70..8F}",
         "White Window on",
         MeasureVerdict::kNotFound,
         {},
         "red_drive not found in the answer"},
        {"RDRV : {red_drive:hex in 70..8F}", "RDRV : ", MeasureVerdict::kNotFound, {}, "red_drive not found"},
        // Several values of several frames in one step, the text around them as it stands.
        {"ADC COMP data : Y_Gain={y_gain:dec in 120..135 counts}, ... R_Offset={r_off:dec in -4..4}, ... "
         "CVBS_Gain_NTSC={ntsc:dec in 800..900}, ",
         adc,
         MeasureVerdict::kPass,
         {"y_gain 128 in 120..135 counts", "r_off -3.5 in -4..4", "ntsc 880 in 800..900"},
         ""},
        // The parts come in order: a value before the first part's frame is not found.
        {"R_Gain={r:dec in 0..2000} ... Y_Gain={y:dec in 0..2000}",
         adc,
         MeasureVerdict::kNotFound,
         {},
         "y not found"},
        // Text around a value must stand as written: "Y_Gain =" is not "Y_Gain=".
        {"Y_Gain ={y:dec in 0..2000}", adc, MeasureVerdict::kNotFound, {}, "y not found"},
        {"Y_Gain={y:dec in 120..127}, ... Cb_Gain={cb:dec in 1000..1100}",
         adc,
         MeasureVerdict::kOutOfLimits,
         {"y 128 outside 120..127", "cb 1002 in 1000..1100"},
         "out of limits: y 128 outside 120..127"},
        // A fraction and a sign; a value opening a part starts at a number's start only.
        {"{t:dec in -1.5..2.25}", "temp -1.50 C", MeasureVerdict::kPass, {"t -1.50 in -1.5..2.25"}, ""},
        {"{t:dec in 0..9} C", "temp 12 C", MeasureVerdict::kOutOfLimits, {"t 12 outside 0..9"}, ""},
        {"{sw:text matches ^V2\\.4\\.}",
         "V2.4.1\nKOK",
         MeasureVerdict::kPass,
         {"sw V2.4.1 matches ^V2\\.4\\."},
         ""},
        {"{sw:text matches ^V2\\.4\\.}",
         "V2.5.0\nKOK",
         MeasureVerdict::kOutOfLimits,
         {"sw V2.5.0 does not match ^V2\\.4\\."},
         ""},
        {"SW: {sw:text matches ^V02}, PANEL: {panel:text matches ^PANEL-}",
         "SW: V02.17, PANEL: PANEL-ZP55",
         MeasureVerdict::kPass,
         {"sw V02.17 matches ^V02", "panel PANEL-ZP55 matches ^PANEL-"},
         ""},
        // Plain text parts beside values: missing text is a mismatch, not a measurement.
        {"KOK ... {v:dec in 0..9}", "volume 3", MeasureVerdict::kMismatch, {}, "\"KOK\" not in the answer"},
    };
    for (const Case& c : cases) {
        std::vector<Measurement> values;
        std::string reason;
        const MeasureVerdict verdict = zz::pc::Measure(Parsed(c.expected), c.answer, &values, &reason);
        EXPECT_EQ(verdict, c.verdict) << c.expected << " on " << c.answer << ": " << reason;
        std::vector<std::string> shown;
        for (const Measurement& value : values) shown.push_back(zz::pc::MeasuredText(value));
        EXPECT_EQ(shown, c.shown) << c.expected;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.expected << ": " << reason;
        if (c.verdict == MeasureVerdict::kPass) {
            EXPECT_EQ(reason, "") << c.expected;
        }
    }
}

// Values computed by hand: 2, 4, 4, 4, 5, 5, 7, 9 has mean 5, sum of squares
// 32, sample standard deviation sqrt(32/7) = 2.13809; against limits 0..12,
// Cpk = min(12-5, 5-0) / (3 * 2.13809) = 5 / 6.41427 = 0.77952.
TEST(PcMeasure, StatisticsByHand) {
    const zz::pc::MeasureStats stats = zz::pc::Statistics({2, 4, 4, 4, 5, 5, 7, 9}, true, 0, 12, 0);
    EXPECT_EQ(stats.count, 8u);
    EXPECT_DOUBLE_EQ(stats.mean, 5);
    EXPECT_NEAR(stats.stddev, 2.138090, 1e-6);
    EXPECT_DOUBLE_EQ(stats.min, 2);
    EXPECT_DOUBLE_EQ(stats.max, 9);
    ASSERT_TRUE(stats.haveCpk);
    EXPECT_NEAR(stats.cpk, 0.779512, 1e-6);
    // The upper side nearer: 126, 128, 130 (mean 128, s = 2) within 120..131:
    // Cpk = (131 - 128) / 6 = 0.5.
    const zz::pc::MeasureStats upper = zz::pc::Statistics({126, 128, 130}, true, 120, 131, 0);
    EXPECT_NEAR(upper.stddev, 2, 1e-12);
    EXPECT_NEAR(upper.cpk, 0.5, 1e-12);
    // A mean outside the limits gives a negative Cpk.
    EXPECT_LT(zz::pc::Statistics({140, 142}, true, 120, 135, 2).cpk, 0);
    // One value, or no spread: no Cpk; without limits: none either.
    EXPECT_FALSE(zz::pc::Statistics({128}, true, 120, 135, 0).haveCpk);
    EXPECT_FALSE(zz::pc::Statistics({128, 128}, true, 120, 135, 0).haveCpk);
    EXPECT_FALSE(zz::pc::Statistics({1, 2}, false, 0, 0, 0).haveCpk);
    EXPECT_EQ(zz::pc::Statistics({}, true, 0, 1, 0).count, 0u);
}

std::vector<Step> Steps(const std::string& script) {
    std::vector<Step> steps;
    std::string error;
    EXPECT_TRUE(zz::pc::ParseScript(script, &steps, &error)) << error;
    return steps;
}

const std::string kAck = zz::oracle::AckFrame();

// The ADC read answers three frames; one step measures values of the first
// two. A gain out of limits fails the step as out of limits, naming it; the
// transcript and the JUnit report hold every value with its limits.
TEST(PcMeasure, RunMeasuresAcrossFramesAndFailsOutOfLimits) {
    const std::vector<Step> steps = Steps(
        "factory 40 00 00 => ADC COMP data : Y_Gain={y_gain:dec in 120..135 counts}, ... "
        "R_Gain={r_gain:dec in 1000..1050}, \n"
        "factory 03 00 00 => M mode enable\n");
    struct Case {
        int yGain;
        Outcome outcome;
        const char* failure;  // JUnit's type of the first step
    };
    for (const Case& c : {Case{128, Outcome::kOk, ""}, Case{140, Outcome::kOutOfLimits, "out-of-limits"}}) {
        zz::test::pc::FrameTv tv;
        tv.Answer(
            0x40, 0x00, 0x00,
            kAck + AnswerFrame(1, "ADC COMP data : Y_Gain=" + std::to_string(c.yGain) + ", Y_Offset=64, ") +
                AnswerFrame(1, "ADC RGB data : R_Gain=1021, R_Offset=512, ") +
                AnswerFrame(1, "ADC PAL data : CVBS_Gain_PAL=870, ADC NTSC data : "));
        tv.Answer(0x03, 0x00, 0x00, kAck + AnswerFrame(1, "M mode enable"));
        zz::pc::Session session(&tv.line);
        std::vector<std::string> measured;
        zz::pc::RunReport report = zz::pc::RunScript(
            &session, steps, "line", ".", false,
            [&](const zz::pc::Event& event) {
                if (event.kind == zz::pc::EventKind::kMeasured) measured.push_back(event.text);
            },
            nullptr);
        EXPECT_EQ(report.RunOutcome(), c.outcome);
        const zz::pc::StepReport& step = report.steps[0];
        ASSERT_EQ(step.measurements.size(), 2u);
        EXPECT_EQ(step.measurements[0].name, "y_gain");
        EXPECT_EQ(step.measurements[1].value, "1021");
        EXPECT_EQ(measured.size(), 2u);
        const std::string gain = std::to_string(c.yGain);
        if (c.outcome == Outcome::kOk) {
            EXPECT_TRUE(step.passed);
            EXPECT_NE(step.transcript.find("= measured: y_gain " + gain + " in 120..135 counts\n"),
                      std::string::npos)
                << step.transcript;
            EXPECT_TRUE(report.steps[1].passed);
        } else {
            EXPECT_FALSE(step.passed);
            EXPECT_EQ(step.reason, "out of limits: y_gain 140 outside 120..135 counts");
            EXPECT_NE(step.transcript.find("! measured: y_gain 140 outside 120..135 counts\n"),
                      std::string::npos)
                << step.transcript;
            EXPECT_NE(step.transcript.find("= measured: r_gain 1021 in 1000..1050\n"), std::string::npos);
            EXPECT_TRUE(report.steps[1].skipped);
        }
        EXPECT_STREQ(zz::pc::FailureType(step), c.outcome == Outcome::kOk ? "mismatch" : c.failure);

        char dir[] = "/tmp/zz-pc-measure-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string path = std::string(dir) + "/report.xml";
        std::string error;
        ASSERT_TRUE(
            zz::pc::WriteJUnit(report, "/dev/ttyUSB0", {"line-3", "1", "adc.seq", "00"}, path, &error));
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file(path.c_str()));
        pugi::xml_node testcase = doc.child("testsuites").child("testsuite").child("testcase");
        std::map<std::string, std::string> properties;
        for (pugi::xml_node p : testcase.child("properties").children("property"))
            properties[p.attribute("name").value()] = p.attribute("value").value();
        EXPECT_EQ(properties["measurement.y_gain"],
                  gain + (c.outcome == Outcome::kOk ? " in " : " outside ") + "120..135 counts");
        EXPECT_EQ(properties["measurement.r_gain"], "1021 in 1000..1050");
        if (c.outcome != Outcome::kOk) {
            EXPECT_STREQ(testcase.child("failure").attribute("type").value(), "out-of-limits");
            EXPECT_EQ(doc.child("testsuites").attribute("failures").as_int(), 1);
        }
        unlink(path.c_str());
        rmdir(dir);
    }
}

// A text value is the TV's bytes: its transcript line and the step's reason
// show control bytes escaped, never raw onto a terminal.
TEST(PcMeasure, ATextValueReachesTheTranscriptPrintable) {
    const std::vector<Step> steps = Steps("factory 24 01 00 => RDRV : {drive:text matches ^7F$}\n");
    zz::test::pc::FrameTv tv;
    tv.Answer(0x24, 0x01, 0x00, kAck + AnswerFrame(1, "RDRV : 7F\x1b[2J"));
    zz::pc::Session session(&tv.line);
    std::vector<std::string> lines;
    zz::pc::RunReport report = zz::pc::RunScript(
        &session, steps, "line", ".", false,
        [&](const zz::pc::Event& event) {
            std::string line;
            if (event.kind == zz::pc::EventKind::kMeasured &&
                zz::pc::RenderEvent(event, &line) == zz::pc::EventLine::kTranscript)
                lines.push_back(line);
        },
        nullptr);
    EXPECT_EQ(report.RunOutcome(), Outcome::kOutOfLimits);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find('\x1b'), std::string::npos) << lines[0];
    EXPECT_EQ(report.steps[0].reason.find('\x1b'), std::string::npos) << report.steps[0].reason;
    EXPECT_EQ(zz::pc::StepLine(report.steps[0], false).find('\x1b'), std::string::npos);
    EXPECT_NE(report.steps[0].reason.find("drive 7F\\x1B[2J does not match ^7F$"), std::string::npos)
        << report.steps[0].reason;
}

// A value the answer does not hold is a protocol error of the step (an
// error in JUnit), never a pass; the TV's own failure stays the TV's.
TEST(PcMeasure, AValueNotInTheAnswerIsAProtocolError) {
    const std::vector<Step> steps = Steps("factory 24 01 00 => RDRV : {red_drive:hex in 70..8F}\n");
    struct Case {
        int status;
        std::string text;
        Outcome outcome;
        const char* type;
    };
    for (const Case& c : {Case{1, "White Window on", Outcome::kProtocol, "protocol"},
                          Case{0, "RDRV : 7F", Outcome::kFailed, "tv-failure"}}) {
        zz::test::pc::FrameTv tv;
        tv.Answer(0x24, 0x01, 0x00, kAck + AnswerFrame(c.status, c.text));
        zz::pc::Session session(&tv.line);
        zz::pc::RunReport report = zz::pc::RunScript(&session, steps, "line", ".", false, nullptr, nullptr);
        EXPECT_EQ(report.RunOutcome(), c.outcome) << c.text;
        EXPECT_FALSE(report.steps[0].passed);
        EXPECT_TRUE(report.steps[0].measurements.empty());
        EXPECT_STREQ(zz::pc::FailureType(report.steps[0]), c.type);
        if (c.outcome == Outcome::kProtocol) {
            EXPECT_EQ(report.steps[0].reason,
                      "protocol error: red_drive not found in the answer: \"White Window on\"");
        }
    }
}

}  // namespace
