// Production sequence scripts: parsing, running and the JUnit report.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <pugixml.hpp>

#include "fake_line.h"
#include "pc_commands.h"
#include "pc_hex.h"
#include "pc_junit.h"
#include "pc_script.h"
#include "zz_oracle.h"

namespace {

using zz::oracle::AnswerFrame;
using zz::oracle::Block;
using zz::pc::Outcome;
using zz::pc::Step;
using zz::test::pc::FakeLine;
using zz::test::pc::FrameTv;

// The answer frames the tests below give their TVs have this acknowledge in front, so acknowledge
// and answer reach the session in one piece. The transcript test shows its bytes: FF 02 04 FB FF.
const std::string kAck = zz::oracle::AckFrame();

// One script puts the forms a line can take through ParseScript: comment, blank line, expected
// text, expected failure and quoted words. Spaces in front of a command and around the arrow do
// not end up in the step.
TEST(PcScript, StepsAndExpectations) {
    const std::string script =
        "# a comment\n"
        "\n"
        "wait-start\n"
        "factory 03 00 00     => M mode enable\n"
        "  at 20,3            =>! KER\n"
        "at 37,5 =>!\n"
        "write-key hc2 \"my key.hex\" --line-bytes 16 => \"stored 1024 bytes\"\n"
        "write-key pvr key=>1.hex\n";
    std::vector<Step> steps;
    std::string error;
    ASSERT_TRUE(zz::pc::ParseScript(script, &steps, &error)) << error;
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[0].lineNumber, 3u);
    EXPECT_FALSE(steps[0].hasExpectation);
    EXPECT_EQ(steps[1].args, std::vector<std::string>({"factory", "03", "00", "00"}));
    EXPECT_EQ(steps[1].expected, "M mode enable");
    // The "!" sets expectFailure and is not part of the expected text: "=>! KER" in the next step
    // gives expectFailure true and the text "KER".
    EXPECT_FALSE(steps[1].expectFailure);
    EXPECT_TRUE(steps[2].expectFailure);
    EXPECT_EQ(steps[2].expected, "KER");
    // A bare "=>!" is accepted and leaves the expected text empty. A bare "=>" is refused, as the
    // "nothing after =>" case in the next test shows.
    EXPECT_TRUE(steps[3].expectFailure);
    EXPECT_EQ(steps[3].expected, "");
    // The arguments start with the command itself, so write-key is 0, hc2 is 1 and the file name
    // is 2. The quotes keep the space inside one argument and are dropped from it.
    EXPECT_EQ(steps[4].args[2], "my key.hex");
    EXPECT_EQ(steps[4].expected, "stored 1024 bytes");
    // "=>" must stand as a word of its own; glued to a value it is part of it.
    EXPECT_FALSE(steps[5].hasExpectation);
    EXPECT_EQ(steps[5].args.back(), "key=>1.hex");
}

TEST(PcScript, BadLinesAreReportedWithTheirNumber) {
    // The reason is a part of the error text, not the whole of it, so the wording around it may
    // change without touching this table.
    struct Case {
        const char* script;
        const char* reason;
    };
    const Case cases[] = {
        {"at 37,5\nfly 1\n", "line 2"},
        {"factory 03\n", "line 1"},
        {"read xyz\n", "line 1"},
        {"write-key hc2 \"open\n", "quote"},
        {"factory 03 00 00 =>\n", "nothing after =>"},
        {"run other.seq\n", "line 1"},
    };
    for (const Case& c : cases) {
        std::vector<Step> steps;
        std::string error;
        EXPECT_FALSE(zz::pc::ParseScript(c.script, &steps, &error)) << c.script;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.script << ": " << error;
    }
}

// Every problem of a sequence is found before it runs, each with its line,
// in line order; only missing files make it "input missing".
TEST(PcScript, CheckFindsEveryProblemOfTheWholeSequence) {
    // mkdtemp writes the name it made over the six X characters, so this has to be a writable
    // array and not a pointer to a literal. The copy in base is taken after the call, when the
    // name is final.
    char dir[] = "/tmp/zz-pc-check-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = dir;
    auto write = [&base](const std::string& name, const std::string& content) {
        FILE* pFile = fopen((base + "/" + name).c_str(), "wb");
        fwrite(content.data(), 1, content.size(), pFile);
        fclose(pFile);
    };
    // An Intel HEX file of one data record and the end record. The record bytes 04 00 00 00 01 02
    // 03 04 add up to 0E, and F2 brings the sum to 100 hex, so the check byte holds. Changing a
    // data byte needs a new check byte.
    write("good.hex", ":0400000001020304F2\n:00000001FF\n");
    write("bad.hex", ":0400000001020304F2\n:04000400050607ZZ00\n:00000001FF\n");
    // One byte above the limit, the smallest image that must be refused as too big. The expected
    // message spells the limit out as 8192, so a change of kMaxKeyImage has to be followed there.
    write("big.bin", std::string(zz::pc::kMaxKeyImage + 1, '\x5a'));
    struct Case {
        const char* script;
        bool inventory, vault;
        std::vector<std::string> problems;  // each a part of the problem's line, in order
        Outcome outcome;
    };
    // The table covers syntax, argument values, key files and what inventory steps need. A mix of
    // usage problems and missing files comes out as kUsage, even when the missing file is on the
    // first line; the case with two missing files and nothing else is kInputMissing.
    const Case cases[] = {
        {"at 37,5\nbogus 1 2\n", false, false, {"s.seq:2: unknown command 'bogus'"}, Outcome::kUsage},
        {"at 37,5\nat 37\n",
         false,
         false,
         {"s.seq:2: at: a subtype is needed: at TYPE,SUBTYPE"},
         Outcome::kUsage},
        {"at 37,x\n", false, false, {"s.seq:1: at: TYPE and SUBTYPE are decimal numbers"}, Outcome::kUsage},
        {"factory 03 0G 00\n",
         false,
         false,
         {"s.seq:1: factory: \"0G\" is not a hexadecimal byte"},
         Outcome::kUsage},
        {"set-mac \"a b\"\n",
         false,
         false,
         {"s.seq:1: set-mac: \"a b\" is not a MAC address"},
         Outcome::kUsage},
        {"read xyz\n", false, false, {"s.seq:1: read: kind: xyz not in"}, Outcome::kUsage},
        {"at 37,5\nwrite-key hc2 missing.hex\n",
         false,
         false,
         {"s.seq:2: write-key: cannot read " + base + "/missing.hex"},
         Outcome::kInputMissing},
        {"write-key hc2 bad.hex\n",
         false,
         false,
         {"s.seq:1: write-key: " + base + "/bad.hex: line 2: "},
         Outcome::kUsage},
        {"write-key hc2 big.bin\n",
         false,
         false,
         {"s.seq:1: write-key: " + base + "/big.bin: a key image holds 1 to 8192 bytes"},
         Outcome::kUsage},
        // A device is not read: it would never end.
        {"write-key hc2 /dev/zero\n",
         false,
         false,
         {"s.seq:1: write-key: cannot read /dev/zero: not a regular file"},
         Outcome::kInputMissing},
        {"set-mac @inventory\n",
         false,
         false,
         {"s.seq:1: set-mac: takes an identity from the inventory: no inventory was given"},
         Outcome::kUsage},
        {"write-key hc2 @inventory\n",
         true,
         false,
         {"s.seq:1: write-key: takes a key image from the inventory: no vault key was given"},
         Outcome::kUsage},
        {"factory 03 00 @serial\n",
         true,
         true,
         {"s.seq:1: factory: only write-key KIND @inventory"},
         Outcome::kUsage},
        {"write-key xyz @inventory\n", true, true, {"s.seq:1: write-key: kind: xyz not in"}, Outcome::kUsage},
        {"# nothing but a comment\n\n", false, false, {"s.seq: no steps"}, Outcome::kUsage},
        // Several at once: all of them, in line order, whatever check finds each.
        {"write-key hc2 missing.hex\nbogus\nat 37,5\nat 37\nfactory 03 00 00 =>\nwrite-key hc2 gone.bin\n",
         false,
         false,
         {"s.seq:1: write-key: cannot read", "s.seq:2: unknown command", "s.seq:4: at: a subtype",
          "s.seq:5: nothing after =>", "s.seq:6: write-key: cannot read"},
         Outcome::kUsage},
        {"write-key hc2 missing.hex\nwrite-key cip gone.bin\n",
         false,
         false,
         {"s.seq:1: write-key: cannot read", "s.seq:2: write-key: cannot read"},
         Outcome::kInputMissing},
        // Good sequences: key images as the step reads them, inventory steps with what they need.
        {"wait-start\nwrite-key hc2 good.hex\nfactory 55 01 @serial\nset-mac @inventory => KER\n",
         true,
         false,
         {},
         Outcome::kOk},
        {"write-key hc2 @inventory\nwrite-key cip good.hex --format hex\n", true, true, {}, Outcome::kOk},
    };
    for (const Case& c : cases) {
        // The check learns just whether an inventory and a vault key are there, as two flags;
        // neither is opened here. Relative key file names are looked up under baseDir, while an
        // absolute one such as /dev/zero is taken as it stands.
        zz::pc::ScriptCheck check;
        check.baseDir = base;
        check.haveInventory = c.inventory;
        check.haveVault = c.vault;
        std::vector<Step> steps;
        std::vector<zz::pc::ScriptProblem> problems = zz::pc::CheckScript(c.script, check, &steps);
        EXPECT_EQ(zz::pc::ProblemsOutcome(problems), c.outcome) << c.script;
        // The sizes must match before the loop uses one index for both lists. This also catches a
        // surplus problem, and for the good sequences, whose list is empty, it is the check that
        // nothing was found.
        ASSERT_EQ(problems.size(), c.problems.size()) << c.script;
        for (size_t i = 0; i < problems.size(); ++i) {
            std::string line = zz::pc::ProblemLine("s.seq", problems[i]);
            EXPECT_NE(line.find(c.problems[i]), std::string::npos) << c.script << "\n" << line;
        }
    }
    // rmdir removes an empty directory only, so the three files written above go first. The
    // missing.hex and gone.bin of the cases were never created.
    for (const char* file : {"good.hex", "bad.hex", "big.bin"}) unlink((base + "/" + file).c_str());
    rmdir(dir);
}

// A refused sequence's report: the lines at fault fail with their problem,
// the good steps are skipped, in line order.
TEST(PcScript, RefusedReportKeepsTheLineOrder) {
    const std::string script = "at 37,5\nat 37\nwait-start\nwrite-key hc2 /nonexistent/key.hex\n";
    std::vector<Step> steps;
    std::vector<zz::pc::ScriptProblem> problems = zz::pc::CheckScript(script, {}, &steps);
    zz::pc::RunReport report = zz::pc::RefusedReport(steps, problems, "s");
    // One entry for each script line: a line with a problem must not turn up a second time as a
    // good step.
    ASSERT_EQ(report.steps.size(), 4u);
    const size_t lines[] = {1, 2, 3, 4};
    const bool skipped[] = {true, false, true, false};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(report.steps[i].step.lineNumber, lines[i]);
        EXPECT_EQ(report.steps[i].skipped, skipped[i]) << i;
    }
    // The report keeps the text of a line that could not be parsed, so the reader sees what was
    // refused.
    EXPECT_EQ(report.steps[1].step.command, "at 37");
    EXPECT_EQ(report.steps[1].result.outcome, Outcome::kUsage);
    EXPECT_EQ(report.steps[3].result.outcome, Outcome::kInputMissing);
    EXPECT_EQ(report.RunOutcome(), Outcome::kUsage);
    EXPECT_EQ(report.Counts().failed, 2u);
    EXPECT_EQ(report.Counts().skipped, 2u);
}

TEST(PcScript, RunStopsAtTheFirstFailureUnlessKeepGoing) {
    // The second step is the one that fails: the TV answers "White Window on" where "RDRV : 7F" is
    // expected. The third gets KER and passes, because "=>!" asks for a failure with that text.
    const std::string script =
        "factory 03 00 00 => M mode enable\n"
        "factory 25 01 7F => RDRV : 7F\n"
        "at 37,5          =>! KER\n"
        "factory 01 06 03 => Walmart OK\n";
    std::vector<Step> steps;
    std::string error;
    ASSERT_TRUE(zz::pc::ParseScript(script, &steps, &error)) << error;
    // Each round builds its own TV and session, so no input or state of the first run reaches the
    // second; the parsed steps are shared.
    for (bool keepGoing : {false, true}) {
        FrameTv tv;
        tv.Answer(0x03, 0x00, 0x00, kAck + AnswerFrame(1, "M mode enable"));
        tv.Answer(0x25, 0x01, 0x7F, kAck + AnswerFrame(0, "White Window on"));
        // The second argument of Block is the checksum and has to fit the text. The letters of KER
        // add up to 226 and those of KOK to 229, three apart like 0xBC here and the 0xBF used with
        // KOK. A new text needs a new checksum.
        tv.answers["at+wtest=37,5\r"] = zz::test::pc::Announced("37,5") + Block("\n*KS*\nKER\n%KS%\n", 0xBC);
        tv.Answer(0x01, 0x06, 0x03, kAck + AnswerFrame(1, "Walmart OK"));
        zz::pc::Session session(&tv.line);
        // The first four characters of a step's line are its verdict. Skipped steps are passed to
        // the callback too, so the list has four entries whether or not the run stopped early.
        std::vector<std::string> seen;
        zz::pc::RunReport report = zz::pc::RunScript(
            &session, steps, "line", ".", keepGoing, nullptr,
            [&](const zz::pc::StepReport& step) { seen.push_back(zz::pc::StepLine(step).substr(0, 4)); });
        EXPECT_EQ(report.RunOutcome(), Outcome::kFailed);
        EXPECT_EQ(report.Counts().failed, 1u);
        if (keepGoing) {
            EXPECT_EQ(seen, std::vector<std::string>({"PASS", "FAIL", "PASS", "PASS"}));
        } else {
            EXPECT_EQ(seen, std::vector<std::string>({"PASS", "FAIL", "SKIP", "SKIP"}));
            EXPECT_EQ(report.Counts().skipped, 2u);
        }
        // The reason quotes what the TV really answered, so the operator can see the difference
        // from the expected text.
        EXPECT_NE(report.steps[1].reason.find("White Window on"), std::string::npos)
            << report.steps[1].reason;
        EXPECT_NE(report.steps[0].transcript.find("M mode enable"), std::string::npos);
    }
}

// The transcript of a run is what the program prints and logs for each
// step: the request, the answer and what was verified, each marked as such.
TEST(PcScript, EachStepsTranscriptIsWhatTheRunPrints) {
    std::vector<Step> steps;
    std::string error;
    ASSERT_TRUE(zz::pc::ParseScript("at 37,5 => KOK\nfactory 03 00 00 => M mode enable\n", &steps, &error))
        << error;
    FrameTv tv;
    // Announced supplies the text the TV prints ahead of its result block. The expected transcript
    // below has no line for it, nor a "<" line for the block: the answer shows once, in the
    // verified line.
    tv.answers["at+wtest=37,5\r"] = zz::test::pc::Announced("37,5") + Block("\n*KS*\nKOK\n%KS%\n", 0xBF);
    tv.Answer(0x03, 0x00, 0x00, kAck + AnswerFrame(1, "M mode enable"));
    zz::pc::Session session(&tv.line);
    zz::pc::RunReport report = zz::pc::RunScript(&session, steps, "line", ".", false, nullptr, nullptr);
    ASSERT_EQ(report.steps.size(), 2u);
    EXPECT_EQ(report.steps[0].transcript, "> at+wtest=37,5\n= verified: KOK (checksum 0xbf verified)\n");
    // The lines stand in the order things happened: request, acknowledge, its verification, then
    // the answer frame and its decoded text. In the request the bytes behind EE, 05 03 00 00 F8,
    // add up to 100 hex, so another argument needs another last byte.
    EXPECT_EQ(report.steps[1].transcript,
              "> EE 05 03 00 00 F8\n"
              "< FF 02 04 FB FF\n"
              "= verified: acknowledged\n"
              "< FF 01 11 EE 4D 20 6D 6F 64 65 20 65 6E 61 62 6C 65 67\n"
              "< status 1 (done): M mode enable\n");
    // The kinds no step of that run had, as the terminal shows them.
    struct Case {
        zz::pc::EventKind kind;
        Outcome outcome;
        zz::pc::EventLine shown;
        const char* line;
    };
    // The outcome picks the mark of a read-back, "=" for kOk and "!" for kFailed. Notes come out
    // as bare text without a mark, and kinds that give kNone leave the line empty, even though the
    // event carries a text.
    const Case cases[] = {
        {zz::pc::EventKind::kReadBack, Outcome::kOk, zz::pc::EventLine::kTranscript, "= read back: text"},
        {zz::pc::EventKind::kReadBack, Outcome::kFailed, zz::pc::EventLine::kTranscript, "! read back: text"},
        {zz::pc::EventKind::kLate, Outcome::kOk, zz::pc::EventLine::kNote, "text"},
        {zz::pc::EventKind::kLineState, Outcome::kLineLost, zz::pc::EventLine::kNote, "text"},
        {zz::pc::EventKind::kConsole, Outcome::kOk, zz::pc::EventLine::kNone, ""},
        {zz::pc::EventKind::kStep, Outcome::kOk, zz::pc::EventLine::kNone, ""},
        {zz::pc::EventKind::kVerdict, Outcome::kOk, zz::pc::EventLine::kNone, ""},
    };
    for (const Case& c : cases) {
        zz::pc::Event event;
        event.kind = c.kind;
        event.outcome = c.outcome;
        event.text = "text";
        std::string line;
        EXPECT_EQ(zz::pc::RenderEvent(event, &line), c.shown) << c.line;
        EXPECT_EQ(line, c.line);
    }
}

// A step that timed out gets its answer late, while the next step runs: the
// TV works through its input in order, so the late answer comes first.
TEST(PcScript, LateAnswersOfATimedOutStepAreNotTheNextOnes) {
    // Steps 1 and 3 time out and steps 2 and 4 are answered in time. KER comes 12000000 after its
    // request, too late for step 1, which fails although it expects a failure: a timeout is not
    // the KER it asked for.
    const std::string script =
        "at 17,3          =>! KER\n"
        "at 37,5          => KOK\n"
        "factory 03 00 00 => M mode enable\n"
        "factory 01 05 05 => USA OK\n";
    std::vector<Step> steps;
    std::string error;
    ASSERT_TRUE(zz::pc::ParseScript(script, &steps, &error)) << error;
    FakeLine line;
    // Replies are looked up by the exact bytes written. Each is a list of pieces with the delay
    // after the write, so that step 1 gets its announcement early and its result block much later.
    const std::map<std::string, std::vector<std::pair<std::string, uint64_t>>> replies = {
        {"at+wtest=17,3\r",
         {{zz::test::pc::Announced("17,3"), 1000}, {Block("\n*KS*\nKER\n%KS%\n", 0xBC), 12000000}}},
        {"at+wtest=37,5\r", {{zz::test::pc::Announced("37,5") + Block("\n*KS*\nKOK\n%KS%\n", 0xBF), 1000}}},
        {zz::oracle::RequestFrame(0x03, 0x00, {0x00}), {{kAck + AnswerFrame(1, "M mode enable"), 4000000}}},
        {zz::oracle::RequestFrame(0x01, 0x05, {0x05}), {{kAck + AnswerFrame(1, "USA OK"), 2000}}},
    };
    line.onWrite = [&](const std::string& bytes) {
        // The line check comes first because its writes are not in the table. Without an answer to
        // them the session could not tell that the TV has worked through its input after a
        // timeout.
        if (zz::test::pc::AnswerLineCheck(&line, bytes)) return;
        auto it = replies.find(bytes);
        if (it == replies.end()) return;
        for (const auto& piece : it->second) line.Send(piece.first, piece.second);
    };
    zz::pc::Session session(&line);
    std::vector<std::string> seen;
    // Keep-going is on, since otherwise the timeout of step 1 would skip the steps whose answers
    // are in question.
    zz::pc::RunReport report = zz::pc::RunScript(
        &session, steps, "late", ".", true, nullptr,
        [&](const zz::pc::StepReport& step) { seen.push_back(zz::pc::StepLine(step).substr(0, 4)); });
    EXPECT_EQ(seen, std::vector<std::string>({"FAIL", "PASS", "FAIL", "PASS"}));
    EXPECT_EQ(report.RunOutcome(), Outcome::kTimeout);
    // These two would show a mix-up: step 2 must not take the late KER, and step 4 must not take
    // the "M mode enable" that belonged to step 3.
    EXPECT_EQ(report.steps[1].result.answer, "KOK");
    EXPECT_EQ(report.steps[3].result.answer, "USA OK");
}

// Each script has a single step, so the run's outcome is that step's own, from success through the
// different ways to fail.
TEST(PcScript, RunOutcomeIsThatOfTheFirstFailedStep) {
    struct Case {
        const char* script;
        Outcome outcome;
    };
    const Case cases[] = {
        {"factory 03 00 00\n", Outcome::kOk},
        {"factory 03 00 00 => something else\n", Outcome::kFailed},
        {"factory 11 05 00\n", Outcome::kTimeout},   // no acknowledge from this TV
        {"factory 01 06 00\n", Outcome::kProtocol},  // its check byte is spoilt
        {"write-key hc2 /nonexistent/key.bin\n", Outcome::kInputMissing},
    };
    for (const Case& c : cases) {
        FrameTv tv;
        tv.Answer(0x03, 0x00, 0x00, kAck + AnswerFrame(1, "M mode enable"));
        // The member call binds before the plus, so just the answer frame is cut and the
        // acknowledge stays whole. A frame has 4 bytes ahead of its text; with the 10 characters
        // of "General OK" that makes 14, and the "!" lands where the check byte was.
        tv.Answer(0x01, 0x06, 0x00, kAck + AnswerFrame(1, "General OK").substr(0, 14) + "!");
        zz::pc::Session session(&tv.line);
        std::vector<Step> steps;
        std::string error;
        // Parsing succeeds for the missing key file as well: ParseScript looks at the words of a
        // line, and the file is found missing in RunScript.
        ASSERT_TRUE(zz::pc::ParseScript(c.script, &steps, &error)) << error;
        zz::pc::RunReport report = zz::pc::RunScript(&session, steps, "case", ".", false, nullptr, nullptr);
        EXPECT_EQ(report.RunOutcome(), c.outcome) << c.script;
    }
}

// A key file that cannot be read is found before the first step: the TV
// gets nothing, not even the steps ahead of it.
TEST(PcScript, AnUnreadableKeyFileStopsTheSequenceBeforeAnythingIsSent) {
    char dir[] = "/tmp/zz-pc-inputs-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // The second name is the directory itself. It exists but is no file a key can be read from, so
    // a check that merely asks whether the path exists would let it through.
    for (const char* file : {"missing.hex", "."}) {
        const std::string script =
            std::string("factory 03 00 00\nwrite-key hc2 ") + file + "\nfactory 01 05 05\n";
        std::vector<Step> steps;
        std::string error;
        ASSERT_TRUE(zz::pc::ParseScript(script, &steps, &error)) << error;
        FrameTv tv;
        // The TV is ready to answer the first step, so the empty output below comes from the early
        // stop and not from a step that failed.
        tv.Answer(0x03, 0x00, 0x00, kAck + AnswerFrame(1, "M mode enable"));
        zz::pc::Session session(&tv.line);
        std::vector<zz::pc::Event> stepEvents;
        // Keep-going is on, and still no step runs: an input found missing beforehand stops the
        // sequence whatever that setting says.
        zz::pc::RunReport report = zz::pc::RunScript(
            &session, steps, "inputs", dir, true,
            [&](const zz::pc::Event& event) {
                if (event.kind == zz::pc::EventKind::kStep) stepEvents.push_back(event);
            },
            nullptr);
        EXPECT_EQ(tv.line.written, "") << file;
        EXPECT_EQ(report.RunOutcome(), Outcome::kInputMissing) << file;
        ASSERT_EQ(report.steps.size(), 3u);
        EXPECT_TRUE(report.steps[0].skipped && report.steps[2].skipped) << file;
        // A find result of 0 means the reason starts with this text. The path in it is the
        // directory given to RunScript joined with the name from the script.
        EXPECT_EQ(report.steps[1].reason.find("input missing: cannot read " + std::string(dir) + "/" + file),
                  0u)
            << report.steps[1].reason;
        ASSERT_EQ(stepEvents.size(), 1u) << "only the failed step counts as run";
        EXPECT_EQ(stepEvents[0].outcome, Outcome::kInputMissing);
    }
    rmdir(dir);
}

// Quiet output leaves the times out, so the same answers print the same
// bytes; an unverified pass says so.
TEST(PcScript, UntimedLinesDependOnlyOnTheAnswers) {
    // The two runs are alike except for their times, which are one second apart throughout: 1.25
    // and 2.25 for the run, 0.5 and 1.5 for its first step.
    zz::pc::RunReport runs[2];
    for (int i = 0; i < 2; ++i) {
        zz::pc::RunReport& run = runs[i];
        run.name = "production";
        run.seconds = 1.25 + i;
        run.steps.resize(2);
        // The step is filled by position, so a member added to Step or moved in it has to be
        // followed here and in the second step below.
        run.steps[0].step = {3, "factory 03 00 00", {}, false, false, "", nullptr};
        run.steps[0].passed = true;
        run.steps[0].seconds = 0.5 + i;
        run.steps[0].result.answer = "M mode enable";
        run.steps[1].step = {4, "write-key hc2 k.hex", {}, false, false, "", nullptr};
        run.steps[1].passed = true;
        run.steps[1].unverified = true;
        run.steps[1].seconds = 0.75 + i;
        run.steps[1].result.answer = "stored 1024 bytes";
    }
    EXPECT_EQ(zz::pc::StepLine(runs[0].steps[0], false), "PASS    3  factory 03 00 00  M mode enable");
    EXPECT_EQ(zz::pc::StepLine(runs[1].steps[1], false),
              "PASS    4  write-key hc2 k.hex  unverified  stored 1024 bytes");
    // An unverified pass counts twice, once among the passed and once as unverified, so the
    // figures add up to more than the two steps.
    EXPECT_EQ(zz::pc::SummaryLine(runs[1], false),
              "production: 2 steps, 2 passed, 0 failed, 0 skipped, 1 unverified");
    for (size_t s = 0; s < 2; ++s) {
        EXPECT_EQ(zz::pc::StepLine(runs[0].steps[s], false), zz::pc::StepLine(runs[1].steps[s], false));
        // With the times left in, the lines must differ. This shows that the equality above comes
        // from the false argument and not from times that are never printed.
        EXPECT_NE(zz::pc::StepLine(runs[0].steps[s]), zz::pc::StepLine(runs[1].steps[s]));
    }
    EXPECT_EQ(zz::pc::SummaryLine(runs[0], false), zz::pc::SummaryLine(runs[1], false));
}

// Three steps stand for the three kinds of test case: a pass that was not verified, an error and a
// skip. The report is written to a file and read back by an XML parser, so a badly escaped
// character fails the load itself.
TEST(PcScript, JUnitReportParsesAndEscapes) {
    zz::pc::RunReport report;
    report.name = "production";
    report.steps.resize(3);
    report.steps[0].step.command = "factory 03 00 00";
    report.steps[0].passed = true;
    report.steps[0].transcript = "< status 1 (done): M mode enable\n";
    report.steps[0].unverified = true;
    report.steps[1].step.command = "at 37,5";
    report.steps[1].result.outcome = Outcome::kProtocol;
    // This mixes characters XML can hold when escaped, the brackets and the ampersand, with an ESC
    // byte that XML 1.0 cannot hold at all, not even as a character reference.
    report.steps[1].reason = "checksum <0xbe> & \x1b[0;35m";
    // Byte 01 is not allowed in XML 1.0 and a lone FF is not valid UTF-8. Both must come out as
    // visible text, while the newline stays as it is.
    report.steps[1].transcript = "< \x01\xff\n";
    report.steps[2].step.command = "stop";
    report.steps[2].skipped = true;
    report.steps[2].reason = "an earlier step failed";
    report.startedAt = "2026-12-25T10:00:00Z";

    char dir[] = "/tmp/zz-pc-junit-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/report.xml";
    std::string error;
    const zz::pc::ReportContext context{"line-3", "1.2.3-abc", "seq/production.seq", "e3b0c442"};
    ASSERT_TRUE(zz::pc::WriteJUnit(report, "/dev/ttyUSB0", context, path, &error)) << error;

    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_file(path.c_str());
    ASSERT_TRUE(parsed) << parsed.description();
    pugi::xml_node suite = doc.child("testsuites").child("testsuite");
    EXPECT_EQ(suite.attribute("tests").as_int(), 3);
    // A protocol fault counts as an error, not as a failure, so the failures stay at 0 although
    // one step did not pass.
    EXPECT_EQ(suite.attribute("failures").as_int(), 0);
    EXPECT_EQ(suite.attribute("errors").as_int(), 1);
    EXPECT_EQ(suite.attribute("skipped").as_int(), 1);
    EXPECT_STREQ(suite.attribute("timestamp").value(), "2026-12-25T10:00:00Z");
    EXPECT_STREQ(suite.attribute("hostname").value(), "line-3");
    std::map<std::string, std::string> properties;
    for (pugi::xml_node p : suite.child("properties").children("property"))
        properties[p.attribute("name").value()] = p.attribute("value").value();
    const std::map<std::string, std::string> wanted = {{"port", "/dev/ttyUSB0"},
                                                       {"tool-version", "1.2.3-abc"},
                                                       {"sequence", "seq/production.seq"},
                                                       {"sequence-sha256", "e3b0c442"}};
    // Comparing whole maps also catches a property that should not be there, which looking up the
    // four names one by one would not.
    EXPECT_EQ(properties, wanted);
    pugi::xml_node verified =
        suite.child("testcase").child("properties").find_child_by_attribute("property", "name", "verified");
    EXPECT_STREQ(verified.attribute("value").value(), "unverified");
    pugi::xml_node second = suite.child("testcase").next_sibling("testcase");
    // pugixml returns an empty node when a child is not found, and that node tests as false, so
    // the chain also works for a test case without any properties.
    EXPECT_FALSE(second.child("properties").find_child_by_attribute("property", "name", "verified"))
        << "a step that was not unverified has no such mark";
    // The parser has already turned the XML escapes back, so brackets and ampersand read as they
    // went in. The ESC byte stays as the four characters \x1B.
    EXPECT_STREQ(second.child("error").attribute("message").value(), "checksum <0xbe> & \\x1B[0;35m");
    EXPECT_STREQ(second.child("error").attribute("type").value(), "protocol");
    // The transcript once, in system-out: the failure only says why.
    EXPECT_STREQ(second.child("error").text().get(), "");
    EXPECT_STREQ(second.child("system-out").text().get(), "< \\x01\\xFF\n");
    EXPECT_TRUE(suite.child("testcase").next_sibling("testcase").next_sibling("testcase").child("skipped"));
    unlink(path.c_str());
    rmdir(dir);
}

// A test case is named by its step, so that CI history and flaky-test
// tracking survive an added line: the same names with a comment line added
// at the top, a count where a command repeats, the file and line kept as
// properties; one TV's class name is SEQUENCE.TV as on a station.
TEST(PcScript, JUnitNamesStayWhenALineIsAdded) {
    // Each command appears twice, once with and once without an expectation. The expectation is
    // not part of the name, so "at 37,5 => KOK" and "at 37,5" share one, and the later gets "(2)".
    const std::string sequence = "factory 03 00 00\nat 37,5 => KOK\nfactory 03 00 00 => M mode\nat 37,5\n";
    // Takes a script all the way through check, report and XML file and returns what a CI system
    // would read. It uses EXPECT throughout because gtest's ASSERT macros return without a value,
    // which a lambda returning a list cannot do.
    auto junitOf = [](const std::string& content) {
        std::vector<zz::pc::Step> steps;
        EXPECT_TRUE(zz::pc::CheckScript(content, {}, &steps).empty());
        zz::pc::RunReport report;
        report.name = "production";
        for (const zz::pc::Step& step : steps) {
            report.steps.emplace_back();
            // The steps are not run; marking each as passed by hand is enough, since names and
            // lines come from the parsed step.
            report.steps.back().step = step;
            report.steps.back().passed = true;
        }
        char dir[] = "/tmp/zz-pc-junit-XXXXXX";
        EXPECT_NE(mkdtemp(dir), nullptr);
        std::string path = std::string(dir) + "/report.xml", error;
        EXPECT_TRUE(zz::pc::WriteJUnit("production", 1.0,
                                       {zz::pc::TvSuite("production", "ttyUSB0", "/dev/ttyUSB0", &report)},
                                       {"line-3", "1.0", "seq/production.seq", "00"}, path, &error))
            << error;
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_file(path.c_str()));
        unlink(path.c_str());
        rmdir(dir);
        // name, classname, file property, line property, line attribute
        std::vector<std::vector<std::string>> cases;
        for (pugi::xml_node c : doc.child("testsuites").child("testsuite").children("testcase")) {
            pugi::xml_node properties = c.child("properties");
            cases.push_back(
                {c.attribute("name").value(), c.attribute("classname").value(),
                 properties.find_child_by_attribute("property", "name", "file").attribute("value").value(),
                 properties.find_child_by_attribute("property", "name", "line").attribute("value").value(),
                 c.attribute("line").value()});
        }
        return cases;
    };
    const std::vector<std::vector<std::string>> before = junitOf(sequence);
    const std::vector<std::vector<std::string>> after = junitOf("# a comment added on top\n" + sequence);
    const std::vector<std::vector<std::string>> want = {
        {"factory 03 00 00", "production.ttyUSB0", "seq/production.seq", "1", "1"},
        {"at 37,5", "production.ttyUSB0", "seq/production.seq", "2", "2"},
        {"factory 03 00 00 (2)", "production.ttyUSB0", "seq/production.seq", "3", "3"},
        {"at 37,5 (2)", "production.ttyUSB0", "seq/production.seq", "4", "4"},
    };
    EXPECT_EQ(before, want);
    ASSERT_EQ(after.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(after[i][0], want[i][0]) << "the name changed with the added line";
        EXPECT_EQ(after[i][1], want[i][1]);
        EXPECT_EQ(after[i][3], std::to_string(i + 2)) << "the line property follows the file";
    }
}

// The failure type names what went wrong, whatever the outcome's number.
TEST(PcScript, FailureTypeNamesTheOutcome) {
    // For outcomes 0 and 1 the type depends on what the step expected, so both values of
    // expectFailure are listed. Outcome 1 is a mismatch when failure was expected and a tv-failure
    // when it was not.
    const struct {
        int outcome;
        bool expectFailure;
        const char* type;
    } cases[] = {
        {0, false, "mismatch"},    // answered success, without the expected text
        {0, true, "mismatch"},     // answered success where failure was expected
        {1, true, "mismatch"},     // answered failure, not with the expected text
        {1, false, "tv-failure"},  // answered failure where success was expected
        {2, false, "protocol"},
        {3, false, "timeout"},
        {4, false, "line-lost"},
        {64, false, "usage"},
        {66, false, "input-missing"},
        {69, false, "port-unavailable"},
        {75, false, "database-unavailable"},
    };
    for (const auto& c : cases) {
        zz::pc::StepReport step;
        step.step.expectFailure = c.expectFailure;
        // The table holds plain numbers and casts them, so renumbering an Outcome makes this test
        // fail.
        step.result.outcome = static_cast<Outcome>(c.outcome);
        EXPECT_STREQ(zz::pc::FailureType(step), c.type) << c.outcome << " " << c.expectFailure;
    }
}

// A run without steps is no silent pass: its suite holds one error.
TEST(PcScript, JUnitOfARunWithoutStepsIsAnError) {
    // The steps stay empty on purpose: the writer has to add a test case of its own to carry the
    // error.
    zz::pc::RunReport report;
    report.name = "empty";
    char dir[] = "/tmp/zz-pc-junit-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/report.xml";
    std::string error;
    ASSERT_TRUE(zz::pc::WriteJUnit(report, "/dev/ttyUSB0", {}, path, &error)) << error;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(path.c_str()));
    unlink(path.c_str());
    rmdir(dir);
    pugi::xml_node root = doc.child("testsuites");
    // The counts at the root include that added case, 1 test and 1 error, so a tool that reads the
    // totals alone still sees the run as bad.
    EXPECT_EQ(root.attribute("tests").as_int(), 1);
    EXPECT_EQ(root.attribute("errors").as_int(), 1);
    pugi::xml_node suite = root.child("testsuite");
    EXPECT_EQ(suite.attribute("errors").as_int(), 1);
    EXPECT_STREQ(suite.child("testcase").child("error").attribute("message").value(),
                 "the sequence has no steps");
}

}  // namespace
