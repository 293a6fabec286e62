// The identity a key image holds, as the PC side computes it, against the
// TV's own readers: each image goes through a real key transfer into the
// stand-in TV's key store, and "read KIND" runs the library's reader on the
// stored file.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pc_identity.h"
#include "pc_protocol.h"
#include "test_keys_util.h"

using zz::pc::ExpectedIdentity;
using zz::pc::ExpectedLengthLine;
using zz::pc::FindKeyKind;
using zz::pc::IdentityLineForm;
using zz::pc::KeyKind;

namespace {

// Printable bytes, a different one at each of 94 places in a row, so a
// reader that takes the wrong place prints other characters or digits.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> image(n);
    for (size_t i = 0; i < n; ++i) image[i] = static_cast<uint8_t>(0x21 + (i * 5) % 94);
    return image;
}

std::vector<uint8_t> With(std::vector<uint8_t> image, size_t at, const std::string& bytes) {
    if (image.size() < at + bytes.size()) image.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<long>(at));
    return image;
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        std::string line = text.substr(from, end - from);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    if (from < text.size()) lines.push_back(text.substr(from));
    return lines;
}

class IdentityReadBackTest : public zz::test::keys::KeyLineTest {
protected:
    // Sends the image through a key transfer of the kind, then reads it
    // back; the lines the reader printed, trailing blanks dropped.
    std::vector<std::string> StoreAndRead(const KeyKind& kind, const std::vector<uint8_t>& image) {
        Feed(std::string(kind.writeCommand) + "\r");
        std::string end;
        for (const std::string& line : zz::test::keys::HexLinesOf(image, 16)) end = Feed(line + "\r").err;
        EXPECT_NE(end.find("~~ 1 wirte MAC into tmp file.\n"), std::string::npos) << kind.name << ": " << end;
        return LinesOf(Feed(std::string("read ") + kind.name + "\r").err);
    }
};

TEST_F(IdentityReadBackTest, TheComputedIdentityIsWhatTheTvsReaderPrints) {
    struct Case {
        const char* kind;
        std::string what;
        std::vector<uint8_t> image;
    };
    std::vector<Case> cases;
    for (const char* kind : {"mac", "pvr", "cip", "hc2", "dip", "wdv", "nfx"}) {
        cases.push_back({kind, "100 bytes", Pattern(100)});
        // hc2r, wdv and nfx reach beyond the end of the file: zeros.
        cases.push_back({kind, "80 bytes", Pattern(80)});
        cases.push_back({kind, "64 bytes", Pattern(64)});
        cases.push_back({kind, "empty", {}});
        std::mt19937 random(static_cast<unsigned>(cases.size()));
        for (size_t size : {96, 112, 4096})
            cases.push_back({kind, "random", zz::test::keys::RandomBytes(size, &random)});
    }
    cases.push_back({"pvr", "first 16 bytes zero", With(std::vector<uint8_t>(16, 0), 16, "PVR")});
    cases.push_back({"pvr", "CRC with leading zero digits", With({}, 0, "PVRKEY-000000246")});
    cases.push_back({"wdv", "trailing blanks", With(Pattern(96), 76, "ID 42   " + std::string(8, ' '))});
    cases.push_back({"nfx", "a zero byte ends the text", With(Pattern(96), 76, std::string("ESN\0tail", 8))});

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + ", " + c.what + " image of " + std::to_string(c.image.size()));
        const KeyKind& kind = *FindKeyKind(c.kind);
        std::vector<std::string> printed = StoreAndRead(kind, c.image);
        std::string lengthLine;
        if (ExpectedLengthLine(kind, c.image, &lengthLine)) {
            ASSERT_FALSE(printed.empty());
            EXPECT_EQ(printed.front(), lengthLine);
            printed.erase(printed.begin());
        }
        std::vector<std::string> expected;
        std::string why;
        if (ExpectedIdentity(kind, c.image, &expected, &why)) {
            EXPECT_EQ(printed, expected);
            for (size_t i = 0; i < expected.size(); ++i)
                EXPECT_TRUE(IdentityLineForm(kind, static_cast<int>(i), expected[i])) << expected[i];
        } else if (zz::pc::PrintsImageText(kind) && !c.image.empty()) {
            // A character identity with a line end or an escape byte: the
            // reader's line, cut or not, still shows a key of its form.
            EXPECT_FALSE(why.empty());
            ASSERT_FALSE(printed.empty());
            EXPECT_TRUE(IdentityLineForm(kind, 0, printed.front())) << zz::pc::Printable(printed.front());
        } else {
            // Then the reader printed nothing the PC could take for an identity.
            EXPECT_FALSE(why.empty());
            EXPECT_TRUE(expected.empty());
            for (const std::string& line : printed) {
                for (int i = 0; i < kind.readLines; ++i)
                    EXPECT_FALSE(IdentityLineForm(kind, i, line)) << line;
            }
        }
    }
}

TEST(ExpectedIdentity, AControlByteAmongTheCharactersCannotBeCompared) {
    // The reader prints it as it is: a line break would cut the line short
    // and look like a shorter identity.
    for (const char* control : {"AB\nCD", "AB\rCD", "AB\x1b"}) {
        std::vector<std::string> lines;
        std::string why;
        EXPECT_FALSE(ExpectedIdentity(*FindKeyKind("wdv"), With(Pattern(96), 76, control), &lines, &why));
        EXPECT_NE(why.find("byte 78"), std::string::npos) << why;
        EXPECT_TRUE(lines.empty());
    }
}

TEST(IdentityLineForm, TakesOnlyTheLinesTheReadersFormat) {
    const std::string kKernel = "[   12.345678] usb 1-1: new device";
    const struct {
        const char* kind;
        int index;
        std::string line;
        bool form;
    } kCases[] = {
        {"hc2", 0, "hc2r 7E11223344", true},
        {"hc2", 1, "hc2s 7E11223344", true},
        {"hc2", 1, "hc2r 7E11223344", false},  // the other line's tag
        {"hc2", 0, "hc2r 7E112233", false},    // too short
        {"hc2", 0, "hc2r 7E1122334455", false},
        {"hc2", 0, "hc2r 7e11223344", false},  // the reader prints upper case
        {"hc2", 0, "hc2r 7E11" + kKernel, false},
        {"hc2", 0, "hc2r7E11223344", false},
        {"hc2", 2, "hc2r 7E11223344", false},
        {"cip", 0, "ciph A0A1A2A3A4A5A6A7", true},
        {"cip", 0, "ciph A0A1A2A3", false},
        {"cip", 1, "cip 11223344", true},
        {"cip", 1, "cip A0A1A2A3A4A5A6A7", false},
        {"dip", 0, "dip DEADBEEF01", true},
        {"dip", 1, "DEADBEEF01", true},
        {"dip", 1, "dip DEADBEEF01", false},
        {"dip", 1, "DEADBEEF0G", false},
        {"dip", 1, "dtcp-ip len = 70", false},
        {"pvr", 0, "pvr a01f0f", true},
        {"pvr", 0, "pvr 0", true},
        {"pvr", 0, "pvr 89abcdef", true},
        {"pvr", 0, "pvr 089abcde", false},  // no leading zeros
        {"pvr", 0, "pvr 189abcdef", false},
        {"pvr", 0, "pvr A01F0F", false},
        {"pvr", 0, "pvr", false},
        {"pvr", 0, "Error 000B", false},
        {"wdv", 0, "wdv WV-DEVICE-000123", true},
        {"wdv", 0, "wdv", true},  // an empty identity
        {"wdv", 0, "wdv  leading", true},
        {"wdv", 0, "wdv WV-DEVICE-0001234", false},  // 17 characters
        {"wdv", 0, "wdv AB\x1b[0m", true},           // image bytes, whatever they are
        {"wdv", 0, std::string("wdv \x80\xFF\x01\x7F", 8), true},
        {"wdv", 0, std::string("wdv AB\0CD", 9), false},  // a zero byte ends the text
        {"wdv", 0, "wdv AB\rCD", false},
        {"nfx", 0, "nfx " + kKernel.substr(0, 16), true},  // sixteen printable characters
        {"nfx", 0, "nfx " + kKernel, false},
        {"nfx", 0, "nfxESN", false},
        {"mac", 0, "mac 00:11:22:33:44:55", false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(IdentityLineForm(*FindKeyKind(c.kind), c.index, c.line), c.form)
            << c.kind << " line " << c.index << ": \"" << c.line << "\"";
    }
}

}  // namespace
