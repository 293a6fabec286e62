// Key images whose identity has an unusual form, through write, read and
// delete against a scripted key store on the virtual clock: the readers
// that print bytes of the image itself as characters, and the readers that
// print nothing at all when their key file is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "fake_line.h"
#include "pc_identity.h"
#include "pc_session.h"

namespace {

using zz::pc::FindKeyKind;
using zz::pc::KeyKind;
using zz::pc::Outcome;
using zz::pc::Printable;
using zz::pc::Result;
using zz::pc::Session;
using zz::test::pc::AnswerLineCheck;
using zz::test::pc::FakeLine;

// A TV's key store with the readers of the Widevine, Netflix and DTCP-IP
// keys as the TV prints them: the image's bytes 76-91 as characters up to a
// zero byte, the DTCP-IP bytes 60-64 in hexadecimal twice; nothing at all
// for a missing key file.
struct KeyStoreTv {
    FakeLine line;
    std::map<std::string, std::vector<uint8_t>> store;
    std::string writing;           // the kind of the transfer in progress
    std::vector<uint8_t> pending;  // the image a transfer stores (the test's own)
    bool removalFails = false;     // "delete KIND" says OK:0000 and leaves the file

    KeyStoreTv() {
        line.onWrite = [this](const std::string& bytes) {
            if (writing.empty() && AnswerLineCheck(&line, bytes)) return;
            if (!writing.empty()) {
                // A block of lines is one chunk: acknowledged, then reported.
                const std::string report = "\x06K " + std::to_string(bytes.size()) + " bytes, " +
                                           std::to_string(std::count(bytes.begin(), bytes.end(), '\r')) +
                                           " lines \n";
                if (bytes.find(":00000001FF") != std::string::npos) {
                    store[writing] = pending;
                    writing.clear();
                    line.Send(report + "~~ 0 wirte MAC Ending\nKEY BIN File Size = " +
                                  std::to_string(pending.size()) + " \n~~ 1 wirte MAC into tmp file.\n",
                              700);
                } else {
                    line.Send(report, 700);
                }
                return;
            }
            for (const char* kind : {"wdv", "nfx", "dip"}) {
                const KeyKind& k = *FindKeyKind(kind);
                if (bytes == std::string(k.writeCommand) + "\r") {
                    writing = kind;
                    line.Send("\x06~~ wirte Starting\n", 500);
                } else if (bytes == std::string("read ") + kind + "\r") {
                    line.Send(bytes + Reader(kind), 500);
                } else if (bytes == std::string(k.deleteCommand) + "\r") {
                    if (!removalFails) store.erase(kind);
                    line.Send(bytes + "OK:0000", 500);
                }
            }
        };
    }

    std::string Reader(const std::string& kind) const {
        auto it = store.find(kind);
        if (it == store.end()) return "";
        const std::vector<uint8_t>& image = it->second;
        auto at = [&](size_t i) { return i < image.size() ? image[i] : uint8_t(0); };
        if (kind == "dip") {
            char text[16];
            snprintf(text, sizeof text, "%02X%02X%02X%02X%02X", at(60), at(61), at(62), at(63), at(64));
            return "dtcp-ip len = " + std::to_string(image.size()) + " \ndip " + text + "\n" + text + "\n";
        }
        std::string text;
        for (size_t i = 76; i < 92 && at(i) != 0; ++i) text += static_cast<char>(at(i));
        return kind + " " + text + "\n";
    }
};

// An image of 128 bytes with `identity` at byte 76 (and a zero behind it).
std::vector<uint8_t> ImageWith(const std::string& identity) {
    std::vector<uint8_t> image(128);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(0x41 + i % 26);
    for (size_t i = 0; i < 16; ++i) image[76 + i] = i < identity.size() ? identity[i] : 0;
    return image;
}

struct Form {
    const char* name;
    std::string identity;
};

// Identities of every form the image can give the character readers.
const Form kForms[] = {
    {"printable", "WV-DEVICE-000123"},
    {"binary", std::string("\x80\xFE\xFFK\xC3\xA9\x90\xA0\xB1\xC2\xD3\xE4\xF5\x86\x97\xA8", 16)},
    {"control bytes", std::string("\x01\x02\x07\x08\x09\x0B\x0C\x7FID\x1F\x10", 12)},
    {"empty", ""},
    {"leading blank", " ESN 42"},
    {"UTF-8 text, shown as it is elsewhere",
     "W\xC3\xAF"
     "d\xC3\xA9vine \xC3\x89SN7"},
};

// The texts of a conversation that may leave the PC: events and the result.
struct Said {
    std::string all;
    void Add(const std::string& text) { all += text + "\n"; }
};

Session Watched(KeyStoreTv* pTv, Said* pSaid) {
    Session session(&pTv->line);
    // Each event's text, and the line the client shows for it.
    session.OnEvent([pSaid](const zz::pc::Event& event) {
        pSaid->Add(event.text);
        std::string line;
        if (zz::pc::RenderEvent(event, &line) != zz::pc::EventLine::kNone) pSaid->Add(line);
    });
    return session;
}

TEST(PcSessionKeyForms, CharacterIdentitiesOfEveryFormWriteReadAndDelete) {
    for (const char* kindName : {"wdv", "nfx"}) {
        const KeyKind& kind = *FindKeyKind(kindName);
        for (const Form& form : kForms) {
            SCOPED_TRACE(std::string(kindName) + ", " + form.name + " identity");
            KeyStoreTv tv;
            Said said;
            Session session = Watched(&tv, &said);
            zz::pc::HexImage image;
            std::string error;
            tv.pending = ImageWith(form.identity);
            ASSERT_TRUE(zz::pc::ImageFromBinary(tv.pending, 32, &image, &error));

            Result written = session.WriteKey(kind, image);
            EXPECT_EQ(written.outcome, Outcome::kOk) << written.error;
            EXPECT_FALSE(written.unverified);

            Result read = session.Read(kind);
            EXPECT_EQ(read.outcome, Outcome::kOk) << read.error;
            std::string expected = std::string(kindName) + " " + form.identity;
            while (expected.back() == ' ') expected.pop_back();
            EXPECT_EQ(read.lines, std::vector<std::string>{expected});

            tv.removalFails = true;
            Result kept = session.Delete(kind);
            EXPECT_EQ(kept.outcome, Outcome::kFailed) << kept.error;
            said.Add(written.error + read.answer + read.error + kept.answer + kept.error);

            tv.removalFails = false;
            Result removed = session.Delete(kind);
            EXPECT_EQ(removed.outcome, Outcome::kOk) << removed.error;
            EXPECT_EQ(tv.store.count(kindName), 0u);
            said.Add(removed.error);

            // No byte of the identity leaves the PC side: the line is shown
            // as its tag and digest.
            if (form.identity.size() >= 4) {
                EXPECT_EQ(said.all.find(form.identity.substr(1, 3)), std::string::npos)
                    << Printable(said.all);
                EXPECT_EQ(said.all.find(Printable(form.identity).substr(1, 6)), std::string::npos)
                    << Printable(said.all);
            }
        }
    }
}

// The Widevine, Netflix and DTCP-IP readers print nothing for a missing key
// file: the read's probe shows the TV took the line and printed no key, an
// answer and not a timeout.
TEST(PcSessionKeyForms, AReaderSilentForAMissingKeyAnswersNoKey) {
    for (const char* kindName : {"wdv", "nfx", "dip"}) {
        SCOPED_TRACE(kindName);
        KeyStoreTv tv;
        Said said;
        Session session = Watched(&tv, &said);
        Result read = session.Read(*FindKeyKind(kindName));
        EXPECT_EQ(read.outcome, Outcome::kFailed) << read.error;
        EXPECT_NE(read.error.find("no " + std::string(kindName) + " key"), std::string::npos) << read.error;
        EXPECT_TRUE(read.lines.empty());
        // Then a key written is read as it is.
        zz::pc::HexImage image;
        std::string error;
        tv.pending = ImageWith("ID-7");
        ASSERT_TRUE(zz::pc::ImageFromBinary(tv.pending, 32, &image, &error));
        EXPECT_EQ(session.WriteKey(*FindKeyKind(kindName), image).outcome, Outcome::kOk);
        read = session.Read(*FindKeyKind(kindName));
        EXPECT_EQ(read.outcome, Outcome::kOk) << read.error;
        EXPECT_FALSE(read.lines.empty());
    }
}

// A silent reader that has begun its lines is waited for, not probed: on a
// slow line its last line may come long after its first.
TEST(PcSessionKeyForms, AReaderThatHasBegunIsWaitedFor) {
    const struct {
        const char* name;
        uint64_t restUs;  // when the rest of the reader's output comes; 0: never
        Outcome outcome;
        int lineChecks;
    } kCases[] = {
        {"rest after 0.2 s", 200000, Outcome::kOk, 2},
        {"rest after 5 s", 5000000, Outcome::kOk, 2},
        {"rest never", 0, Outcome::kTimeout, 2},
    };
    for (const auto& c : kCases) {
        zz::test::pc::ScriptedTv tv;
        tv.replies["read dip\r"] = {{"read dip\rdtcp-ip len = 70 \ndip DEADBEEF01\n", 3000}};
        if (c.restUs != 0) tv.replies["read dip\r"].push_back({"DEADBEEF01\n", c.restUs});
        Session session = tv.MakeSession();
        Result r = session.Read(*FindKeyKind("dip"));
        EXPECT_EQ(r.outcome, c.outcome) << c.name << ": " << r.error;
        if (c.outcome == Outcome::kOk) {
            EXPECT_EQ(r.lines, (std::vector<std::string>{"dip DEADBEEF01", "DEADBEEF01"})) << c.name;
        }
        EXPECT_EQ(tv.lineChecks, c.lineChecks) << c.name;
    }
}

}  // namespace
