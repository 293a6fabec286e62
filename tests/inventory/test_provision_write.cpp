// What a key write that broke off leaves its image as: the provisioner reads
// how far the write got from the session's result, and the image is free
// again only while none of its lines can have left the PC, in doubt once
// any may have reached the TV, written first once the TV reported taking it.
#include <algorithm>

#include "fake_line.h"
#include "inventory_fixture.h"
#include "pc_provision.h"

namespace zz::test::inventory {
namespace {

using zz::pc::Carried;
using zz::pc::LeftAs;
using zz::pc::Outcome;
using zz::pc::Reached;
using zz::test::pc::AnswerLineCheck;
using zz::test::pc::FakeLine;

const char kIdentity[] = "WV-DEVICE-000123";

// Where the scripted TV lets a wdv write break off.
enum class Break {
    kNone,            // the write goes through and reads back
    kNoAcknowledge,   // the write command gets no acknowledge: no line is sent
    kLineLost,        // the line goes away under the first block of HEX lines
    kNoHandOver,      // the image is converted, its hand-over never reported
    kSilentReadBack,  // handed over, then the TV answers nothing more
    kOtherReadBack,   // handed over, and the read-back shows another identity
};

// A TV with a Widevine key store, its reader printing the image's bytes
// 76-91 (nothing for a missing key), breaking off where the case says.
struct WidevineTv {
    FakeLine line;
    Break at = Break::kNone;
    std::string stored;    // the identity the reader prints
    bool writing = false;  // a transfer is under way
    bool mute = false;
    size_t dataBytes = 0;  // the image's size, as the TV reports it converted

    WidevineTv() {
        line.onWrite = [this](const std::string& bytes) {
            if (mute) return;
            if (writing) return TakeLines(bytes);
            if (AnswerLineCheck(&line, bytes)) return;
            if (bytes == "write wdv\r") {
                if (at == Break::kNoAcknowledge) return;
                writing = true;
                line.Send("\x06~~ wirte Starting\n", 500);
            } else if (bytes == "read wdv\r") {
                line.Send(bytes + (stored.empty() ? "" : "wdv " + stored + "\n"), 500);
            }
        };
    }

    void TakeLines(const std::string& bytes) {
        if (at == Break::kLineLost) {
            line.broken = true;
            return;
        }
        const std::string report = "\x06K " + std::to_string(bytes.size()) + " bytes, " +
                                   std::to_string(std::count(bytes.begin(), bytes.end(), '\r')) + " lines \n";
        if (bytes.find(":00000001FF") == std::string::npos) {
            line.Send(report, 700);
            return;
        }
        writing = false;
        std::string end =
            report + "~~ 0 wirte MAC Ending\nKEY BIN File Size = " + std::to_string(dataBytes) + " \n";
        if (at != Break::kNoHandOver) {
            end += "~~ 1 wirte MAC into tmp file.\n";
            stored = at == Break::kOtherReadBack ? "WV-DEVICE-999999" : kIdentity;
            mute = at == Break::kSilentReadBack;
        }
        line.Send(end, 700);
    }
};

const char* LeftName(LeftAs left) {
    switch (left) {
        case LeftAs::kFree:
            return "free";
        case LeftAs::kInDoubt:
            return "in doubt";
        case LeftAs::kWrittenInDoubt:
            return "written, in doubt";
    }
    return "?";
}

// The rule alone, every stage a write can reach for both ways an identity
// travels.
TEST(ProvisionWrite, AFailedWriteFreesItsIdentityOnlyWhileNothingOfItCanHaveLeft) {
    struct Case {
        Reached reached;
        LeftAs key;  // carried behind the acknowledge
        LeftAs inRequest;
    };
    const Case cases[] = {
        {Reached::kNothing, LeftAs::kFree, LeftAs::kFree},
        {Reached::kSent, LeftAs::kFree, LeftAs::kInDoubt},
        {Reached::kAcknowledged, LeftAs::kInDoubt, LeftAs::kInDoubt},
        {Reached::kHandedOver, LeftAs::kWrittenInDoubt, LeftAs::kWrittenInDoubt},
        {Reached::kReadBack, LeftAs::kWrittenInDoubt, LeftAs::kWrittenInDoubt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("reached " + std::to_string(static_cast<int>(c.reached)));
        EXPECT_STREQ(LeftName(zz::pc::AfterFailure(c.reached, Carried::kAfterAcknowledge)), LeftName(c.key));
        EXPECT_STREQ(LeftName(zz::pc::AfterFailure(c.reached, Carried::kInRequest)), LeftName(c.inRequest));
    }
}

// The whole road: a scripted TV breaks the write off at each stage, the
// session's result says how far it got, the provisioner moves the image.
TEST_P(InventoryTest, AKeyWriteThatBrokeOffLeavesItsImageAsFarAsItGot) {
    std::vector<uint8_t> image = WidevineImage(7, kIdentity);
    ImportResult imported;
    std::vector<std::string> errors;
    ASSERT_TRUE(m_inventory->Import("wdv", {WriteImage("wdv.bin", image)}, "", m_vault, &imported, &errors))
        << (errors.empty() ? "" : errors[0]);
    ASSERT_EQ(imported.files.size(), 1u);

    struct Case {
        Break at;
        Reached reached;
        Outcome outcome;
        State state;   // of the image afterwards
        bool written;  // it was marked written on the way
    };
    const Case cases[] = {
        {Break::kNoAcknowledge, Reached::kSent, Outcome::kTimeout, State::kFree, false},
        {Break::kLineLost, Reached::kAcknowledged, Outcome::kLineLost, State::kInDoubt, false},
        {Break::kNoHandOver, Reached::kAcknowledged, Outcome::kTimeout, State::kInDoubt, false},
        {Break::kSilentReadBack, Reached::kHandedOver, Outcome::kTimeout, State::kInDoubt, true},
        {Break::kOtherReadBack, Reached::kReadBack, Outcome::kFailed, State::kInDoubt, true},
        {Break::kNone, Reached::kReadBack, Outcome::kOk, State::kConsumed, true},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("break " + std::to_string(static_cast<int>(c.at)));
        // The one image again for each case (the last case consumes it).
        if (run > 0) {
            std::string error;
            Identity before;
            bool found = false;
            ASSERT_TRUE(m_inventory->Find(imported.files[0].id, &before, &found, &error)) << error;
            if (before.state == State::kInDoubt) {
                ASSERT_TRUE(m_inventory->ReleaseNeverSent(imported.files[0].id, "next case", &error))
                    << error;
            }
        }
        zz::pc::ProvisionOptions options;
        options.station = "st1";
        options.actor = "tester";
        options.runId = std::to_string(++run);
        zz::pc::ProvisionContext context(m_inventory.get(), &m_vault, options);
        std::unique_ptr<zz::pc::Provisioner> provisioner = context.ForTv({"tv1", "/dev/ttyUSB0"});

        WidevineTv tv;
        tv.at = c.at;
        tv.dataBytes = image.size();
        zz::pc::Session session(&tv.line);
        std::vector<std::string> notes;
        zz::pc::InventoryStep step;
        step.kind = zz::pc::InventoryStep::kKey;
        step.keyKind = "wdv";
        const zz::pc::Result result =
            provisioner->Run(&session, step, [&](const std::string& note) { notes.push_back(note); });
        EXPECT_EQ(result.outcome, c.outcome) << result.error;
        EXPECT_EQ(static_cast<int>(result.reached), static_cast<int>(c.reached));

        Identity identity;
        bool found = false;
        std::string error;
        ASSERT_TRUE(m_inventory->Find(imported.files[0].id, &identity, &found, &error)) << error;
        EXPECT_STREQ(StateName(identity.state), StateName(c.state));
        const bool written = std::find(notes.begin(), notes.end(),
                                       "inventory: written wdv " + imported.files[0].id) != notes.end();
        EXPECT_EQ(written, c.written);
    }
}

}  // namespace
}  // namespace zz::test::inventory
