// Framing of the console input without a terminal: each case is a sequence
// of reads, what each read completes, the commands handed over and the
// console reports on the way.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "ConsoleFixture.h"
#include "channel/LineDiscipline.h"

using zz::channel::Framed;
using zz::channel::FramingReports;
using zz::channel::LineDiscipline;
using zz::test::Bytes;

namespace {

// Writes every report as a short token: "full:N", "e:XX" (the echoed
// byte), "p:count/expected/textLength" and "d:count".
class TraceReports : public FramingReports {
public:
    // The three text reports keep the order in which they arrive, so a trace also pins that the
    // last byte is reported before the progress of its frame.
    void BufferFull(int count) override { Add("full:" + std::to_string(count)); }
    void LastByte(unsigned char byte) override {
        char token[8];
        snprintf(token, sizeof token, "e:%02X", byte);
        Add(token);
    }
    // In the cases below, expected is the length byte plus one, and textLength counts the bytes
    // before the first 0x00. EE 05 03 00 00 F8 therefore reads p:6/6/3. A length byte of 0xFF
    // gives expected 0, as in p:2/0/2.
    void FrameProgress(int count, int expected, int textLength) override {
        Add("p:" + std::to_string(count) + "/" + std::to_string(expected) + "/" + std::to_string(textLength));
    }
    // Only the count goes into the trace; the frame's bytes are checked through the handed
    // commands.
    void FrameComplete(const unsigned char* /*pFrame*/, int count) override {
        Add("d:" + std::to_string(count));
    }
    // Never cleared here, so a test needs a fresh object for each sequence it compares.
    std::string trace;

private:
    // The separator goes in front of every token but the first, which lets the expected strings be
    // compared whole.
    void Add(const std::string& token) { trace += trace.empty() ? token : " " + token; }
};

// There is no default branch, so a compiler can warn about an enumerator without a letter. The '?'
// matches no expected outcome and makes such a case fail.
char Letter(Framed framed) {
    switch (framed) {
        case Framed::Collecting:
            return 'c';
        case Framed::TextLine:
            return 't';
        case Framed::FactoryFrame:
            return 'f';
        case Framed::Stop:
            return 's';
    }
    return '?';
}

struct ReadCase {
    const char* name;
    // Strings with their own size, since frames contain 0x00 bytes that would cut a plain C string
    // short.
    std::vector<std::string> reads;
    // One letter per read: c collecting, t text line, f factory frame, s stop.
    const char* outcomes;
    // Every command handed over, in order, as handed (terminator and the
    // frame's appended 0xFF included).
    std::vector<std::string> handed;
    // The reports of the whole sequence; nullptr: not looked at.
    const char* trace;
};

// The length byte 05 counts itself and the four bytes after it, so the frame has 5 + 1 = 6 bytes.
// F8 brings the sum from the length byte on to 0x100, but framing goes by length alone: the case
// with CR and 0xFF inside sums to 0x118 and still completes.
const std::string kFrame = Bytes({0xEE, 0x05, 0x03, 0x00, 0x00, 0xF8});
const std::string kFrameHanded = kFrame + Bytes({0xFF});
// Fills the buffer exactly and holds no terminator, so the framer keeps collecting until the next
// PrepareRead drops it.
const std::string kFull(LineDiscipline::kMaxCommand, 'x');

// Only the last byte of a read can end a text line or stop the input; the same byte further in is
// data. A frame short of its announced length takes precedence, so a read ending in 0x03, CR or
// 0xFF keeps collecting. Once the count has passed the expected length, the text rules apply
// again: EE 02 announces 3 bytes, and with 5 bytes the closing 0D makes a text line, while a
// closing 03 stops.
const ReadCase kCases[] = {
    // Text lines
    {"line in one read", {"at+wtest=15,1\r"}, "t", {"at+wtest=15,1\r"}, "e:0D"},
    {"line over two reads", {"at+wtest=3", "0,1\r"}, "ct", {"at+wtest=30,1\r"}, "e:33 e:0D"},
    {"CR LF waits for the next terminator",
     {"at+wtest=30,1\r\n", "\r"},
     "ct",
     {"at+wtest=30,1\r\n\r"},
     nullptr},
    {"0xFF ends a line", {"abc\xFF"}, "t", {"abc\xFF"}, "e:FF"},
    {"two lines in one read go together", {"a\rb\r"}, "t", {"a\rb\r"}, nullptr},
    {"CR inside a read ends nothing", {"a\rb"}, "c", {}, "e:62"},
    {"lines one after the other", {"a\r", "b\r"}, "tt", {"a\r", "b\r"}, nullptr},
    {"empty read", {"ab", "", "\r"}, "cct", {"ab\r"}, "e:62 e:0D"},
    {"longest command",
     {std::string(LineDiscipline::kMaxCommand - 1, 'a') + "\r"},
     "t",
     {std::string(LineDiscipline::kMaxCommand - 1, 'a') + "\r"},
     nullptr},

    // The stop byte
    {"stop byte at the end of a read", {"abc\x03"}, "s", {}, "e:03"},
    {"stop byte alone after a partial line", {"abc", "\x03"}, "cs", {}, nullptr},
    {"stop byte inside a read is an ordinary byte",
     {"a\x03"
      "b",
      "\r"},
     "ct",
     {"a\x03"
      "b\r"},
     nullptr},

    // Factory frames
    {"frame in one read", {kFrame}, "f", {kFrameHanded}, "e:F8 p:6/6/3 d:6"},
    {"frame split after a 0x03 byte",
     {Bytes({0xEE, 0x05, 0x03}), Bytes({0x00, 0x00, 0xF8})},
     "cf",
     {kFrameHanded},
     "e:03 p:3/6/3 e:F8 p:6/6/3 d:6"},
    {"frame start byte alone",
     {Bytes({0xEE}), Bytes({0x05, 0x03, 0x00, 0x00, 0xF8})},
     "cf",
     {kFrameHanded},
     "e:EE p:1/1/1 e:F8 p:6/6/3 d:6"},
    {"length byte in a read of its own",
     {Bytes({0xEE}), Bytes({0x05}), Bytes({0x03, 0x00, 0x00, 0xF8})},
     "ccf",
     {kFrameHanded},
     nullptr},
    {"CR and 0xFF inside a frame end nothing",
     {Bytes({0xEE, 0x06, 0x0D}), Bytes({0xFF}), Bytes({0x01, 0x02, 0x03})},
     "ccf",
     {Bytes({0xEE, 0x06, 0x0D, 0xFF, 0x01, 0x02, 0x03, 0xFF})},
     nullptr},
    {"shortest frame", {Bytes({0xEE, 0x01})}, "f", {Bytes({0xEE, 0x01, 0xFF})}, "e:01 p:2/2/2 d:2"},
    {"longest frame",
     {Bytes({0xEE, 0xFE}) + std::string(253, '\x01')},
     "f",
     {Bytes({0xEE, 0xFE}) + std::string(253, '\x01') + Bytes({0xFF})},
     "e:01 p:255/255/255 d:255"},
    {"a frame then a line start afresh", {kFrame, "x\r"}, "ft", {kFrameHanded, "x\r"}, nullptr},
    {"frame that overshoots its length is text",
     {Bytes({0xEE, 0x02, 0x00, 0x00, 0x0D})},
     "t",
     {Bytes({0xEE, 0x02, 0x00, 0x00, 0x0D})},
     "e:0D p:5/3/2"},
    {"frame jumping over its length waits for a terminator",
     {Bytes({0xEE, 0x04}), Bytes({0x01, 0x02, 0x03, 0x04})},
     "cc",
     {},
     nullptr},
    {"overshooting frame ends on the stop byte", {Bytes({0xEE, 0x02, 0x00, 0x00, 0x03})}, "s", {}, nullptr},
    {"length byte 0xFF announces no length",
     {Bytes({0xEE, 0xFF})},
     "t",
     {Bytes({0xEE, 0xFF})},
     "e:FF p:2/0/2"},
    {"length byte 0 is never complete",
     {Bytes({0xEE, 0x00}), "\r"},
     "ct",
     {Bytes({0xEE, 0x00, 0x0D})},
     "e:00 p:2/1/1 e:0D p:3/1/1"},

    // A buffer that fills without a terminator
    {"full buffer is dropped before the next read", {kFull, "ab\r"}, "ct", {"ab\r"}, "e:78 full:1022 e:0D"},
    {"a read longer than the room is cut",
     {std::string(1100, 'x'), "\r"},
     "ct",
     {"\r"},
     "e:78 full:1022 e:0D"},
};

TEST(LineDiscipline, ReadSequences) {
    for (const ReadCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // New for every case, so no partial line crosses into the next one; within a case the
        // state carries over from read to read.
        LineDiscipline framer;
        TraceReports reports;
        std::string outcomes;
        std::vector<std::string> handed;
        for (const std::string& read : c.reads) {
            // Has to come before each Receive, because this call drops a full buffer. That is why
            // full:1022 stands ahead of the next read's e:0D in the traces.
            framer.PrepareRead(reports);
            Framed framed =
                framer.Receive(reinterpret_cast<const unsigned char*>(read.data()), read.size(), reports);
            outcomes += Letter(framed);
            // Collecting and Stop hand nothing over, so the partial line in front of a stop byte
            // must not appear in the handed list.
            if (framed == Framed::TextLine || framed == Framed::FactoryFrame) {
                // Copied by length, as a frame may hold 0x00 bytes, and before the framer is used
                // for the next read.
                handed.emplace_back(reinterpret_cast<const char*>(framer.Command()),
                                    static_cast<size_t>(framer.Length()));
                // The handlers also read the command as a NUL-terminated text.
                EXPECT_EQ(framer.Command()[framer.Length()], 0);
            }
        }
        EXPECT_EQ(outcomes, c.outcomes);
        EXPECT_EQ(handed, c.handed);
        // The outcomes and commands above are compared even for cases without a trace.
        if (c.trace != nullptr) {
            EXPECT_EQ(reports.trace, c.trace);
        }
    }
}

TEST(LineDiscipline, EachReadMayBringTheFreeRoom) {
    LineDiscipline framer;
    TraceReports reports;
    EXPECT_EQ(framer.PrepareRead(reports), static_cast<size_t>(LineDiscipline::kMaxCommand));
    const std::string part = "at+wtest";
    framer.Receive(reinterpret_cast<const unsigned char*>(part.data()), part.size(), reports);
    // The eight bytes of the partial line are taken off the room: 1022 - 8 = 1014.
    EXPECT_EQ(framer.PrepareRead(reports), LineDiscipline::kMaxCommand - part.size());
    // Offers 1022 bytes where 1014 fit, so the surplus is cut and the length stops at the maximum.
    framer.Receive(reinterpret_cast<const unsigned char*>(kFull.data()), kFull.size(), reports);
    EXPECT_EQ(framer.Length(), LineDiscipline::kMaxCommand);
    // Full: dropped, and the whole room is free again.
    EXPECT_EQ(framer.PrepareRead(reports), static_cast<size_t>(LineDiscipline::kMaxCommand));
    EXPECT_EQ(framer.Length(), 0);
    // One last byte for each Receive, 't' and then 'x'. The first two PrepareRead calls report
    // nothing; only the one that meets a full buffer does.
    EXPECT_EQ(reports.trace, "e:74 e:78 full:1022");
}

}  // namespace
