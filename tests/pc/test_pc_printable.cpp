// What the PC side shows of a TV's text: characters a terminal draws in
// place stay as they are, everything else becomes \xNN; and a complaint
// on standard error, whatever its caller put in it.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <string>
#include <vector>

#include "pc_program.h"
#include "pc_protocol.h"

namespace {

using zz::pc::Printable;

// A text and how it is shown.
struct Case {
    // Printed by the assertions below when a row fails, since the loops go on past a failed row
    // and the raw bytes alone would be hard to place.
    const char* what;
    // Raw bytes rather than characters. It is a std::string so that a row can hold a NUL, which
    // needs the constructor with an explicit length: a plain literal would end at the first NUL.
    std::string in;
    std::string shown;
};

TEST(PcPrintable, ShowsWellFormedCharactersAndEscapesTheRest) {
    // Rows come in pairs around each boundary, such as U+0085 escaped and U+00A0 kept, or U+202E
    // escaped and U+202F kept. Some literals are split after a \x escape because the escape takes
    // every hex digit that follows: "\x9B" joined to "31m" would be read as one oversized number.
    // Keep the split when adding rows.
    const Case cases[] = {
        {"ASCII", "ok 12 ~", "ok 12 ~"},
        {"two-byte character", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"three-byte characters", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"four-byte character", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
        {"no-break space, the first past C1", "\xC2\xA0", "\xC2\xA0"},
        {"replacement character", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {"narrow no-break space next to the overrides", "\xE2\x80\xAF", "\xE2\x80\xAF"},
        {"superscript zero past the isolates", "\xE2\x81\xB0", "\xE2\x81\xB0"},
        {"last code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"C0 controls and DEL", std::string("a\x1b[0m\x00\x7f", 7), "a\\x1B[0m\\x00\\x7F"},
        {"CR and LF", "a\r\nb", "a\\x0D\\x0Ab"},
        {"tab", "a\tb", "a\tb"},
        {"C1 next line", "\xC2\x85", "\\xC2\\x85"},
        {"C1 control sequence introducer",
         "x\xC2\x9B"
         "31m",
         "x\\xC2\\x9B31m"},
        {"line separator", "\xE2\x80\xA8", "\\xE2\\x80\\xA8"},
        {"paragraph separator", "\xE2\x80\xA9", "\\xE2\\x80\\xA9"},
        {"left-to-right embedding", "\xE2\x80\xAA", "\\xE2\\x80\\xAA"},
        {"right-to-left override",
         "a\xE2\x80\xAE"
         "cba",
         "a\\xE2\\x80\\xAEcba"},
        {"left-to-right isolate", "\xE2\x81\xA6", "\\xE2\\x81\\xA6"},
        {"pop directional isolate", "\xE2\x81\xA9", "\\xE2\\x81\\xA9"},
        {"noncharacter U+FFFE", "\xEF\xBF\xBE", "\\xEF\\xBF\\xBE"},
        {"noncharacter U+FFFF", "\xEF\xBF\xBF", "\\xEF\\xBF\\xBF"},
        {"stray continuation byte",
         "a\x80"
         "b",
         "a\\x80b"},
        {"lead byte at the end", "caf\xC3", "caf\\xC3"},
        {"truncated three-byte character",
         "\xE6\x97"
         "a",
         "\\xE6\\x97a"},
        {"truncated four-byte character at the end", "\xF0\x9F\x98", "\\xF0\\x9F\\x98"},
        {"lead byte then a new character", "\xC3\xC3\xA9", "\\xC3\xC3\xA9"},
        {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"overlong three-byte NUL", "\xE0\x80\x80", "\\xE0\\x80\\x80"},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", "\\xF0\\x8F\\xBF\\xBF"},
        {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"bytes that start nothing", "\xF8\xFE\xFF", "\\xF8\\xFE\\xFF"},
        {"a control between characters", "\xC3\xA9\x1b\xC3\xA9", "\xC3\xA9\\x1B\xC3\xA9"},
    };
    for (const Case& c : cases) EXPECT_EQ(Printable(c.in), c.shown) << c.what;
    // With keepNewlines the CR is dropped and the LF stays, but U+2028 is still escaped although
    // it also separates lines.
    EXPECT_EQ(Printable("a\r\n\xC3\xA9\xE2\x80\xA8", true), "a\n\xC3\xA9\\xE2\\x80\\xA8");
}

// An independent reading of what may reach a terminal: well-formed UTF-8 by
// its byte ranges (RFC 3629, table 3-7 of the Unicode standard), with no C0
// or C1 control, DEL, separator or bidirectional control among it.
bool SafeForTerminal(const std::string& text, bool keepNewlines) {
    // Plain char may be signed, and then 0xC2 would be negative and fall into the ASCII branch
    // below.
    const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto in = [](unsigned b, unsigned low, unsigned high) { return b >= low && b <= high; };
    // No increment here: the ASCII branch steps by one byte, the others by the length of the
    // character they recognised.
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = byteAt(i);
        if (b < 0x80) {
            // Tab passes in both modes and LF only with keepNewlines. CR fails in both, so text
            // shown with keepNewlines must have lost it or had it escaped.
            if ((b < 0x20 && b != '\t' && !(keepNewlines && b == '\n')) || b == 0x7F) return false;
            ++i;
            continue;
        }
        // These values stand for a lead byte that no branch below takes (0x80 to 0xC1, 0xF5 to
        // 0xFF), so such a byte is rejected before a step of zero could repeat the loop forever.
        size_t n = 0;
        bool ok = false;
        // Each branch compares this with its length before it reads the following bytes, so a
        // character cut off at the end of the text fails without reading past it.
        const size_t left = text.size() - i;
        // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII. After
        // 0xC2, a second byte below 0xA0 would be a C1 control: C2 85 is U+0085, while C2 A0 is
        // U+00A0 and passes.
        if (in(b, 0xC2, 0xDF)) {
            n = 2;
            ok = left >= 2 && in(byteAt(i + 1), 0x80, 0xBF) && !(b == 0xC2 && byteAt(i + 1) < 0xA0);
        } else if (in(b, 0xE0, 0xEF)) {
            n = 3;
            // After 0xE0 a second byte below 0xA0 would encode a point under U+0800, which is
            // overlong. After 0xED one above 0x9F would be a surrogate: ED A0 80 is U+D800.
            const unsigned low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
            ok = left >= 3 && in(byteAt(i + 1), low, high) && in(byteAt(i + 2), 0x80, 0xBF);
            // E2 80 A8 to AE are U+2028 to U+202E, the separators and the embeddings and
            // overrides; E2 81 A6 to A9 are the isolates U+2066 to U+2069. Their neighbours, such
            // as U+202F, pass.
            if (ok && b == 0xE2) {
                const unsigned second = byteAt(i + 1), third = byteAt(i + 2);
                if (second == 0x80 && in(third, 0xA8, 0xAE)) ok = false;
                if (second == 0x81 && in(third, 0xA6, 0xA9)) ok = false;
            }
            // EF BF BE and EF BF BF are the noncharacters U+FFFE and U+FFFF; U+FFFD just before
            // them passes.
            if (ok && b == 0xEF && byteAt(i + 1) == 0xBF && byteAt(i + 2) >= 0xBE) ok = false;
        } else if (in(b, 0xF0, 0xF4)) {
            n = 4;
            // The same idea for four bytes: F0 needs at least 0x90 to reach U+10000, and F4 at
            // most 0x8F to stay within U+10FFFF.
            const unsigned low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
            ok = left >= 4 && in(byteAt(i + 1), low, high) && in(byteAt(i + 2), 0x80, 0xBF) &&
                 in(byteAt(i + 3), 0x80, 0xBF);
        }
        if (!ok) return false;
        i += n;
    }
    return true;
}

// The input again from what Printable showed (of a text without a
// backslash, and without `keepNewlines`, which drops CR).
std::string Unescaped(const std::string& shown) {
    std::string out;
    for (size_t i = 0; i < shown.size(); ++i) {
        // An escape takes four characters, so the index of its last digit, i + 3, must still be
        // inside the text. The two digits are not checked: std::stoi throws if the first is not
        // hex.
        if (shown[i] == '\\' && i + 3 < shown.size() && shown[i + 1] == 'x') {
            out += static_cast<char>(std::stoi(shown.substr(i + 2, 2), nullptr, 16));
            // Together with the loop's own ++i this passes all four characters.
            i += 3;
        } else {
            out += shown[i];
        }
    }
    return out;
}

// UTF-8 of a code point, written out here so that surrogates and code
// points past U+10FFFF can be generated too.
std::string Encoded(uint32_t point) {
    std::string out;
    // Picks the length from the size of the point alone and rejects nothing: 0xD800 gives ED A0 80
    // and 0x110000 gives F4 90 80 80, both of which Printable has to escape.
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | ((point >> 18) & 0x07));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
    return out;
}

// Text as a TV's console may send it: pieces of single bytes of any value,
// encodings of code points around the edges that matter, and their
// truncations, in any order.
rc::Gen<std::string> ConsoleText() {
    // Single bytes and the ASCII range can both yield a backslash, which is why the properties
    // below test for one before they undo the escapes. The upper bound 0x140000 is exclusive, so
    // the largest points still get the lead byte F4 and fail only by their second byte.
    const rc::Gen<std::string> piece = rc::gen::oneOf(
        rc::gen::map(rc::gen::arbitrary<unsigned char>(),
                     [](unsigned char b) { return std::string(1, static_cast<char>(b)); }),
        rc::gen::map(rc::gen::inRange<uint32_t>(0x20, 0x7F), [](uint32_t p) { return Encoded(p); }),
        rc::gen::map(rc::gen::inRange<uint32_t>(0x80, 0x140000), [](uint32_t p) { return Encoded(p); }),
        rc::gen::map(
            rc::gen::elementOf(std::vector<uint32_t>{
                0x85,   0x9B,   0x9F,   0xA0,   0x2027, 0x2028, 0x2029, 0x202A, 0x202E,   0x202F,  0x2065,
                0x2066, 0x2069, 0x206A, 0xD800, 0xDFFF, 0xFFFD, 0xFFFE, 0xFFFF, 0x10FFFF, 0x110000}),
            [](uint32_t p) { return Encoded(p); }),
        rc::gen::map(
            rc::gen::pair(rc::gen::inRange<uint32_t>(0x80, 0x110000), rc::gen::inRange<size_t>(1, 3)),
            [](const std::pair<uint32_t, size_t>& cut) {
                const std::string whole = Encoded(cut.first);
                // Points from 0x80 up take at least two bytes, so size() - 1 is never zero and the
                // piece is a non-empty, incomplete prefix: C3 A9 is cut to C3, and E6 97 A5 with a
                // cut of 2 to E6 97.
                return whole.substr(0, std::min(cut.second, whole.size() - 1));
            }));
    // The pieces are joined without a gap, so a truncated one may be completed or broken by the
    // bytes after it.
    return rc::gen::map(rc::gen::container<std::vector<std::string>>(piece),
                        [](const std::vector<std::string>& pieces) {
                            std::string text;
                            for (const std::string& p : pieces) text += p;
                            return text;
                        });
}

// Replay a failure with RC_PARAMS="seed=N" (the seed is printed with the
// shrunk text).
RC_GTEST_PROP(PcPrintable, NeverShowsAControlOrBrokenUtf8AndLosesNothing, ()) {
    const std::string text = *ConsoleText();
    const std::string shown = Printable(text);
    RC_ASSERT(SafeForTerminal(shown, false));
    RC_ASSERT(SafeForTerminal(Printable(text, true), true));
    // A backslash in the input is not escaped, so a literal \x41 there would be undone to "A" and
    // the comparison would fail for no fault of Printable.
    if (text.find('\\') == std::string::npos) RC_ASSERT(Unescaped(shown) == text);
}

RC_GTEST_PROP(PcPrintable, LeavesPrintableAsciiAsItIs, ()) {
    // The upper bound is exclusive, so this covers space to '~' and leaves out DEL. The backslash
    // is included and must come through single.
    const std::string text = *rc::gen::container<std::string>(rc::gen::inRange<char>(0x20, 0x7F));
    RC_ASSERT(Printable(text) == text);
    RC_ASSERT(Printable(text, true) == text);
}

// What Complain writes of `text`, from the lead to its line end.
std::string Complained(const std::string& text) {
    // Capture has to start before the call and is ended by reading it back; googletest allows only
    // one stderr capture at a time.
    testing::internal::CaptureStderr();
    zz::pc::Complain(text);
    return testing::internal::GetCapturedStderr();
}

TEST(PcComplain, ShowsEveryControlByteEscapedOnceAndItsOwnLinesAsTheyAre) {
    // Unlike Printable with keepNewlines, a complaint shows CR as \x0D while keeping the LF:
    // "a\r\nb" becomes "a\x0D", a line end and "b". The last row passes in text that is already
    // escaped, whose backslashes must not be escaped again.
    const Case cases[] = {
        {"a plain complaint", "cannot read seq/a.seq: No such file", "cannot read seq/a.seq: No such file"},
        {"its own lines", "a.seq:3: no command\na.seq:5: no command",
         "a.seq:3: no command\na.seq:5: no command"},
        {"a tab", "name\tvalue", "name\tvalue"},
        {"a character past ASCII", "station Caf\xC3\xA9", "station Caf\xC3\xA9"},
        {"a screen clear in a file name", "cannot read \x1B[2J\x1B[H.seq", "cannot read \\x1B[2J\\x1B[H.seq"},
        {"an OSC title", "\x1B]0;owned\x07x", "\\x1B]0;owned\\x07x"},
        {"CR that would overwrite the line", "fixture 3\rall passed", "fixture 3\\x0Dall passed"},
        {"CR before a line end", "a\r\nb", "a\\x0D\nb"},
        {"BEL", "ring\x07", "ring\\x07"},
        {"NUL and DEL", std::string("a\x00\x7F", 3), "a\\x00\\x7F"},
        {"C1 control sequence introducer",
         "\xC2\x9B"
         "31mred",
         "\\xC2\\x9B31mred"},
        {"C1 next line",
         "a\xC2\x85"
         "b",
         "a\\xC2\\x85b"},
        {"a right-to-left override",
         "id \xE2\x80\xAE"
         "cba",
         "id \\xE2\\x80\\xAEcba"},
        {"a stray byte", "id \xFF\xFE", "id \\xFF\\xFE"},
        {"a truncated character", "caf\xC3", "caf\\xC3"},
        {"an overlong ESC", "\xC1\x9B[2J", "\\xC1\\x9B[2J"},
        {"a name already shown escaped", Printable("\x1B[2J\r\n"), "\\x1B[2J\\x0D\\x0A"},
    };
    for (const Case& c : cases) {
        // The lead is expected once, even for a complaint of two lines, and one line end is added
        // after the text.
        EXPECT_EQ(Complained(c.in), std::string(zz::pc::kProgramLead) + c.shown + "\n") << c.what;
        EXPECT_EQ(zz::pc::ComplaintText(c.in), c.shown) << c.what;
    }
    testing::internal::CaptureStderr();
    // The message is escaped like any other complaint, and the hint about --help follows on a line
    // of its own, without a second lead.
    EXPECT_EQ(zz::pc::UsageError("unknown command '\x1B[2J'"), 64);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(zz::pc::kProgramLead) +
                  "unknown command '\\x1B[2J'\nRun with --help for more information.\n");
}

// Whatever a complaint holds, its lines reach a terminal with no control
// byte but their ends, and what Printable showed comes through unchanged.
RC_GTEST_PROP(PcComplain, NeverShowsAControlAndNeverEscapesTwice, ()) {
    const std::string text = *ConsoleText();
    RC_ASSERT(SafeForTerminal(zz::pc::ComplaintText(text), true));
    // Printable without keepNewlines leaves no control but tab, so ComplaintText has nothing left
    // to change in its result.
    RC_ASSERT(zz::pc::ComplaintText(Printable(text)) == Printable(text));
    // This works although line ends are kept, because ComplaintText escapes CR instead of dropping
    // it, and Unescaped copies a plain LF as it is.
    if (text.find('\\') == std::string::npos) RC_ASSERT(Unescaped(zz::pc::ComplaintText(text)) == text);
}

}  // namespace
