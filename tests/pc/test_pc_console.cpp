// The client on a console that adds CR before every LF (the kernel's
// output defaults, OPOST and ONLCR): decoding, recognition in auto mode and
// whole commands over such a line.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fake_line.h"
#include "pc_console.h"
#include "pc_session.h"

namespace {

using zz::oracle::AckFrame;
using zz::oracle::AnswerFrame;
using zz::oracle::Block;
using zz::oracle::RequestFrame;
using zz::pc::ConsoleDecoder;
using zz::pc::ConsoleMode;
using zz::pc::Outcome;
using zz::pc::Result;
using zz::pc::Session;
using zz::test::pc::FakeLine;

// What a terminal with ONLCR makes of the bytes the TV writes.
std::string Onlcr(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Feeds the pieces one after the other, then lets the line go quiet.
std::string Decode(ConsoleDecoder* pDecoder, const std::vector<std::string>& pieces) {
    std::string out;
    for (const std::string& piece : pieces) pDecoder->Feed(piece.data(), piece.size(), &out);
    pDecoder->Flush(&out);
    return out;
}

const std::string kStartBlock = Block("\n*KS*\nKSTART\n%KS%\n");
const std::string kKernelLine = "[    0.025230] /cpus/cpu@0 missing clock-frequency property\r\n";

// A frame whose check byte is 0x0A: the text bytes sum to 0xF6.
const std::string kCheckLfText = "{{";
// A frame whose check byte is 0x0D: the text bytes sum to 0xF3.
const std::string kCheckCrText = "yz";
// "USA OK": its length byte is 0x0A.
const std::string kLengthLfText = "USA OK";

// What the TV writes, as test streams: every place a 0x0A (or a CR of the
// TV's own right before one) can stand.
struct Stream {
    const char* name;
    std::string bytes;
};
std::vector<Stream> TvStreams() {
    return {
        {"start block", kStartBlock},
        {"answer block with suite text", Block("\n*KS*\nvolume 30\nKOK\n%KS%\n")},
        {"frame whose length byte is 0x0A", AckFrame() + AnswerFrame(1, kLengthLfText)},
        {"frame whose check byte is 0x0A", AnswerFrame(1, kCheckLfText) + "~~ next\n"},
        {"frame whose text holds LF and CR LF", AnswerFrame(1, "a\nb\r\nc\r")},
        {"the TV's own CR before its LF", "echo\r\n~~ line\n"},
        {"CR at the very end", "~~ line\nlast\r"},
        {"key transfer", "~~ wirte HDCP2 Starting\n\x06\x06\x06KEY BIN File Size = 32 \n"},
    };
}

TEST(PcConsoleDecoder, CrLfConsoleGivesBackTheTvBytesAtEverySplit) {
    for (const Stream& s : TvStreams()) {
        // Preconditions of the table: the frames hold 0x0A where named.
        const std::string wire = Onlcr(s.bytes);
        for (size_t split = 0; split <= wire.size(); ++split) {
            ConsoleDecoder decoder(ConsoleMode::kCrLf);
            EXPECT_EQ(Decode(&decoder, {wire.substr(0, split), wire.substr(split)}), s.bytes)
                << s.name << ", split at " << split;
        }
        ConsoleDecoder byteWise(ConsoleMode::kCrLf);
        std::vector<std::string> bytes;
        for (char c : wire) bytes.push_back(std::string(1, c));
        EXPECT_EQ(Decode(&byteWise, bytes), s.bytes) << s.name << ", byte by byte";
    }
    EXPECT_EQ(static_cast<uint8_t>(AnswerFrame(1, kCheckLfText).back()), 0x0A);
    EXPECT_EQ(static_cast<uint8_t>(AnswerFrame(1, kLengthLfText)[2]), 0x0A);
    EXPECT_EQ(static_cast<uint8_t>(AnswerFrame(1, kCheckCrText).back()), 0x0D);
}

TEST(PcConsoleDecoder, RawConsolePassesEveryByte) {
    for (const Stream& s : TvStreams()) {
        const std::string wire = s.bytes + kKernelLine;
        ConsoleDecoder decoder(ConsoleMode::kRaw);
        EXPECT_EQ(Decode(&decoder, {wire}), wire) << s.name;
    }
}

TEST(PcConsoleDecoder, HeldCrWaitsForTheNextByteOrForQuiet) {
    ConsoleDecoder decoder(ConsoleMode::kCrLf);
    std::string out;
    decoder.Feed("ab\r", 3, &out);
    EXPECT_EQ(out, "ab");
    EXPECT_TRUE(decoder.Holding());
    decoder.Feed("\n", 1, &out);
    EXPECT_EQ(out, "ab\n");
    EXPECT_FALSE(decoder.Holding());
    decoder.Feed("\r", 1, &out);
    decoder.Flush(&out);
    EXPECT_EQ(out, "ab\n\r");
    decoder.Feed("\r", 1, &out);
    decoder.Discard();
    decoder.Feed("\n", 1, &out);
    EXPECT_EQ(out, "ab\n\r\n") << "a discarded CR is not given out later";
}

TEST(PcConsoleDecoder, AutoRecognisesTheConsoleFromTheTvsTextLines) {
    struct Case {
        const char* name;
        std::string wire;  // as received
        ConsoleMode found;
        const char* line;  // the line that showed it
    };
    const std::string rawEcho = "\r\n\n*KS*\nKOK\n%KS%\n0xbf\n";
    const Case cases[] = {
        {"kernel messages end in CR LF on every console", kKernelLine + kKernelLine + "Open IR",
         ConsoleMode::kAuto, ""},
        {"a TV diagnostic line with CR LF", kKernelLine + Onlcr("~~ [AT_CmdManager::Start] \n"),
         ConsoleMode::kCrLf, "~~ [AT_CmdManager::Start] "},
        {"the start block with CR LF", kKernelLine + Onlcr(kStartBlock), ConsoleMode::kCrLf, "*KS*"},
        {"a TV line with LF alone", kKernelLine + "~~ [AT_CmdManager::Start] \n", ConsoleMode::kRaw,
         "~~ [AT_CmdManager::Start] "},
        {"an echoed CR before the block's LF is not taken for an added CR", rawEcho, ConsoleMode::kRaw, ""},
        {"a partial first line proves nothing", "KS%\r\n", ConsoleMode::kAuto, ""},
        {"text that is not the TV's", kKernelLine + "KSTARTED\r\n0xBF\r\n0x1ff\r\n", ConsoleMode::kAuto, ""},
        {"a checksum line", kKernelLine + "0x5a\r\n", ConsoleMode::kCrLf, "0x5a"},
        {"the echo of a line check's probe, the TV's echoed CRs in front",
         Onlcr("\r\rInput command : at+wtest=100001\n"), ConsoleMode::kCrLf,
         "Input command : at+wtest=100001"},
        {"the same echo on a raw console", "\r\rInput command : at+wtest=100001\n", ConsoleMode::kRaw, ""},
        {"a diagnostic line first (its start before the first LF)",
         Onlcr("~~ 1 wirte MAC into tmp file.\nhc2r 7E\n"), ConsoleMode::kCrLf,
         "~~ 1 wirte MAC into tmp file."},
    };
    for (const Case& c : cases) {
        ConsoleDecoder decoder(ConsoleMode::kAuto);
        int told = 0;
        std::string toldLine;
        ConsoleMode toldMode = ConsoleMode::kAuto;
        decoder.OnFound([&](ConsoleMode mode, const std::string& line) {
            ++told;
            toldMode = mode;
            toldLine = line;
        });
        Decode(&decoder, {c.wire});
        EXPECT_EQ(decoder.Mode(), c.found) << c.name;
        EXPECT_EQ(told, c.found == ConsoleMode::kAuto ? 0 : 1) << c.name;
        EXPECT_EQ(toldMode, c.found) << c.name;
        if (c.found != ConsoleMode::kAuto && c.line[0] != '\0') {
            EXPECT_EQ(toldLine, c.line) << c.name;
        }
    }
}

TEST(PcConsoleDecoder, UndecidedAutoHoldsBackABoundedAmount) {
    // Kernel lines alone never decide; the line's noise is not kept forever.
    ConsoleDecoder decoder(ConsoleMode::kAuto);
    std::string out;
    size_t fed = 0;
    for (int i = 0; i < 40000; ++i) {
        decoder.Feed(kKernelLine.data(), kKernelLine.size(), &out);
        fed += kKernelLine.size();
    }
    EXPECT_EQ(decoder.Mode(), ConsoleMode::kAuto);
    EXPECT_GT(out.size(), 0u);
    EXPECT_LE(fed - out.size(), size_t(1) << 20);
    EXPECT_EQ(out, [&] {
        std::string all;
        while (all.size() < out.size()) all += kKernelLine;
        return all.substr(0, out.size());
    }()) << "what is let through is passed as it came";
}

TEST(PcConsoleDecoder, AnLfWithoutCrDisprovesCrLfLater) {
    // A kernel message that broke into a TV line on a raw console gives that
    // line a CR LF end; the next TV line, with LF alone, shows the truth.
    const std::string wire = "~~ [AT_Cmd[    1.2] kernel message\r\nManager::Start] \n~~ a\r\n";
    ConsoleDecoder decoder(ConsoleMode::kAuto);
    std::vector<ConsoleMode> told;
    decoder.OnFound([&](ConsoleMode mode, const std::string&) { told.push_back(mode); });
    std::string out = Decode(&decoder, {wire});
    EXPECT_EQ(told, (std::vector<ConsoleMode>{ConsoleMode::kCrLf, ConsoleMode::kRaw}));
    EXPECT_EQ(decoder.Mode(), ConsoleMode::kRaw);
    EXPECT_EQ(out.substr(out.size() - 6), "~~ a\r\n") << "bytes after the proof are taken as they come";

    ConsoleDecoder fixed(ConsoleMode::kCrLf);
    EXPECT_EQ(Decode(&fixed, {"~~ a\r\n~~ b\n~~ c\r\n"}), "~~ a\n~~ b\n~~ c\n") << "a given mode stays";
    EXPECT_EQ(fixed.Mode(), ConsoleMode::kCrLf);
}

TEST(PcConsoleDecoder, AutoDecodesExactlyBeforeAndAfterItDecides) {
    // The kernel's CR LF lines and the frames arrive before the TV's first
    // text line decides; nothing received before that is changed wrongly.
    for (const Stream& s : TvStreams()) {
        for (bool crlf : {true, false}) {
            const std::string tv = s.bytes + "~~ [AT_CmdManager::Start] \n" + kStartBlock;
            const std::string wire = kKernelLine + (crlf ? Onlcr(tv) : tv);
            const std::string kernel =
                crlf ? "[    0.025230] /cpus/cpu@0 missing clock-frequency property\n" : kKernelLine;
            for (size_t split = 0; split <= wire.size(); split += 7) {
                ConsoleDecoder decoder(ConsoleMode::kAuto);
                EXPECT_EQ(Decode(&decoder, {wire.substr(0, split), wire.substr(split)}), kernel + tv)
                    << s.name << (crlf ? " (crlf)" : " (raw)") << ", split at " << split;
                EXPECT_EQ(decoder.Mode(), crlf ? ConsoleMode::kCrLf : ConsoleMode::kRaw) << s.name;
            }
        }
    }
}

// A TV on a console with ONLCR (or without): the client's line checks and
// each scripted request get their replies through it, split at every CR
// with `crGapUs` between the pieces (0: in one piece).
struct CrLfTv {
    FakeLine line;
    std::map<std::string, std::string> replies;
    CrLfTv(bool onlcr, uint64_t crGapUs = 0) {
        line.onWrite = [this, onlcr, crGapUs](const std::string& bytes) {
            FakeLine echo;
            std::string reply;
            if (zz::test::pc::AnswerLineCheck(&echo, bytes, 0)) {
                uint8_t buffer[256];
                for (long n; (n = echo.Read(buffer, sizeof buffer, 0)) > 0;)
                    reply.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
            } else {
                auto it = replies.find(bytes);
                if (it == replies.end()) return;
                reply = it->second;
            }
            const std::string wire = onlcr ? Onlcr(reply) : reply;
            uint64_t at = 1000;
            size_t start = 0;
            for (size_t cr = wire.find('\r'); crGapUs != 0 && cr != std::string::npos;
                 cr = wire.find('\r', cr + 1)) {
                line.Send(wire.substr(start, cr + 1 - start), at);
                start = cr + 1;
                at += crGapUs;
            }
            line.Send(wire.substr(start), at);
        };
    }
};

TEST(PcConsoleSession, CommandsOverAConsoleThatAddsCr) {
    const std::string diag = "~~ [AA 3]\n~~ CheckSum Correct. \n";
    const std::string kok = zz::test::pc::Announced("37,5") + Block("\n*KS*\nKOK\n%KS%\n");
    struct Case {
        const char* name;
        ConsoleMode mode;
        bool onlcr;
        Outcome at, usa, check;
    };
    const Case cases[] = {
        {"auto on a CR LF console", ConsoleMode::kAuto, true, Outcome::kOk, Outcome::kOk, Outcome::kOk},
        {"crlf on a CR LF console", ConsoleMode::kCrLf, true, Outcome::kOk, Outcome::kOk, Outcome::kOk},
        {"auto on a raw console", ConsoleMode::kAuto, false, Outcome::kOk, Outcome::kOk, Outcome::kOk},
        // Taking CR LF for the TV's own bytes: the block's checksum line is
        // not found and the frames arrive a byte longer.
        {"raw on a CR LF console", ConsoleMode::kRaw, true, Outcome::kTimeout, Outcome::kTimeout,
         Outcome::kProtocol},
    };
    for (const Case& c : cases) {
        CrLfTv tv(c.onlcr);
        tv.replies["at+wtest=37,5\r"] = kok;
        tv.replies[RequestFrame(0x01, 0x05, {0x05})] =
            diag + AckFrame() + AnswerFrame(1, kLengthLfText) + "~~ done\n";
        tv.replies[RequestFrame(0x25, 0x01, {0x7F})] =
            diag + AckFrame() + AnswerFrame(1, kCheckLfText) + "~~ done\n";
        // Check byte 0x0D and nothing behind it: the CR is the TV's own.
        tv.replies[RequestFrame(0x24, 0x01, {0x00})] = diag + AckFrame() + AnswerFrame(1, kCheckCrText);
        zz::pc::Timing timing;
        timing.answerUs = 2000000;
        Session session(&tv.line, timing);
        session.SetConsoleMode(c.mode);

        Result at = session.At("37,5");
        EXPECT_EQ(at.outcome, c.at) << c.name << ": " << at.error;
        if (c.at == Outcome::kOk) {
            EXPECT_EQ(at.answer, "KOK") << c.name;
        }
        Result usa = session.Factory(0x01, 0x05, {0x05});
        EXPECT_EQ(usa.outcome, c.usa) << c.name << ": " << usa.error;
        if (c.usa == Outcome::kOk) {
            EXPECT_EQ(usa.answer, kLengthLfText) << c.name;
        }
        Result check = session.Factory(0x25, 0x01, {0x7F});
        EXPECT_EQ(check.outcome, c.check) << c.name << ": " << check.error;
        if (c.check == Outcome::kOk) {
            EXPECT_EQ(check.answer, kCheckLfText) << c.name;
        }
        uint64_t start = tv.line.NowUs();
        Result last = session.Factory(0x24, 0x01, {0x00});
        EXPECT_EQ(last.outcome, Outcome::kOk) << c.name << ": " << last.error;
        EXPECT_EQ(last.answer, kCheckCrText) << c.name;
        EXPECT_LT(tv.line.NowUs() - start, timing.answerUs / 4)
            << c.name << ": a held CR waited for the time-out";
    }
}

TEST(PcConsoleSession, AHeldCrWaitsForTheByteBehindItHoweverLate) {
    // Network jitter puts 80 ms between a CR and the LF of an added CR LF,
    // at any baud rate: the LF still decides the CR. Frames whose length or
    // check byte is 0x0A come through whole.
    for (uint64_t gapUs : {80000u, 150000u}) {
        for (unsigned baud : {300u, 115200u}) {
            CrLfTv tv(true, gapUs);
            tv.replies["at+wtest=37,5\r"] = zz::test::pc::Announced("37,5") + Block("\n*KS*\nKOK\n%KS%\n");
            tv.replies[RequestFrame(0x01, 0x05, {0x05})] =
                AckFrame() + AnswerFrame(1, kLengthLfText) + "~~ done\n";
            tv.replies[RequestFrame(0x25, 0x01, {0x7F})] =
                AckFrame() + AnswerFrame(1, kCheckLfText) + "~~ done\n";
            zz::pc::Timing timing;
            timing.baud = baud;
            Session session(&tv.line, timing);
            session.SetConsoleMode(ConsoleMode::kCrLf);
            Result at = session.At("37,5");
            EXPECT_EQ(at.outcome, Outcome::kOk) << gapUs << " us at " << baud << ": " << at.error;
            EXPECT_EQ(at.answer, "KOK");
            Result usa = session.Factory(0x01, 0x05, {0x05});
            EXPECT_EQ(usa.outcome, Outcome::kOk) << gapUs << " us at " << baud << ": " << usa.error;
            EXPECT_EQ(usa.answer, kLengthLfText);
            Result check = session.Factory(0x25, 0x01, {0x7F});
            EXPECT_EQ(check.outcome, Outcome::kOk) << gapUs << " us at " << baud << ": " << check.error;
            EXPECT_EQ(check.answer, kCheckLfText);
        }
    }
}

TEST(PcConsoleMode, Names) {
    for (ConsoleMode mode : {ConsoleMode::kRaw, ConsoleMode::kCrLf, ConsoleMode::kAuto}) {
        ConsoleMode parsed = mode == ConsoleMode::kRaw ? ConsoleMode::kAuto : ConsoleMode::kRaw;
        EXPECT_TRUE(zz::pc::ParseConsoleMode(zz::pc::ConsoleModeName(mode), &parsed));
        EXPECT_EQ(parsed, mode);
    }
    ConsoleMode untouched = ConsoleMode::kCrLf;
    EXPECT_FALSE(zz::pc::ParseConsoleMode("CRLF", &untouched));
    EXPECT_EQ(untouched, ConsoleMode::kCrLf);
}

}  // namespace

// ANSI control sequences (ESC [ parameters, intermediates, a final byte) are
// the terminal's, not the TV's text: they go out of the text wherever they
// stand, at every split of the stream, in every console mode; the bytes of
// an answer frame pass untouched, as does an ESC that starts no such
// sequence or one that a byte outside the sequence's forms breaks.
TEST(PcConsoleDecoder, AnsiSequencesLeaveTheTextButNotAFrame) {
    const std::string frame = AnswerFrame(1, "\x1b[m\x1b[0;35mRDRV");
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
        size_t removed;
    };
    const Case cases[] = {
        {"reset leading the next line", "[Fn] trace\n\x1b[mLog level = 2\n", "[Fn] trace\nLog level = 2\n",
         1},
        {"colour around a trace", "\x1b[0;35m[Fn] trace\x1b[m\n", "[Fn] trace\n", 2},
        {"in the middle of a line", "hc2r \x1b[1m7E\x1b[22m11\n", "hc2r 7E11\n", 2},
        {"parameters and intermediates", "a\x1b[?25hb\x1b[1 qc\n", "abc\n", 2},
        {"an answer frame holding ESC [", frame + "\x1b[mKOK\n", frame + "KOK\n", 1},
        {"an ESC that starts no sequence",
         "a\x1b"
         "7b\x1b"
         "\n",
         "a\x1b"
         "7b\x1b"
         "\n",
         0},
        {"a sequence broken by a line end", "a\x1b[12\nb\n", "a\x1b[12\nb\n", 0},
        // A sequence still arriving is held until its end, however late.
        {"cut short at the end", "a\x1b[0;3", "a", 0},
    };
    for (ConsoleMode mode : {ConsoleMode::kRaw, ConsoleMode::kCrLf, ConsoleMode::kAuto}) {
        for (const Case& c : cases) {
            const bool crlf = mode == ConsoleMode::kCrLf;
            const std::string sent = crlf ? Onlcr(c.bytes) : c.bytes;
            for (size_t split = 0; split <= sent.size(); ++split) {
                ConsoleDecoder decoder(mode);
                std::string out = Decode(&decoder, {sent.substr(0, split), sent.substr(split)});
                EXPECT_EQ(out, c.text) << ConsoleModeName(mode) << " " << c.name << " split " << split;
                EXPECT_EQ(decoder.TakeRemoved().size(), c.removed) << c.name << " split " << split;
            }
        }
    }
}

// The factory-mode suite's trace lines end with the colour reset after
// their LF: the TV's next line starts with it. Every reader behind it (log
// control, set_mac's block, the key reader) still finds its answer.
TEST(PcConsoleSession, AColourResetBeforeTheTvsNextLine) {
    FakeLine line;
    const std::string reset = "\x1b[m";
    line.onWrite = [&](const std::string& bytes) {
        if (bytes.size() > 1000) return;
        if (bytes.compare(0, 9, "at+wtest=") == 0 && bytes.find(',') == std::string::npos) {
            line.Send(reset + "Input command : " + bytes.substr(0, bytes.size() - 1) + "\n", 1000);
        } else if (bytes == "loglevel 2\r") {
            line.Send(reset + "Log level = 2\n" + reset + zz::pc::text::kLogControlTaken + "\n", 1000);
        } else if (bytes == "read hc2\r") {
            line.Send(reset + "hc2r 7E11223344\n" + reset + "hc2s 5A5A000001\n", 1000);
        }
    };
    Session session(&line);
    std::vector<std::string> notes;
    session.OnEvent(zz::test::pc::RenderInto(nullptr, &notes));
    Result level = session.LogLevel(2);
    EXPECT_EQ(level.outcome, Outcome::kOk) << level.error;
    EXPECT_EQ(level.answer, "Log level = 2");
    Result read = session.Read(*zz::pc::FindKeyKind("hc2"));
    EXPECT_EQ(read.outcome, Outcome::kOk) << read.error;
    EXPECT_EQ(read.answer, "hc2r 7E11223344\nhc2s 5A5A000001");
    bool said = false;
    for (const std::string& note : notes)
        said = said || note.find("ANSI control sequence") != std::string::npos;
    EXPECT_TRUE(said) << "-v does not say what was taken out";
}
