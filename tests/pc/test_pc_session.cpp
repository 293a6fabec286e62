// The client's conversations against a scripted TV on a virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "fake_line.h"
#include "pc_identity.h"
#include "pc_key_chunks.h"
#include "pc_session.h"
#include "zz_oracle.h"

namespace {

using zz::oracle::AnswerFrame;
using zz::oracle::Block;
using zz::oracle::RequestFrame;
using zz::pc::Outcome;
using zz::pc::Printable;
using zz::pc::Result;
using zz::pc::Session;
using zz::test::pc::Announced;
using zz::test::pc::AnswerLineCheck;
using zz::test::pc::FakeLine;
using zz::test::pc::ProgressInto;
using zz::test::pc::RenderInto;
using zz::test::pc::ScriptedTv;

const std::string kAck = zz::oracle::AckFrame();
const std::string kKok = Block("\n*KS*\nKOK\n%KS%\n", 0xBF);
const std::string kKer = Block("\n*KS*\nKER\n%KS%\n", 0xBC);
const std::string kDiagnostics = Announced("37,5") + "======== FLUSH COMMAND 37 RESULT 1 ======== \n";

TEST(PcSessionAt, AnswerBlockDecidesTheOutcome) {
    struct Case {
        const char* name;
        std::vector<ScriptedTv::Piece> reply;
        Outcome outcome;
        std::string answer;
    };
    const Case cases[] = {
        {"KOK among diagnostics", {{kDiagnostics + kKok, 20000}}, Outcome::kOk, "KOK"},
        {"KER", {{kDiagnostics + kKer, 20000}}, Outcome::kFailed, "KER"},
        {"suite text",
         {{Announced("37,5") + Block("\n*KS*\nvolume 30\nKOK\n%KS%\n", 0xDA), 1000}},
         Outcome::kOk,
         "volume 30\nKOK"},
        {"tampered checksum line",
         {{kDiagnostics + Block("\n*KS*\nKOK\n%KS%\n", 0xBE), 1000}},
         Outcome::kProtocol,
         ""},
        {"no answer", {}, Outcome::kTimeout, ""},
        {"echo of another line", {{Announced("37,55") + kKok, 1000}}, Outcome::kTimeout, ""},
        // Whether the command ran before the restart cannot be known.
        {"start marker first: the TV restarted",
         {{Block("\n*KS*\nKSTART\n%KS%\n", 0xB3), 1000}, {kDiagnostics + kKok, 500000}},
         Outcome::kProtocol,
         ""},
        {"block arriving in pieces",
         {{kDiagnostics + kKok.substr(0, 9), 1000}, {kKok.substr(9), 30000}},
         Outcome::kOk,
         "KOK"},
        // An earlier command's answer that comes late is never this one's.
        {"late block of an earlier command first",
         {{Announced("17,3") + kKer, 1000}, {kDiagnostics + kKok, 30000}},
         Outcome::kOk,
         "KOK"},
        {"only the late block of an earlier command",
         {{Announced("17,3") + kKer, 1000}},
         Outcome::kTimeout,
         ""},
        {"block without announcement", {{kKok, 1000}}, Outcome::kTimeout, ""},
    };
    for (const Case& c : cases) {
        ScriptedTv tv;
        tv.replies["at+wtest=37,5\r"] = c.reply;
        Session session = tv.MakeSession();
        ASSERT_EQ(session.CheckLine().outcome, Outcome::kOk) << c.name;
        uint64_t start = tv.line.NowUs();
        Result r = session.At("37,5");
        EXPECT_EQ(r.outcome, c.outcome) << c.name << ": " << r.error;
        EXPECT_EQ(r.answer, c.answer) << c.name;
        EXPECT_EQ(tv.commands, "at+wtest=37,5\r") << c.name;
        if (c.outcome == Outcome::kTimeout) {
            EXPECT_EQ(tv.line.NowUs() - start, session.timing().answerUs) << c.name;
        }
        EXPECT_EQ(tv.Noted("late answer of at+wtest=17,3: KER"),
                  std::string(c.name).find("late") != std::string::npos)
            << c.name;
    }
}

TEST(PcSessionAt, MalformedCommandsAreNotSent) {
    struct Case {
        const char* fields;
        bool valid;
    };
    const Case cases[] = {
        {"37,5", true},
        {"-1,2", true},
        {"20,3,100,2", true},
        {"37", false},
        {"x,5", false},
        {"20,3,5,-1", false},
        {"20,3,,5", false},
        {"20,3, 5", false},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19", false},  // 17 parameters
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18", true},      // 16 parameters
        // The TV keeps type and subtype in 32 bits and parameters in 64.
        {"2147483647,-2147483648", true},
        {"2147483648,5", false},
        {"37,-2147483649", false},
        {"37,5,9223372036854775807", true},
        {"37,5,9223372036854775808", false},
        {"37,5,000000000000000000000000001", true},
    };
    for (const Case& c : cases) {
        ScriptedTv tv;
        Session session = tv.MakeSession();
        Result r = session.At(c.fields);
        if (c.valid) {
            EXPECT_EQ(r.outcome, Outcome::kTimeout) << c.fields;  // sent; the scripted TV keeps quiet
            EXPECT_EQ(tv.commands, std::string("at+wtest=") + c.fields + "\r");
        } else {
            EXPECT_EQ(r.outcome, Outcome::kUsage) << c.fields;
            EXPECT_TRUE(tv.line.written.empty()) << c.fields;
        }
        // A missing subtype is told apart: the sequence and Python each name their own form for it.
        std::string error;
        const zz::pc::AtFields fault = zz::pc::CheckAtFields(c.fields, &error);
        EXPECT_EQ(fault == zz::pc::AtFields::kValid, c.valid) << c.fields << ": " << error;
        EXPECT_EQ(fault == zz::pc::AtFields::kNoSubtype, std::string(c.fields) == "37") << c.fields;
    }
}

// A MAC address is six pairs of hexadecimal digits separated by ':';
// anything else is refused before a byte is sent.
TEST(PcSessionMac, OnlyAMacAddressIsSent) {
    const struct {
        std::string mac;
        bool valid;
    } kCases[] = {
        {"00:1A:2B:00:00:00", true},
        {"ff:ee:dd:cc:bb:aa", true},
        {"00:1A:2B:00:00:0G", false},
        {"00:1A:2B:00:00", false},
        {"00:1A:2B:00:00:00:11", false},
        {"not-a-mac", false},
        {"00-1A-2B-00-00-00", false},
        {"001A2B000000", false},
        {"00:1A:2B:00:00:0", false},
        {"0:01A:2B:00:00:00", false},
        {"00:1A:2B:00:00:00 ", false},
        {" 00:1A:2B:00:00:00", false},
        {"00:1A:2B:00:00:\n0", false},
        {"", false},
        {std::string("00:1A:2B:00:00:0\0", 17), false},
    };
    for (const auto& c : kCases) {
        ScriptedTv tv;
        Session session = tv.MakeSession();
        Result r = session.SetMac(c.mac);
        if (c.valid) {
            EXPECT_EQ(tv.commands, "set_mac " + c.mac + "\r") << Printable(c.mac);
        } else {
            EXPECT_EQ(r.outcome, Outcome::kUsage) << Printable(c.mac);
            EXPECT_NE(r.error.find("not a MAC address"), std::string::npos) << r.error;
            EXPECT_TRUE(tv.line.written.empty()) << Printable(c.mac);
        }
        std::string error;
        EXPECT_EQ(zz::pc::ValidMacText(c.mac, &error), c.valid) << Printable(c.mac);
    }
}

TEST(PcSessionFactory, AcknowledgeThenAnswers) {
    struct Case {
        const char* name;
        uint8_t cmd, idx;
        std::vector<uint8_t> values;
        std::vector<ScriptedTv::Piece> reply;
        Outcome outcome;
        std::string answer;
    };
    const std::string diag = "~~ [AA 3]\n~~ CheckSum Correct. \n";
    const Case cases[] = {
        {"M mode",
         0x03,
         0x00,
         {0x00},
         {{diag + kAck, 2000}, {"M Mode\n" + AnswerFrame(1, "M mode enable"), 3000}},
         Outcome::kOk,
         "M mode enable"},
        {"failed action",
         0x03,
         0x02,
         {0x00},
         {{kAck, 2000}, {AnswerFrame(0, "Clone Copy NG"), 3000}},
         Outcome::kFailed,
         "Clone Copy NG"},
        {"corrupt answer",
         0x01,
         0x06,
         {0x03},
         {{kAck, 2000}, {AnswerFrame(1, "Walmart OK").substr(0, 14) + "X", 3000}},
         Outcome::kProtocol,
         ""},
        {"missing acknowledge",
         0x03,
         0x00,
         {0x00},
         {{diag + "~~ CheckSum Fail. \n", 2000}},
         Outcome::kTimeout,
         ""},
        // An answer frame ahead of the acknowledge answers an earlier frame.
        {"late answer and no acknowledge",
         0x03,
         0x00,
         {0x00},
         {{AnswerFrame(1, "M mode enable"), 2000}},
         Outcome::kTimeout,
         ""},
        {"late answer of an earlier frame ahead of the acknowledge",
         0x03,
         0x00,
         {0x00},
         {{AnswerFrame(1, "USA OK"), 1000}, {kAck + AnswerFrame(1, "M mode enable"), 3000}},
         Outcome::kOk,
         "M mode enable"},
        {"acknowledge only", 0x03, 0x00, {0x00}, {{kAck, 2000}}, Outcome::kTimeout, ""},
        {"no answer by design", 0x02, 0x00, {0x00}, {{kAck, 2000}}, Outcome::kOk, ""},
        {"silent failure", 0x28, 0x01, {0x00}, {{kAck, 2000}}, Outcome::kFailed, ""},
        {"silent success",
         0x28,
         0x01,
         {0x00},
         {{kAck, 2000}, {AnswerFrame(1, "Internal Pattern White"), 9000}},
         Outcome::kOk,
         "Internal Pattern White"},
        {"three ADC answers a second apart",
         0x40,
         0x00,
         {0x00},
         {{kAck, 2000},
          {AnswerFrame(1, "ADC COMP data : "), 9000},
          {AnswerFrame(1, "ADC RGB data : "), 1009000},
          {AnswerFrame(1, "ADC PAL data : ADC NTSC data : "), 2009000}},
         Outcome::kOk,
         "ADC COMP data : \nADC RGB data : \nADC PAL data : ADC NTSC data : "},
        {"access points until quiet",
         0x12,
         0x06,
         {0x00},
         {{kAck, 2000}, {AnswerFrame(1, "AP-1, "), 10000000}, {AnswerFrame(1, "AP-5, "), 11000000}},
         Outcome::kOk,
         "AP-1, \nAP-5, "},
        {"no access point", 0x12, 0x06, {0x00}, {{kAck, 2000}}, Outcome::kOk, ""},
    };
    for (const Case& c : cases) {
        ScriptedTv tv;
        tv.replies[RequestFrame(c.cmd, c.idx, std::vector<int>(c.values.begin(), c.values.end()))] = c.reply;
        Session session = tv.MakeSession();
        ASSERT_EQ(session.CheckLine().outcome, Outcome::kOk) << c.name;
        uint64_t start = tv.line.NowUs();
        Result r = session.Factory(c.cmd, c.idx, c.values);
        EXPECT_EQ(r.outcome, c.outcome) << c.name << ": " << r.error;
        EXPECT_EQ(r.answer, c.answer) << c.name;
        EXPECT_EQ(tv.commands, RequestFrame(c.cmd, c.idx, std::vector<int>(c.values.begin(), c.values.end())))
            << c.name;
        EXPECT_EQ(tv.Noted("late answer frame"), std::string(c.name).find("late") != std::string::npos)
            << c.name;
        if (std::string(c.name) == "missing acknowledge") {
            EXPECT_EQ(tv.line.NowUs() - start, session.timing().ackUs);
            EXPECT_NE(r.error.find("no acknowledge"), std::string::npos);
        }
    }
}

TEST(PcSessionFactory, TranscriptShowsRequestAndDecodedAnswer) {
    ScriptedTv tv;
    tv.replies[RequestFrame(0x03, 0x00, {0x00})] = {{kAck + AnswerFrame(1, "M mode enable"), 1000}};
    Session session = tv.MakeSession();
    ASSERT_EQ(session.Factory(0x03, 0x00, {0x00}).outcome, Outcome::kOk);
    EXPECT_TRUE(tv.Said("> EE 05 03 00 00 F8"));
    EXPECT_TRUE(tv.Said("< FF 02 04 FB FF"));
    EXPECT_TRUE(tv.Said("< FF 01 11 EE 4D 20 6D 6F 64 65 20 65 6E 61 62 6C 65 67"));
    EXPECT_TRUE(tv.Said("status 1 (done): M mode enable"));
}

TEST(PcSessionFactory, LongAnswerSplitOverFramesIsJoined) {
    std::string text(300, 'v');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    ScriptedTv tv;
    tv.replies[RequestFrame(0x80, 0x00, {0x00})] = {{kAck, 1000},
                                                    {AnswerFrame(1, text.substr(0, zz::pc::kMaxFrameText)) +
                                                         AnswerFrame(1, text.substr(zz::pc::kMaxFrameText)),
                                                     5000}};
    for (int i = 1; i < 5; ++i)
        tv.replies[RequestFrame(0x80, 0x00, {0x00})].push_back({AnswerFrame(1, ""), 5000 + i * 1000000u});
    Session session = tv.MakeSession();
    Result r = session.Factory(0x80, 0x00, {0x00});
    ASSERT_EQ(r.outcome, Outcome::kOk) << r.error;
    EXPECT_EQ(r.answer, text + "\n\n\n\n");
}

TEST(PcSessionFactory, StaleAnswersOfEarlierCommandsAreDropped) {
    ScriptedTv tv;
    // A late answer of an earlier command is already waiting on the line.
    tv.line.Send(kAck + AnswerFrame(1, "USA OK"));
    tv.replies[RequestFrame(0x03, 0x00, {0x00})] = {{kAck + AnswerFrame(1, "M mode enable"), 1000}};
    Session session = tv.MakeSession();
    Result r = session.Factory(0x03, 0x00, {0x00});
    EXPECT_EQ(r.outcome, Outcome::kOk);
    EXPECT_EQ(r.answer, "M mode enable");
}

// A TV taking a key transfer: after "write hc2" every line is key data
// until the end record ends the transfer or a line fails the check, which
// abandons it. Each write of the client is what one read brings: the TV
// takes it as one chunk, or as two when `firstChunkLines` is less than the
// lines it holds. It acknowledges each chunk it took and reports it in the
// `report` form; the chunks holding line `silentFrom` and later ones lose
// their acknowledge on the way (their reports still come); it refuses the
// chunk holding line `refuseAt`; at the end record it prints `ending`.
struct KeyTv {
    // kOneLine: a report that always says one line, whatever the chunk held.
    enum class Report { kCounts, kEcho, kNone, kOneLine };
    FakeLine line;
    bool inTransfer = false;
    size_t silentFrom = 0, refuseAt = 0, lines = 0;
    size_t firstChunkLines = 0;
    Report report = Report::kCounts;
    std::string ending;
    std::string readBack = "hc2r 0102030405\nhc2s 0A0B0C0D0E\n";  // what "read hc2" prints
    std::string commands;            // what the client wrote but its line checks outside the transfer
    std::vector<size_t> chunkLines;  // lines of each chunk taken, in order
    size_t longestWrite = 0;         // bytes of the longest write of HEX lines
    bool wroteEarly = false;         // a block came while replies were still on their way

    KeyTv() {
        line.onWrite = [this](const std::string& bytes) {
            if (!inTransfer && AnswerLineCheck(&line, bytes)) return;
            commands += bytes;
            if (!inTransfer && bytes == "read hc2\r") {
                line.Send(readBack, 500);
                return;
            }
            if (bytes == "write hc2\r") {
                inTransfer = true;
                lines = 0;
                line.Send("wit hc2\x06~~ wirte HC2 Starting\n" + Block("KER\n%KS%\n", 0xCA), 500);
                return;
            }
            if (!inTransfer) return;
            if (bytes[0] == ':') {
                longestWrite = std::max(longestWrite, bytes.size());
                // The client sends a block only once all it sent before is accounted for.
                wroteEarly = wroteEarly || line.InputPending();
            }
            std::vector<std::string> pieces;
            for (size_t p = 0; p < bytes.size();) {
                size_t cr = bytes.find('\r', p);
                pieces.push_back(bytes.substr(p, cr + 1 - p));
                p = cr + 1;
            }
            size_t split = firstChunkLines != 0 && firstChunkLines < pieces.size() ? firstChunkLines : 0;
            uint64_t delayUs = 700;
            for (size_t from = 0; from < pieces.size() && inTransfer; delayUs += 700) {
                size_t to = from == 0 && split != 0 ? split : pieces.size();
                Chunk(std::vector<std::string>(pieces.begin() + from, pieces.begin() + to), delayUs);
                from = to;
            }
        };
    }

    void Chunk(const std::vector<std::string>& pieces, uint64_t delayUs) {
        std::string text;
        for (const std::string& piece : pieces) text += piece;
        const size_t reported = report == Report::kOneLine ? 1 : pieces.size();
        std::string shown = report == Report::kEcho   ? "K" + text + " \n"
                            : report == Report::kNone ? ""
                                                      : "K " + std::to_string(text.size()) + " bytes, " +
                                                            std::to_string(reported) + " lines \n";
        bool silent = false, ends = false;
        for (const std::string& piece : pieces) {
            ++lines;
            if (lines == refuseAt || !zz::test::pc::PassesHexCheck(piece.substr(0, piece.size() - 1))) {
                inTransfer = false;
                line.Send(shown + "Error 0106\nError 0106\n", delayUs);
                return;
            }
            silent = silent || (silentFrom != 0 && lines >= silentFrom);
            ends = piece.compare(0, 11, ":00000001FF") == 0;
        }
        chunkLines.push_back(pieces.size());
        const std::string ack = silent ? "" : "\x06";
        std::string reply = report == Report::kEcho ? shown + ack : ack + shown;
        if (ends) {
            reply += ending;
            // Without the size line nothing was converted: the transfer stays open.
            inTransfer = ending.find("KEY BIN File Size") == std::string::npos;
        }
        line.Send(reply, delayUs);
    }
};

// What the TV's HDCP 2 reader prints for a stored image: bytes 90-94 and
// 71-75 in upper-case hexadecimal.
std::string Hc2ReaderOutput(const std::vector<uint8_t>& image) {
    char text[64];
    snprintf(text, sizeof text, "hc2r %02X%02X%02X%02X%02X\nhc2s %02X%02X%02X%02X%02X\n", image[90],
             image[91], image[92], image[93], image[94], image[71], image[72], image[73], image[74],
             image[75]);
    return text;
}

std::string KeyTransferEnd(size_t size, bool handedOver) {
    std::string text = "~~ 0 wirte MAC Ending\nKEY BIN File Size = " + std::to_string(size) + " \n";
    return handedOver ? text + "~~ 1 wirte MAC into tmp file.\n" : text;
}

TEST(PcSessionKeys, KeyTransferByAcknowledgesToTheHandOver) {
    zz::pc::HexImage image;
    std::string error;
    std::vector<uint8_t> data(200);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(zz::pc::ImageFromBinary(data, 32, &image, &error));
    const size_t lines = image.lines.size();  // 7 data lines and the end record
    struct Case {
        const char* name;
        size_t silentFrom, refuseAt;
        std::string ending;
        Outcome outcome;
        const char* error;       // line by line
        const char* blockError;  // in blocks of three lines; nullptr: the same
        std::string readBack =
            {};  // what "read hc2" prints after the end; empty: the stored image's identity
    };
    const Case cases[] = {
        {"handed over", 0, 0, KeyTransferEnd(200, true), Outcome::kOk, "", nullptr},
        {"acknowledge missing for line 3", 3, 0, "", Outcome::kTimeout, "no acknowledge for line 3 of 8",
         "no acknowledge for lines 1 to 3 of 8"},
        // A first block refused whole goes again line by line, which names the line.
        {"line 2 refused", 0, 2, "", Outcome::kFailed, "refused line 2 of 8", nullptr},
        {"converted size differs", 0, 0, KeyTransferEnd(192, true), Outcome::kProtocol, "converted 192 bytes",
         nullptr},
        // The TV could not read its HEX file back: nothing converted, the transfer open.
        {"nothing converted", 0, 0, "~~ 0 wirte MAC Ending\n", Outcome::kFailed, "without converting",
         nullptr},
        {"no end reported", 0, 0, "", Outcome::kTimeout, "did not report the end", nullptr},
        {"converted, hand-over not reported", 0, 0, KeyTransferEnd(200, false), Outcome::kTimeout,
         "hand-over", nullptr},
        // The TV's own failure line stands where the hand-over line belongs.
        {"key store refused the image", 0, 0, KeyTransferEnd(200, false) + "~~ key writing failed\n",
         Outcome::kFailed, "refused the image", nullptr},
        // The TV said it handed the image over; the reader shows no key.
        {"handed over, read back missing", 0, 0, KeyTransferEnd(200, true), Outcome::kFailed,
         "read hc2 shows no key", nullptr, "~~ /AA 0/ HDCP2 is NULL \n"},
        {"handed over, read back broken", 0, 0, KeyTransferEnd(200, true), Outcome::kProtocol, "identity",
         nullptr, "hc2r 0102030405\nwhat is this\n"},
    };
    for (size_t block : {size_t(1), zz::pc::kDefaultHexBlock}) {
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + ", blocks of " + std::to_string(block);
            KeyTv tv;
            tv.silentFrom = c.silentFrom;
            tv.refuseAt = c.refuseAt;
            tv.ending = c.ending;
            tv.readBack = c.readBack.empty() ? Hc2ReaderOutput(data) : c.readBack;
            std::string expectedWrites = "write hc2\r";
            for (const std::string& line : image.lines) expectedWrites += line + "\r";
            zz::pc::Timing timing;
            timing.hexBlock = block;
            Session session(&tv.line, timing);
            std::vector<size_t> progress;
            session.OnEvent(ProgressInto(&progress));
            zz::pc::KeyTransferStats stats;
            Result r = session.WriteKey(*zz::pc::FindKeyKind("hc2"), image, &stats);
            const char* want = block > 1 && c.blockError != nullptr ? c.blockError : c.error;
            EXPECT_EQ(r.outcome, c.outcome) << name << ": " << r.error;
            EXPECT_NE(r.error.find(want), std::string::npos) << name << ": " << r.error;
            // However it ended, the TV is not left taking lines as key data.
            EXPECT_FALSE(tv.inTransfer) << name;
            EXPECT_FALSE(r.unverified) << name;
            EXPECT_FALSE(tv.wroteEarly) << name;
            EXPECT_LE(tv.longestWrite, 255u) << name;
            // The read-back follows a complete transfer and its hand-over line, and only that.
            bool handedOver = c.ending == KeyTransferEnd(200, true);
            EXPECT_EQ(tv.commands.find("read hc2\r") != std::string::npos, handedOver) << name;
            size_t stoppedAt = c.refuseAt != 0 ? c.refuseAt : c.silentFrom;
            if (stoppedAt == 0) {
                // Each block sent only after the previous one's lines were accounted for.
                EXPECT_EQ(tv.commands.substr(0, expectedWrites.size()), expectedWrites) << name;
                EXPECT_EQ(progress.size(), lines) << name;
                EXPECT_EQ(stats.lines, lines) << name;
                EXPECT_EQ(stats.hexChars, expectedWrites.size() - std::string("write hc2\r").size());
                EXPECT_EQ(tv.chunkLines,
                          block == 1 ? std::vector<size_t>(lines, 1) : std::vector<size_t>({3, 3, 2}))
                    << name;
            } else {
                // The lines accounted for before the one that stopped it.
                size_t before = block == 1 || c.refuseAt != 0 ? stoppedAt - 1 : (stoppedAt - 1) / 3 * 3;
                EXPECT_EQ(progress.size(), before) << name;
            }
        }
    }
}

zz::pc::HexImage ImageOf(size_t bytes, size_t lineBytes) {
    zz::pc::HexImage image;
    std::string error;
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 5 + 1);
    EXPECT_TRUE(zz::pc::ImageFromBinary(data, lineBytes, &image, &error)) << error;
    return image;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Blocks of three lines (7 data lines and the end record); the TV takes
// each as one chunk or splits it in two, and a line in the middle of the
// second block is refused or its acknowledge lost on the way.
TEST(PcSessionKeyBlocks, ChunksOfABlockAreCountedByTheirReports) {
    const zz::pc::HexImage image = ImageOf(200, 32);
    enum Event { kNone, kRefused, kAckLost };
    struct Case {
        size_t firstChunkLines;
        Event event;
        std::vector<size_t> chunks;  // lines of the chunks taken
        size_t accounted;            // lines accounted for
        const char* error;
    };
    const Case cases[] = {
        {0, kNone, {3, 3, 2}, 8, ""},
        {1, kNone, {1, 2, 1, 2, 1, 1}, 8, ""},
        {2, kNone, {2, 1, 2, 1, 2}, 8, ""},
        {0, kRefused, {3}, 3, "the TV refused one of lines 4 to 6 of 8 (:20006000... to :2000A000...)"},
        {1, kRefused, {1, 2, 1}, 4, "the TV refused one of lines 5 to 6 of 8"},
        {2, kRefused, {2, 1}, 3, "the TV refused one of lines 4 to 5 of 8"},
        {0, kAckLost, {3, 3}, 3, "no acknowledge for lines 4 to 6 of 8"},
        {1, kAckLost, {1, 2, 1, 2}, 4, "no acknowledge for lines 5 to 6 of 8"},
        {2, kAckLost, {2, 1, 2, 1}, 3, "no acknowledge for lines 4 to 6 of 8"},
    };
    for (const Case& c : cases) {
        const std::string name = "first chunk " + std::to_string(c.firstChunkLines) + ", event " +
                                 std::to_string(static_cast<int>(c.event));
        KeyTv tv;
        tv.firstChunkLines = c.firstChunkLines;
        tv.refuseAt = c.event == kRefused ? 5 : 0;
        tv.silentFrom = c.event == kAckLost ? 5 : 0;
        tv.ending = KeyTransferEnd(200, true);
        tv.readBack = Hc2ReaderOutput(std::vector<uint8_t>(image.data.begin(), image.data.end()));
        Session session(&tv.line);
        std::vector<size_t> progress;
        session.OnEvent(ProgressInto(&progress));
        Result r = session.WriteKey(*zz::pc::FindKeyKind("hc2"), image);
        const Outcome want = c.event == kNone      ? Outcome::kOk
                             : c.event == kRefused ? Outcome::kFailed
                                                   : Outcome::kTimeout;
        EXPECT_EQ(r.outcome, want) << name << ": " << r.error;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << name << ": " << r.error;
        EXPECT_EQ(tv.chunkLines, c.chunks) << name;
        EXPECT_FALSE(tv.wroteEarly) << name;
        // Progress counts the lines accounted for, one by one.
        EXPECT_EQ(progress.size(), c.accounted) << name;
        // A refusal after a block was taken ends it at once: no second transfer.
        EXPECT_EQ(Count(tv.commands, "write hc2\r"), 1u) << name;
        EXPECT_FALSE(tv.inTransfer) << name;
    }
}

// A TV whose chunk reports cannot be read, or do not fit the block it took,
// gets its lines one at a time, and says so in a note.
TEST(PcSessionKeyBlocks, ATvThatCannotReportBlocksIsServedLineByLine) {
    const zz::pc::HexImage image = ImageOf(200, 32);
    struct Case {
        const char* name;
        KeyTv::Report report;
        size_t firstChunkLines;
        size_t transfers;            // write commands sent
        std::vector<size_t> chunks;  // lines of the chunks taken
        const char* note;
    };
    const std::vector<size_t> eight(8, 1);
    auto then = [&](std::vector<size_t> first) {
        first.insert(first.end(), eight.begin(), eight.end());
        return first;
    };
    const Case cases[] = {
        // The older firmware's echo tells the lines of the first block.
        {"echo", KeyTv::Report::kEcho, 0, 1, {3, 1, 1, 1, 1, 1}, "older firmware"},
        {"no report", KeyTv::Report::kNone, 0, 2, then({3}), "cannot be read"},
        {"no report, block split", KeyTv::Report::kNone, 1, 2, then({1, 2}), "cannot be read"},
        {"report says one line", KeyTv::Report::kOneLine, 0, 2, then({3}), "reported 1 lines"},
    };
    for (const Case& c : cases) {
        KeyTv tv;
        tv.report = c.report;
        tv.firstChunkLines = c.firstChunkLines;
        tv.ending = KeyTransferEnd(200, true);
        tv.readBack = Hc2ReaderOutput(std::vector<uint8_t>(image.data.begin(), image.data.end()));
        Session session(&tv.line);
        std::vector<std::string> notes;
        session.OnEvent(RenderInto(nullptr, &notes));
        Result r = session.WriteKey(*zz::pc::FindKeyKind("hc2"), image);
        EXPECT_EQ(r.outcome, Outcome::kOk) << c.name << ": " << r.error;
        EXPECT_EQ(Count(tv.commands, "write hc2\r"), c.transfers) << c.name;
        EXPECT_EQ(tv.chunkLines, c.chunks) << c.name;
        bool noted = false;
        for (const std::string& note : notes) noted = noted || note.find(c.note) != std::string::npos;
        EXPECT_TRUE(noted) << c.name;
    }
}

// A block is whole lines and never more than the TV's 255 bytes, nor more
// lines than asked for; it is as long as both allow.
TEST(PcSessionKeyBlocks, ABlockNeverExceeds255Bytes) {
    struct Case {
        size_t lineBytes, maxLines, want;
    };
    const Case cases[] = {{32, 5, 3}, {32, 3, 3}, {32, 2, 2}, {32, 1, 1}, {16, 5, 5}, {16, 8, 5}, {16, 1, 1}};
    for (const Case& c : cases) {
        const zz::pc::HexImage image = ImageOf(1024, c.lineBytes);
        EXPECT_EQ(zz::pc::HexBlockEnd(image.lines, 0, c.maxLines), c.want)
            << c.lineBytes << " " << c.maxLines;
    }
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> lines(1 + random() % 40);
        for (std::string& line : lines) line.assign(1 + random() % zz::pc::kMaxHexLineChars, 'A');
        const size_t maxLines = 1 + random() % 10;
        for (size_t from = 0; from < lines.size();) {
            size_t end = zz::pc::HexBlockEnd(lines, from, maxLines);
            size_t bytes = 0;
            for (size_t i = from; i < end; ++i) bytes += lines[i].size() + 1;
            ASSERT_GT(end, from) << "seed " << seed;
            ASSERT_LE(end - from, maxLines) << "seed " << seed;
            ASSERT_LE(bytes, 255u) << "seed " << seed;
            if (end < lines.size() && end - from < maxLines) {
                ASSERT_GT(bytes + lines[end].size() + 1, 255u)
                    << "seed " << seed << ": the block could be longer";
            }
            from = end;
        }
    }
    // At the session: lines of 16 data bytes with a block of eight asked for.
    KeyTv tv;
    const zz::pc::HexImage image = ImageOf(400, 16);
    tv.ending = KeyTransferEnd(400, true);
    tv.readBack = Hc2ReaderOutput(std::vector<uint8_t>(image.data.begin(), image.data.end()));
    zz::pc::Timing timing;
    timing.hexBlock = 8;
    Session session(&tv.line, timing);
    EXPECT_EQ(session.WriteKey(*zz::pc::FindKeyKind("hc2"), image).outcome, Outcome::kOk);
    // Five lines of 44 bytes; the last block takes the short end record too.
    EXPECT_EQ(tv.longestWrite, 5u * 44u + 12u);
    EXPECT_EQ(tv.chunkLines, std::vector<size_t>({5, 5, 5, 5, 6}));
}

// The tracker against generated chunkings: a block's lines split into
// chunks at random, each acknowledged and reported in the TV's form or the
// older echo form, other console text between them, and the stream
// arriving in pieces of random sizes. At no point does it count a line the
// stream has not yet accounted for, and at the end it counts them all.
TEST(PcKeyChunkTracker, AccountsForGeneratedChunkingsArrivingInPieces) {
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    for (int round = 0; round < 500; ++round) {
        std::vector<std::string> lines(1 + random() % 5);
        for (std::string& line : lines) line = ":" + std::string(10 + random() % 60, 'A');
        const bool echo = random() % 4 == 0;
        std::string stream;
        std::vector<std::pair<size_t, size_t>> accountedAt;  // stream size -> lines accounted by then
        size_t done = 0;
        for (size_t from = 0; from < lines.size();) {
            size_t to = from + 1 + random() % (lines.size() - from);
            std::string text;
            for (size_t i = from; i < to; ++i) text += lines[i] + "\r";
            if (random() % 2) stream += "\r";  // an echoed last byte of a read
            if (echo) {
                stream += "K" + text + " \n\x06";
            } else {
                stream += "\x06K " + std::to_string(text.size()) + " bytes, " + std::to_string(to - from) +
                          " lines \n";
            }
            done += to - from;
            accountedAt.push_back({stream.size(), done});
            if (random() % 3 == 0) stream += "KER\n";  // text of its own that starts with K
            from = to;
        }
        zz::pc::ChunkTracker tracker(&lines);
        tracker.SetBlocks(true);
        tracker.Sent(lines.size());
        std::string arrived;
        size_t pos = 0;
        zz::pc::ChunkTracker::Progress progress = zz::pc::ChunkTracker::Progress::kWaiting;
        while (arrived.size() < stream.size()) {
            arrived += stream.substr(arrived.size(), 1 + random() % 8);
            progress = tracker.Scan(arrived, &pos);
            ASSERT_NE(progress, zz::pc::ChunkTracker::Progress::kMisbehaved)
                << "seed " << seed << ", round " << round << ": " << tracker.why();
            // The most a prefix of the stream can account for: the chunks
            // whose acknowledge and report byte count have arrived.
            size_t most = 0;
            for (const auto& at : accountedAt) {
                if (at.first <= arrived.size()) most = at.second;
            }
            const size_t ahead = echo ? 0 : 1;  // a byte count behind its acknowledge counts early
            ASSERT_LE(tracker.accounted(), std::min(lines.size(), most + (ahead ? lines.size() : 0)))
                << "seed " << seed << ", round " << round << ": " << Printable(arrived);
            if (progress == zz::pc::ChunkTracker::Progress::kAccounted) break;
        }
        EXPECT_EQ(progress, zz::pc::ChunkTracker::Progress::kAccounted)
            << "seed " << seed << ", round " << round;
        EXPECT_EQ(tracker.accounted(), lines.size()) << "seed " << seed;
        EXPECT_EQ(tracker.echoReports(), echo) << "seed " << seed;
    }
}

// A byte count behind its acknowledge accounts for the lines at once; the
// line count that follows must agree with it.
TEST(PcKeyChunkTracker, AByteCountCountsEarlyAndItsLineCountMustAgree) {
    const std::vector<std::string> lines(3, ":" + std::string(74, '0'));  // 76 bytes with the CR
    for (const char* tail : {"bytes, 3 lines \n", "bytes, 2 lines \n"}) {
        zz::pc::ChunkTracker tracker(&lines);
        tracker.SetBlocks(true);
        tracker.Sent(3);
        std::string stream = "\x06K 228 ";
        size_t pos = 0;
        EXPECT_EQ(tracker.Scan(stream, &pos), zz::pc::ChunkTracker::Progress::kAccounted);
        EXPECT_EQ(tracker.accounted(), 3u);
        // The next scan reads the rest of the report first.
        stream += tail;
        EXPECT_EQ(tracker.Scan(stream, &pos), std::string(tail) == "bytes, 3 lines \n"
                                                  ? zz::pc::ChunkTracker::Progress::kAccounted
                                                  : zz::pc::ChunkTracker::Progress::kMisbehaved)
            << tail;
    }
}

// The read-back must show the identity the image itself carries, not
// just any key: an older key left in the store is not the one written.
TEST(PcSessionKeys, ReadBackComparesTheIdentityTheImageCarries) {
    std::vector<uint8_t> data(128);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    const zz::pc::KeyKind& hc2 = *zz::pc::FindKeyKind("hc2");
    std::vector<std::string> expected;
    std::string why;
    ASSERT_TRUE(zz::pc::ExpectedIdentity(hc2, data, &expected, &why)) << why;
    zz::pc::HexImage image;
    std::string error;
    ASSERT_TRUE(zz::pc::ImageFromBinary(data, 16, &image, &error));
    const std::string printed = Hc2ReaderOutput(data);
    std::string older = printed;
    older[older.find('\n') - 1] = older[older.find('\n') - 1] == '0' ? '1' : '0';
    for (const std::string& readBack : {printed, older}) {
        KeyTv tv;
        tv.ending = KeyTransferEnd(data.size(), true);
        tv.readBack = readBack;
        Session session(&tv.line);
        Result r = session.WriteKey(hc2, image);
        EXPECT_EQ(r.outcome, readBack == printed ? Outcome::kOk : Outcome::kFailed) << readBack << r.error;
    }
}

TEST(PcSessionKeys, WithoutVerifyNoReadBackAndTheResultSaysSo) {
    zz::pc::HexImage image;
    std::string error;
    ASSERT_TRUE(zz::pc::ImageFromBinary(std::vector<uint8_t>(100, 7), 16, &image, &error));
    KeyTv tv;
    tv.ending = KeyTransferEnd(100, true);
    Session session(&tv.line);
    session.SetVerify(false);
    Result r = session.WriteKey(*zz::pc::FindKeyKind("hc2"), image);
    EXPECT_EQ(r.outcome, Outcome::kOk) << r.error;
    EXPECT_TRUE(r.unverified);
    EXPECT_EQ(tv.commands.find("read hc2"), std::string::npos);
}

// "OK:0000" comes whether or not the files went: the reader decides.
TEST(PcSessionKeys, DeleteSucceedsOnlyWhenTheReadBackShowsTheKeyGone) {
    struct Case {
        const char* kind;
        std::string readReply;  // what "read KIND" prints after the removal
        Outcome outcome;
    };
    const Case cases[] = {
        {"hc2", "~~ /AA 0/ HDCP2 is NULL \n", Outcome::kOk},
        {"hc2", "ea h2\r~~ /AA 0/ HDCP2 is NULL \nt+ws=\r",
         Outcome::kOk},  // echoed bytes of the read and probe
        {"cip", "Error 0200\n\nError 0200\n\n", Outcome::kOk},
        {"pvr", "Error 0200\n \n", Outcome::kOk},
        {"wdv", "", Outcome::kOk},  // the Widevine reader prints nothing for a missing file
        {"hc2", "hc2r 0102030405\nhc2s 0A0B0C0D0E\n", Outcome::kFailed},
        {"wdv", "wdv ABCDEFGHIJKLMNOP\n", Outcome::kFailed},
        {"pvr", "pvr 1a2b3c4d \n", Outcome::kFailed},
    };
    for (const Case& c : cases) {
        const zz::pc::KeyKind& kind = *zz::pc::FindKeyKind(c.kind);
        ScriptedTv tv;
        tv.replies[kind.deleteCommand + std::string("\r")] = {{"OK:0000", 3000}};
        if (!c.readReply.empty()) tv.replies["read " + std::string(c.kind) + "\r"] = {{c.readReply, 3000}};
        Session session = tv.MakeSession();
        Result r = session.Delete(kind);
        EXPECT_EQ(r.outcome, c.outcome) << c.kind << " " << Printable(c.readReply) << ": " << r.error;
        EXPECT_EQ(tv.commands, kind.deleteCommand + std::string("\rread ") + c.kind + "\r");
        EXPECT_FALSE(r.unverified);
    }
}

// A reader prints its error texts one line at a time, one for each identity
// it has: a read or a read-back takes them all, or the one still coming
// stands in front of the next command's answer.
TEST(PcSessionKeys, EveryErrorLineOfAReaderIsTakenByItsRead) {
    struct Case {
        const char* kind;
        std::vector<ScriptedTv::Piece> reader;  // after "read KIND", arriving apart
        Outcome read;                           // of "read KIND"
    };
    const uint64_t kApart = 40000;  // behind the first line: a loaded TV
    const std::string missing = std::string(zz::text::kKeyFileMissing) + "\n";
    const std::string empty = std::string(zz::text::kKeyFileEmpty) + "\n";
    const Case cases[] = {
        {"cip", {{missing, 3000}, {"\n" + missing, 3000 + kApart}}, Outcome::kFailed},
        {"cip", {{empty, 3000}, {empty, 3000 + kApart}}, Outcome::kFailed},
        {"hc2",
         {{empty, 3000}, {"~~ /AA 5/\n", 3000 + kApart}, {empty, 3000 + 2 * kApart}},
         Outcome::kFailed},
        {"dip", {{"dtcp-ip len = 0 \n", 3000}, {empty, 3000 + kApart}}, Outcome::kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + Printable(c.reader[0].bytes));
        const zz::pc::KeyKind& kind = *zz::pc::FindKeyKind(c.kind);
        ScriptedTv tv;
        tv.replies[kind.deleteCommand + std::string("\r")] = {{"OK:0000", 3000}};
        tv.replies["read " + std::string(c.kind) + "\r"] = c.reader;
        Session session = tv.MakeSession();
        Result removed = session.Delete(kind);
        EXPECT_EQ(removed.outcome, Outcome::kOk) << removed.error;
        EXPECT_FALSE(tv.line.InputPending()) << "a line of the read-back was left for the next command";
        Result read = session.Read(kind);
        EXPECT_EQ(read.outcome, c.read) << read.error;
        EXPECT_FALSE(tv.line.InputPending()) << "a line of the read was left for the next command";
    }
}

TEST(PcSessionKeys, WriteCommandNotAcknowledged) {
    zz::pc::HexImage image;
    std::string error;
    ASSERT_TRUE(zz::pc::ImageFromBinary(std::vector<uint8_t>(16, 1), 16, &image, &error));
    ScriptedTv tv;
    Session session = tv.MakeSession();
    Result r = session.WriteKey(*zz::pc::FindKeyKind("cip"), image);
    EXPECT_EQ(r.outcome, Outcome::kTimeout);
    EXPECT_EQ(tv.commands, "write ciplus\r");  // no line follows an unacknowledged start
}

TEST(PcSessionText, TextCommandsAndTheirAnswers) {
    struct Case {
        const char* name;
        std::function<Result(Session&)> call;
        std::string sent;
        std::string reply;
        Outcome outcome;
        std::string answer;
        int lineChecks = 2;  // the filler and one probe, before the command
    };
    const zz::pc::KeyKind& hc2 = *zz::pc::FindKeyKind("hc2");
    const zz::pc::KeyKind& cip = *zz::pc::FindKeyKind("cip");
    const zz::pc::KeyKind& pvr = *zz::pc::FindKeyKind("pvr");
    const zz::pc::KeyKind& wdv = *zz::pc::FindKeyKind("wdv");
    const zz::pc::KeyKind& dip = *zz::pc::FindKeyKind("dip");
    const Case cases[] = {
        {"read hc2", [&](Session& s) { return s.Read(hc2); }, "read hc2\r",
         "\rhc2r 0102030405\nhc2s 0A0B0C0D0E\n", Outcome::kOk, "hc2r 0102030405\nhc2s 0A0B0C0D0E"},
        // On a paced line the TV echoes the last byte of each of its reads:
        // pieces of the command stand in front of the reader's lines.
        {"read hc2 behind the echo of its bytes", [&](Session& s) { return s.Read(hc2); }, "read hc2\r",
         "rd c2\rhc2r 0102030405\nhc2s 0A0B0C0D0E\n", Outcome::kOk, "hc2r 0102030405\nhc2s 0A0B0C0D0E"},
        {"read hc2 without key", [&](Session& s) { return s.Read(hc2); }, "read hc2\r",
         "~~ /AA 0/ HDCP2 is NULL \n", Outcome::kFailed, ""},
        // A TV just started: its loop's first lines come behind the start
        // block, on a slow line still after the PC's command.
        {"read hc2 behind the loop's first lines", [&](Session& s) { return s.Read(hc2); }, "read hc2\r",
         "Uart Auto Test Start\n######auto test loop start##########\n~~ /AA 0/ HDCP2 is NULL \n",
         Outcome::kFailed, ""},
        {"read cip without file", [&](Session& s) { return s.Read(cip); }, "read cip\r",
         "Error 0200\n\nError 0200\n\n", Outcome::kFailed, "Error 0200\nError 0200"},
        {"read pvr", [&](Session& s) { return s.Read(pvr); }, "read pvr\r", "pvr 1a2b3c4d \n", Outcome::kOk,
         "pvr 1a2b3c4d"},
        {"read dip", [&](Session& s) { return s.Read(dip); }, "read dip\r",
         "dtcp-ip len = 70 \ndip DEADBEEF01\nDEADBEEF01\n", Outcome::kOk, "dip DEADBEEF01\nDEADBEEF01"},
        {"read dip of an empty file", [&](Session& s) { return s.Read(dip); }, "read dip\r",
         "dtcp-ip len = 0 \nError 0104\n\n", Outcome::kFailed, "Error 0104"},
        // The Widevine reader prints nothing for a missing file: the probe
        // behind the read shows the TV took it and holds no key.
        {"read wdv without file", [&](Session& s) { return s.Read(wdv); }, "read wdv\r", "", Outcome::kFailed,
         "", 3},
        {"delete, read-back off",
         [&](Session& s) {
             s.SetVerify(false);
             return s.Delete(hc2);
         },
         "delete hc2\r", "OK:0000", Outcome::kOk, "OK:0000"},
        {"loglevel", [](Session& s) { return s.LogLevel(3); }, "loglevel 3\r",
         "Log level = 3\n~~ This command is belong to Log control\n", Outcome::kOk, "Log level = 3"},
        {"logtarget", [](Session& s) { return s.LogTarget("ram"); }, "logtarget ram\r",
         "Log target : [ram\r]\nlog target change to ram!!!\n~~ This command is belong to Log control\n",
         Outcome::kOk, "log target change to ram!!!"},
        {"logtarget refused", [](Session& s) { return s.LogTarget("tty"); }, "logtarget tty\r",
         "Log target : [tty\r]\nUnknown log target!!!\n", Outcome::kFailed, ""},
        {"set_mac", [](Session& s) { return s.SetMac("00:11:22:33:44:55"); }, "set_mac 00:11:22:33:44:55\r",
         "======== FLUSH COMMAND 0 SUBTYPE 0 ======== \n======== FLUSH COMMAND 0 RESULT 0 ======== \n" +
             Block("KER\n%KS%\n", 0xCA),
         Outcome::kOk, "KER"},
        {"set_mac answer not announced", [](Session& s) { return s.SetMac("00:11:22:33:44:55"); },
         "set_mac 00:11:22:33:44:55\r", Block("KER\n%KS%\n", 0xCA), Outcome::kTimeout, ""},
        {"stop", [](Session& s) { return s.Stop(); }, "\x03",
         "\x03"
         "END----------\n",
         Outcome::kOk, "END----------"},
    };
    for (const Case& c : cases) {
        ScriptedTv tv;
        if (!c.reply.empty()) tv.replies[c.sent] = {{c.reply, 3000}};
        Session session = tv.MakeSession();
        Result r = c.call(session);
        EXPECT_EQ(r.outcome, c.outcome) << c.name << ": " << r.error;
        EXPECT_EQ(r.answer, c.answer) << c.name;
        EXPECT_EQ(tv.commands, c.sent) << c.name;
        EXPECT_EQ(tv.lineChecks, c.lineChecks) << c.name;
    }
}

TEST(PcSessionText, RequestsTheTvCannotTakeAreRefused) {
    ScriptedTv tv;
    Session session = tv.MakeSession();
    EXPECT_EQ(session.LogLevel(0).outcome, Outcome::kUsage);
    EXPECT_EQ(session.LogLevel(5).outcome, Outcome::kUsage);
    EXPECT_EQ(session.LogTarget("disk").outcome, Outcome::kUsage);
    EXPECT_EQ(session.SetMac("").outcome, Outcome::kUsage);
    EXPECT_EQ(session.SetMac(std::string(25, 'A')).outcome, Outcome::kUsage);
    EXPECT_EQ(session.SetMac("00 11").outcome, Outcome::kUsage);
    EXPECT_EQ(session.Factory(0x55, 0x01, std::vector<uint8_t>(zz::pc::kMaxFrameValues + 1)).outcome,
              Outcome::kUsage);
    EXPECT_TRUE(tv.line.written.empty());
}

// The line check: what the client sends first on a line in an unknown
// state, and when it checks again.
TEST(PcSessionLineCheck, FillerOverflowsTheBufferAndTheFrameWaitsForTheEcho) {
    FakeLine line;
    std::vector<std::string> writes;
    std::vector<uint64_t> writtenAt;
    uint64_t echoDueAt = 0;
    line.onWrite = [&](const std::string& bytes) {
        writes.push_back(bytes);
        writtenAt.push_back(line.NowUs());
        if (bytes.compare(0, 9, "at+wtest=") == 0) {
            AnswerLineCheck(&line, bytes, 40000);
            echoDueAt = line.NowUs() + 40000;
        } else if (bytes == RequestFrame(0x03, 0x00, {0x00})) {
            line.Send(kAck + AnswerFrame(1, "M mode enable"), 2000);
        }
    };
    Session session(&line);
    Result r = session.Factory(0x03, 0x00, {0x00});
    ASSERT_EQ(r.outcome, Outcome::kOk) << r.error;
    ASSERT_EQ(writes.size(), 3u);
    // More filler than a command the TV keeps can hold, then CR; no byte
    // in it ends a read or starts a frame.
    const std::string& filler = writes[0];
    EXPECT_GE(filler.size(), 1023u);
    EXPECT_EQ(filler.back(), '\r');
    EXPECT_EQ(filler.find_first_of(std::string("\r\xFF\x03\xEE", 4)), filler.size() - 1);
    uint8_t v = static_cast<uint8_t>(filler[0]);
    EXPECT_NE(static_cast<uint8_t>(v * v), 0) << "a lone frame start byte would complete to a good frame";
    // The probe: a type and no subtype; six digits, so no HEX line check takes it.
    EXPECT_EQ(writes[1].size(), std::string("at+wtest=123456\r").size());
    EXPECT_EQ(writes[1].find(','), std::string::npos);
    // The frame goes out only once the TV has echoed the probe.
    EXPECT_EQ(writes[2], RequestFrame(0x03, 0x00, {0x00}));
    EXPECT_GE(writtenAt[2], echoDueAt);
}

// A frame start byte left in the TV's buffer turns the filler into a frame
// of 123 bytes, and the TV prints a progress line for each: at 9600 baud
// that takes longer than the answer time. A TV that keeps talking is given
// the wire time of what it says, and more while it still talks (a line that
// carries it at half its baud rate); one that says nothing is not.
TEST(PcSessionLineCheck, ATvPrintingFrameProgressOnASlowLineIsWaitedFor) {
    for (uint64_t slower : {0, 1, 2}) {
        const bool talking = slower != 0;
        // One progress line at 9600 baud, or at half that.
        const uint64_t lineUs = (talking ? slower : 1) * 47u * 10u * 1000000u / 9600u;
        FakeLine line;
        uint64_t quietAt = 0;
        line.onWrite = [&](const std::string& bytes) {
            if (bytes.size() > 1000) {
                if (!talking) return;
                for (uint64_t i = 1; i <= 123; ++i)
                    line.Send("z- 0xEE, len=" + std::to_string(i) +
                                  ", u8CmdLen=123, AutoCmdLen=" + std::to_string(i) + "\n",
                              i * lineUs);
                quietAt = line.NowUs() + 124 * lineUs;
                return;
            }
            // The probe is echoed once the TV has said all it had to say.
            if (talking && bytes.compare(0, 9, "at+wtest=") == 0 && line.NowUs() >= quietAt)
                AnswerLineCheck(&line, bytes);
        };
        zz::pc::Timing timing;
        timing.baud = 9600;
        timing.answerUs = 3000000;
        Session session(&line, timing);
        uint64_t start = line.NowUs();
        Result r = session.CheckLine();
        uint64_t took = line.NowUs() - start;
        if (talking) {
            EXPECT_EQ(r.outcome, Outcome::kOk) << r.error;
            EXPECT_GT(took, 123 * lineUs);
        } else {
            EXPECT_EQ(r.outcome, Outcome::kTimeout);
            // The answer time and the filler's wire time (1.07 s), nothing for output never heard.
            EXPECT_LE(took, timing.answerUs + 1300000);
        }
    }
}

TEST(PcSessionLineCheck, ProbesUntilOneIsEchoed) {
    struct Case {
        const char* name;
        int unechoed;  // probes the TV takes glued to earlier bytes
        Outcome outcome;
    };
    const Case cases[] = {
        {"first probe echoed", 0, Outcome::kOk},
        {"first probe glued to the filler's rest", 1, Outcome::kOk},
        {"a busy TV that takes five first", 5, Outcome::kOk},
        {"a TV that never echoes", 1000, Outcome::kTimeout},
    };
    for (const Case& c : cases) {
        FakeLine line;
        int probes = 0;
        line.onWrite = [&](const std::string& bytes) {
            if (bytes.compare(0, 9, "at+wtest=") == 0 && ++probes > c.unechoed) AnswerLineCheck(&line, bytes);
        };
        Session session(&line);
        uint64_t start = line.NowUs();
        Result r = session.CheckLine();
        EXPECT_EQ(r.outcome, c.outcome) << c.name << ": " << r.error;
        if (c.outcome == Outcome::kOk) {
            EXPECT_EQ(probes, c.unechoed + 1) << c.name;
        }
        if (c.outcome == Outcome::kTimeout) {
            // Within the answer timeout and the filler's wire time, not forever.
            EXPECT_LE(line.NowUs() - start, session.timing().answerUs + 200000) << c.name;
            EXPECT_GE(line.NowUs() - start, session.timing().answerUs) << c.name;
        }
    }
}

TEST(PcSessionLineCheck, AnswersAheadOfTheEchoAreLateOnes) {
    ScriptedTv tv;
    Session session = tv.MakeSession();
    // An earlier client's command the TV finishes while the filler arrives.
    tv.line.Send(Announced("17,3") + kKer, 30000);
    tv.replies["at+wtest=37,5\r"] = {{kDiagnostics + kKok, 1000}};
    Result r = session.At("37,5");
    EXPECT_EQ(r.outcome, Outcome::kOk) << r.error;
    EXPECT_TRUE(tv.Noted("late answer of at+wtest=17,3: KER"));
}

TEST(PcSessionLineCheck, CheckedAgainOnlyAfterATimeoutOrBrokenAnswer) {
    ScriptedTv tv;
    tv.replies["at+wtest=37,5\r"] = {{kDiagnostics + kKok, 1000}};
    tv.replies["at+wtest=20,3\r"] = {{Announced("20,3") + kKer, 1000}};
    tv.replies["at+wtest=1,1\r"] = {{Announced("1,1") + Block("\n*KS*\nKOK\n%KS%\n", 0xBE), 1000}};
    Session session = tv.MakeSession();
    struct Step {
        const char* fields;
        Outcome outcome;
        int lineChecks;  // writes of line checks so far
    };
    const Step steps[] = {
        {"37,5", Outcome::kOk, 2},       // the first command checks the line
        {"37,5", Outcome::kOk, 2},       // a clear line stays clear
        {"20,3", Outcome::kFailed, 2},   // the TV answered: still clear
        {"99,9", Outcome::kTimeout, 2},  // no answer: the state is unknown
        {"37,5", Outcome::kOk, 4},       // so the next command checks it
        {"1,1", Outcome::kProtocol, 4},  // a broken answer
        {"37,5", Outcome::kOk, 6},
    };
    for (const Step& step : steps) {
        Result r = session.At(step.fields);
        EXPECT_EQ(r.outcome, step.outcome) << step.fields << ": " << r.error;
        EXPECT_EQ(tv.lineChecks, step.lineChecks) << step.fields;
    }
}

TEST(PcSessionLineCheck, CheckedAgainAfterALineTheTvDoesNotAnswer) {
    ScriptedTv tv;
    tv.replies["at+wtest=37,5\r"] = {{kDiagnostics + kKok, 1000}};
    Session session = tv.MakeSession();
    ASSERT_EQ(session.At("37,5").outcome, Outcome::kOk);
    ASSERT_EQ(tv.lineChecks, 2);
    // "read mac" prints nothing: the TV may not have taken it yet.
    ASSERT_EQ(session.Read(*zz::pc::FindKeyKind("mac")).outcome, Outcome::kOk);
    ASSERT_EQ(session.At("37,5").outcome, Outcome::kOk);
    EXPECT_EQ(tv.lineChecks, 4);
    EXPECT_EQ(tv.commands, "at+wtest=37,5\rread mac\rat+wtest=37,5\r");
}

TEST(PcSessionLine, BrokenLineEndsTheCommand) {
    ScriptedTv tv;
    tv.line.broken = true;
    Session session = tv.MakeSession();
    Result r = session.At("37,5");
    EXPECT_EQ(r.outcome, Outcome::kLineLost);
    EXPECT_NE(r.error.find("line to the TV failed"), std::string::npos);
}

}  // namespace

namespace {

// The exchanges report through events alone; the transcript and the notes
// are the client's renderings of them. A session moved after its listeners were set (as
// MakeSession does) reports to the same listeners.
TEST(PcSessionEvents, OneStreamOfTimedEventsAndItsRenderings) {
    ScriptedTv tv;
    tv.replies["at+wtest=37,5\r"] = {{kDiagnostics + kKok, 20000}};
    std::vector<zz::pc::Event> events;
    std::vector<std::string> transcript;
    Session first(&tv.line);
    auto render = RenderInto(&transcript, nullptr);
    first.OnEvent([&](const zz::pc::Event& e) {
        events.push_back(e);
        render(e);
    });
    Session session(std::move(first));
    Result r = session.At("37,5");
    ASSERT_EQ(r.outcome, Outcome::kOk) << r.error;
    auto count = [&](zz::pc::EventKind kind) {
        return std::count_if(events.begin(), events.end(),
                             [&](const zz::pc::Event& e) { return e.kind == kind; });
    };
    EXPECT_GT(count(zz::pc::EventKind::kConsole), 0) << "console bytes reach the moved session's listener";
    EXPECT_EQ(count(zz::pc::EventKind::kRequest), 1);
    EXPECT_EQ(count(zz::pc::EventKind::kVerdict), 1);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, zz::pc::EventKind::kVerdict);
    EXPECT_EQ(events.back().text, "KOK");
    for (size_t i = 1; i < events.size(); ++i) EXPECT_LE(events[i - 1].timeUs, events[i].timeUs);
    EXPECT_EQ(transcript,
              std::vector<std::string>({"> at+wtest=37,5", "= verified: KOK (checksum 0xbf verified)"}));
}

}  // namespace
