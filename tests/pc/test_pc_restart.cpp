// A start block at any moment of a session: during a command, in a line
// check, in stale input, during a read or a read-back. Each ends the command
// as "the TV restarted", a reason of its own, whatever else the TV sent.
#include <gtest/gtest.h>

#include "fake_line.h"
#include "pc_script.h"
#include "pc_session.h"
#include "zz_oracle.h"

namespace {

using zz::oracle::Block;
using zz::pc::Event;
using zz::pc::EventKind;
using zz::pc::Outcome;
using zz::pc::Reason;
using zz::pc::Result;
using zz::pc::Session;
using zz::test::pc::Announced;
using zz::test::pc::AnswerLineCheck;
using zz::test::pc::FakeLine;

const std::string kKok = Block("\n*KS*\nKOK\n%KS%\n", 0xBF);
const std::string kStart = Block("\n*KS*\nKSTART\n%KS%\n", 0xB3);
const std::string kAt = "at+wtest=37,5\r";
const std::string kAnswer = Announced("37,5") + kKok;

// A TV that answers "at 37,5" and the line check, and does what `on` says
// for a write (return true when it answered the write itself).
struct RestartingTv {
    FakeLine line;
    std::function<bool(const std::string&)> on;
    RestartingTv() {
        line.onWrite = [this](const std::string& bytes) {
            if (on && on(bytes)) return;
            if (AnswerLineCheck(&line, bytes)) return;
            if (bytes == kAt) line.Send(kAnswer, 2000);
        };
    }
    static bool IsProbe(const std::string& bytes) {
        return bytes.compare(0, 9, "at+wtest=") == 0 && bytes.find(',') == std::string::npos;
    }
};

bool SawRestartEvent(const std::vector<Event>& events) {
    for (const Event& event : events) {
        if (event.kind == EventKind::kLineState && event.reason == Reason::kTvRestarted) return true;
    }
    return false;
}

TEST(PcSessionRestart, AStartBlockAtAnyMomentEndsTheCommandAsRestarted) {
    const zz::pc::KeyKind& hc2 = *zz::pc::FindKeyKind("hc2");
    const zz::pc::KeyKind& mac = *zz::pc::FindKeyKind("mac");
    const size_t half = kStart.find("KSTART");
    struct Case {
        const char* name;
        // Arranges the TV's start block once the session's first command
        // passed; returns the command that must end as restarted.
        std::function<Result(RestartingTv*, Session*)> run;
    };
    const Case cases[] = {
        {"during the command",
         [](RestartingTv* pTv, Session* pSession) {
             pTv->on = [pTv](const std::string& bytes) {
                 if (bytes != kAt) return false;
                 pTv->line.Send(kStart, 1000);
                 pTv->line.Send(kAnswer, 500000);
                 return true;
             };
             return pSession->At("37,5");
         }},
        {"behind the command's answer",
         [](RestartingTv* pTv, Session* pSession) {
             pTv->on = [pTv](const std::string& bytes) {
                 if (bytes != kAt) return false;
                 pTv->line.Send(kAnswer + kStart, 1000);
                 return true;
             };
             return pSession->At("37,5");
         }},
        {"in the line check's probe, after a read that prints nothing",
         [&mac](RestartingTv* pTv, Session* pSession) {
             EXPECT_EQ(pSession->Read(mac).outcome, Outcome::kOk);
             pTv->on = [pTv](const std::string& bytes) {
                 if (!RestartingTv::IsProbe(bytes)) return false;
                 pTv->line.Send(kStart + "Input command : " + bytes.substr(0, bytes.size() - 1) + "\n", 1000);
                 return true;
             };
             return pSession->At("37,5");
         }},
        {"behind the line check's filler",
         [&mac](RestartingTv* pTv, Session* pSession) {
             EXPECT_EQ(pSession->Read(mac).outcome, Outcome::kOk);
             pTv->on = [pTv](const std::string& bytes) {
                 if (bytes.size() > 1000) pTv->line.Send(kStart, 1000);
                 return false;
             };
             return pSession->At("37,5");
         }},
        {"in stale input between two commands",
         [](RestartingTv* pTv, Session* pSession) {
             pTv->line.Send(kStart);
             return pSession->At("37,5");
         }},
        {"during a read, in two pieces",
         [&hc2, half](RestartingTv* pTv, Session* pSession) {
             pTv->on = [pTv, half](const std::string& bytes) {
                 if (bytes != "read hc2\r") return false;
                 pTv->line.Send(kStart.substr(0, half), 1000);
                 pTv->line.Send(kStart.substr(half), 200000);
                 return true;
             };
             return pSession->Read(hc2);
         }},
        {"during a removal's read-back, in two pieces",
         [&hc2, half](RestartingTv* pTv, Session* pSession) {
             pTv->on = [pTv, half](const std::string& bytes) {
                 if (bytes == "delete hc2\r") {
                     pTv->line.Send("OK:0000\n", 1000);
                     return true;
                 }
                 if (bytes != "read hc2\r") return false;
                 pTv->line.Send(kStart.substr(0, half), 1000);
                 pTv->line.Send(kStart.substr(half), 200000);
                 return true;
             };
             return pSession->Delete(hc2);
         }},
    };
    for (const Case& c : cases) {
        RestartingTv tv;
        Session session(&tv.line);
        std::vector<Event> events;
        session.OnEvent([&](const Event& event) { events.push_back(event); });
        ASSERT_EQ(session.At("37,5").outcome, Outcome::kOk) << c.name;
        Result r = c.run(&tv, &session);
        EXPECT_EQ(r.outcome, Outcome::kProtocol) << c.name << ": " << r.error;
        EXPECT_EQ(r.reason, Reason::kTvRestarted) << c.name << ": " << r.error;
        EXPECT_NE(r.error.find("the TV restarted"), std::string::npos) << c.name << ": " << r.error;
        EXPECT_TRUE(SawRestartEvent(events)) << c.name;
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().kind, EventKind::kVerdict) << c.name;
        EXPECT_EQ(events.back().reason, Reason::kTvRestarted) << c.name;
        // The session carries on with the TV that is there now.
        tv.on = nullptr;
        Result next = session.At("37,5");
        EXPECT_EQ(next.outcome, Outcome::kOk) << c.name << ": " << next.error;
        EXPECT_EQ(next.reason, Reason::kNone) << c.name;
    }
}

// The start block of a TV that started before the session's first command
// is no restart, and one a wait for the start asks for is its answer.
TEST(PcSessionRestart, AnAwaitedOrEarlierStartIsNoRestart) {
    {
        RestartingTv tv;
        tv.line.Send("[ 1.0] booting\n" + kStart);
        Session session(&tv.line);
        Result r = session.At("37,5");
        EXPECT_EQ(r.outcome, Outcome::kOk) << r.error;
    }
    for (bool earlier : {false, true}) {
        RestartingTv tv;
        Session session(&tv.line);
        ASSERT_EQ(session.At("37,5").outcome, Outcome::kOk);
        if (earlier) tv.line.Send(kStart);
        if (!earlier) tv.line.Send(kStart, 300000);
        Result r = session.WaitStart();
        EXPECT_EQ(r.outcome, Outcome::kOk) << earlier << ": " << r.error;
        EXPECT_EQ(r.answer, "KSTART");
        // The start it waited for is not reported again by the next command.
        EXPECT_EQ(session.At("37,5").outcome, Outcome::kOk) << earlier;
    }
    {
        // A start block whose checksum line is wrong is no good start.
        RestartingTv tv;
        Session session(&tv.line);
        tv.line.Send(Block("\n*KS*\nKSTART\n%KS%\n", 0xB4));
        EXPECT_EQ(session.WaitStart().outcome, Outcome::kProtocol);
    }
}

// A restart ends the TV's run at the step it came in, even with keep-going:
// the steps behind it would run on another TV.
TEST(PcSessionRestart, ARestartEndsTheRunWhateverKeepGoingSays) {
    std::vector<zz::pc::Step> steps;
    std::string error;
    ASSERT_TRUE(zz::pc::ParseScript("at 37,5\nread mac\nat 37,5\nat 37,5\n", &steps, &error)) << error;
    for (bool keepGoing : {false, true}) {
        RestartingTv tv;
        int ats = 0;
        tv.on = [&](const std::string& bytes) {
            if (bytes == "read mac\r") tv.line.Send(kStart, 1000);
            if (bytes == kAt) ++ats;
            return false;
        };
        Session session(&tv.line);
        std::vector<zz::pc::StepReport> seen;
        zz::pc::RunReport report =
            zz::pc::RunScript(&session, steps, "line", ".", keepGoing, nullptr,
                              [&](const zz::pc::StepReport& step) { seen.push_back(step); });
        EXPECT_EQ(report.RunOutcome(), Outcome::kProtocol) << keepGoing;
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_TRUE(seen[0].passed && seen[1].passed);
        EXPECT_FALSE(seen[2].passed);
        EXPECT_EQ(seen[2].result.reason, Reason::kTvRestarted);
        EXPECT_TRUE(seen[3].skipped) << keepGoing;
        EXPECT_EQ(seen[3].reason, "the TV restarted") << keepGoing;
        EXPECT_EQ(ats, 1) << "a step ran on the next TV";
    }
}

}  // namespace
