// What an adversarial line or a misbehaving TV does to a session: each row
// is one fault, scripted on a TV on the virtual clock, with the outcome the
// client must give for it.
#include <gtest/gtest.h>

#include "fake_line.h"
#include "pc_session.h"
#include "zz_oracle.h"

namespace {

using zz::oracle::AckFrame;
using zz::oracle::AnswerFrame;
using zz::oracle::Block;
using zz::oracle::RequestFrame;
using zz::pc::ConsoleMode;
using zz::pc::Outcome;
using zz::pc::Result;
using zz::pc::Session;
using zz::test::pc::Announced;
using zz::test::pc::ScriptedTv;

const std::string kStart = Block("\n*KS*\nKSTART\n%KS%\n");
const std::string kAt = "at+wtest=37,5\r";

// "\n~~ Received Cmd= \n" and the frame's bytes, as the TV reports a frame.
std::string Received(const std::string& frame) {
    std::string out = "\n~~ Received Cmd= \n";
    char byte[4];
    for (unsigned char c : frame) {
        snprintf(byte, sizeof byte, "%02X ", c);
        out += byte;
    }
    return out + "\n\n";
}

// What a console with ONLCR makes of `bytes`, split behind every CR it adds,
// the pieces `gapUs` apart.
std::vector<ScriptedTv::Piece> OnlcrPieces(const std::string& bytes, uint64_t gapUs) {
    std::vector<ScriptedTv::Piece> pieces;
    std::string piece;
    uint64_t at = 1000;
    for (char c : bytes) {
        if (c == '\n') {
            pieces.push_back({piece + '\r', at});
            piece.clear();
            at += gapUs;
        }
        piece += c;
    }
    pieces.push_back({piece, at});
    return pieces;
}

TEST(PcLineFaults, EachFaultGetsTheOutcomeThatNamesIt) {
    const std::string mMode = RequestFrame(0x03, 0x00, {0x00});  // EE 05 03 00 00 F8
    // Two bit errors that keep the check byte: command 0x02, value 0x01.
    const std::string changed = RequestFrame(0x02, 0x00, {0x01});
    const std::string answered = AckFrame() + AnswerFrame(1, "M mode enable");
    const zz::pc::KeyKind& hc2 = *zz::pc::FindKeyKind("hc2");
    struct Case {
        const char* name;
        std::string request;  // what the scripted TV answers
        std::vector<ScriptedTv::Piece> reply;
        std::function<Result(Session&)> call;
        Outcome outcome;
        const char* error;  // part of the reason; "" for success
        bool sent;          // the request left for the TV
    };
    const Case cases[] = {
        {"frame reported as received",
         mMode,
         {{Received(mMode) + answered, 2000}},
         [](Session& s) { return s.Factory(0x03, 0x00, {0x00}); },
         Outcome::kOk,
         "",
         true},
        {"frame changed by two bit errors, check byte still fits",
         mMode,
         {{Received(changed) + AckFrame() + AnswerFrame(1, "Channel preset done"), 2000}},
         [](Session& s) { return s.Factory(0x03, 0x00, {0x00}); },
         Outcome::kProtocol,
         "not the frame sent",
         true},
        {"loglevel 2 answered as 3",
         "loglevel 2\r",
         {{"Log level = 3\n~~ This command is belong to Log control\n", 2000}},
         [](Session& s) { return s.LogLevel(2); },
         Outcome::kProtocol,
         "Log level = 3",
         true},
        {"type the TV would wrap to 37",
         kAt,
         {},
         [](Session& s) { return s.At("4294967333,5"); },
         Outcome::kUsage,
         "TYPE",
         false},
        {"subtype the TV would wrap to 5",
         kAt,
         {},
         [](Session& s) { return s.At("37,4294967301"); },
         Outcome::kUsage,
         "SUBTYPE",
         false},
        {"kernel line inside an identity",
         "read hc2\r",
         {{"\rhc2r 7E11[   12.345678] usb 1-1: new device\r\n223344\nhc2s 0A0B0C0D0E\n", 2000}},
         [&](Session& s) { return s.Read(hc2); },
         Outcome::kProtocol,
         "identity line",
         true},
        {"KOK block with a flipped byte",
         kAt,
         {{Announced("37,5") + Block("\n*KS*\nKOL\n%KS%\n", 0xBF), 2000}},
         [](Session& s) { return s.At("37,5"); },
         Outcome::kProtocol,
         "checksum",
         true},
        {"KOK block with a dropped byte",
         kAt,
         {{Announced("37,5") + Block("\n*KS*\nKO\n%KS%\n", 0xBF), 2000}},
         [](Session& s) { return s.At("37,5"); },
         Outcome::kProtocol,
         "checksum",
         true},
        {"KOK block with a doubled byte",
         kAt,
         {{Announced("37,5") + Block("\n*KS*\nKOOK\n%KS%\n", 0xBF), 2000}},
         [](Session& s) { return s.At("37,5"); },
         Outcome::kProtocol,
         "checksum",
         true},
        {"kernel line between end marker and checksum line",
         kAt,
         {{Announced("37,5") + "\n\n*KS*\nKOK\n%KS%\n[    7.123456] mmc0: card removed\r\n0xbf\n", 2000}},
         [](Session& s) { return s.At("37,5"); },
         Outcome::kOk,
         "",
         true},
        {"TV restarting every second after announcing",
         kAt,
         {{Announced("37,5"), 2000},
          {kStart, 1000000},
          {kStart, 2000000},
          {kStart, 3000000},
          {kStart, 4000000},
          {kStart, 5000000}},
         [](Session& s) { return s.At("37,5"); },
         Outcome::kProtocol,
         "the TV restarted",
         true},
        {"CR and LF 80 ms apart around a frame's 0x0A", RequestFrame(0x01, 0x05, {0x05}),
         OnlcrPieces(AckFrame() + AnswerFrame(1, "USA OK") + "~~ done\n", 80000),
         [](Session& s) {
             s.SetConsoleMode(ConsoleMode::kCrLf);
             return s.Factory(0x01, 0x05, {0x05});
         },
         Outcome::kOk, "", true},
        {"line closes after the request",
         kAt,
         {},
         [](Session& s) { return s.At("37,5"); },
         Outcome::kLineLost,
         "line to the TV failed",
         true},
    };
    for (const Case& c : cases) {
        ScriptedTv tv;
        tv.replies[c.request] = c.reply;
        if (std::string(c.name) == "line closes after the request") tv.dropOn = kAt;
        Session session = tv.MakeSession();
        std::vector<std::string> lineStates;
        session.OnEvent([&](const zz::pc::Event& e) {
            if (e.kind == zz::pc::EventKind::kLineState) lineStates.push_back(e.text);
        });
        Result checked = session.CheckLine();
        ASSERT_EQ(checked.outcome, Outcome::kOk) << c.name;
        const uint64_t start = tv.line.NowUs();
        Result r = c.call(session);
        EXPECT_EQ(r.outcome, c.outcome) << c.name << ": " << r.error;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
        EXPECT_EQ(!tv.commands.empty(), c.sent) << c.name;
        // A broken answer is a protocol error at once, and a restarting TV
        // does not extend the command: never the whole answer wait.
        if (c.outcome == Outcome::kProtocol) {
            EXPECT_LT(tv.line.NowUs() - start, session.timing().answerUs) << c.name;
        }
        if (std::string(c.error) == "the TV restarted") {
            EXPECT_NE(std::find(lineStates.begin(), lineStates.end(), "the TV restarted"), lineStates.end());
        }
    }
}

TEST(PcLineFaults, ALineThatCannotBeWrittenIsLost) {
    ScriptedTv tv;
    tv.line.broken = true;
    Session session = tv.MakeSession();
    for (Result r : {session.CheckLine(), session.At("37,5"), session.Factory(0x03, 0x00, {0x00}),
                     session.LogLevel(3)}) {
        EXPECT_EQ(r.outcome, Outcome::kLineLost) << r.error;
    }
    // A line that works again (a stream given from outside) carries the next command.
    tv.line.broken = false;
    tv.replies[kAt] = {{Announced("37,5") + Block("\n*KS*\nKOK\n%KS%\n"), 2000}};
    Result again = session.At("37,5");
    EXPECT_EQ(again.outcome, Outcome::kOk) << again.error;
}

TEST(PcLineFaults, TheAnswerTextIsTheSameOnTheFirstAndEveryLaterCommand) {
    // The line check's probe leaves a begin marker pending in the TV's log
    // buffer, so the first block of a session carries it in front.
    ScriptedTv tv;
    Session session = tv.MakeSession();
    tv.replies[kAt] = {{Announced("37,5") + Block("\n*KS*\n\n*KS*\nKOK\n%KS%\n"), 2000}};
    Result first = session.At("37,5");
    tv.replies[kAt] = {{Announced("37,5") + Block("\n*KS*\nKOK\n%KS%\n"), 2000}};
    Result second = session.At("37,5");
    Result third = session.At("37,5");
    for (const Result& r : {first, second, third}) {
        EXPECT_EQ(r.outcome, Outcome::kOk) << r.error;
        EXPECT_EQ(r.answer, "KOK");
    }
}

}  // namespace
