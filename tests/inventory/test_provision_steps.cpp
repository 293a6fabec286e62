// Which sequence steps take their identity from the inventory, and the
// usage errors a sequence gets before anything is sent.
#include <gtest/gtest.h>

#include "pc_identity.h"
#include "pc_script.h"
#include "run_setup.h"

namespace {

using zz::pc::InventoryStep;

std::vector<zz::pc::Step> Parsed(const std::string& script) {
    std::vector<zz::pc::Step> steps;
    std::string error;
    EXPECT_TRUE(zz::pc::ParseScript(script, &steps, &error)) << error;
    return steps;
}

TEST(ProvisionSteps, InventoryStepsAreKnownByTheirWholeForm) {
    struct Case {
        const char* line;
        InventoryStep::Kind kind;
        const char* keyKind;
    };
    const Case cases[] = {
        {"write-key hc2 @inventory", InventoryStep::kKey, "hc2"},
        {"write-key cip @inventory", InventoryStep::kKey, "cip"},
        {"set-mac @inventory", InventoryStep::kMac, ""},
        {"factory 55 01 @serial", InventoryStep::kSerial, ""},
        {"factory 0x55 0x1 @serial", InventoryStep::kSerial, ""},
        // A file or an address of its own is sent as it is.
        {"write-key hc2 key.hex", InventoryStep::kNone, ""},
        {"set-mac 00:1A:2B:00:00:01", InventoryStep::kNone, ""},
        // The serial number goes only into the write frame.
        {"factory 55 00 @serial", InventoryStep::kNone, ""},
        {"factory 56 01 @serial", InventoryStep::kNone, ""},
        {"factory 55 01 @serial 00", InventoryStep::kNone, ""},
    };
    for (const Case& c : cases) {
        std::vector<zz::pc::Step> steps = Parsed(c.line);
        ASSERT_EQ(steps.size(), 1u) << c.line;
        InventoryStep step = zz::pc::InventoryStepOf(steps[0]);
        EXPECT_EQ(step.kind, c.kind) << c.line;
        EXPECT_EQ(step.keyKind, c.keyKind) << c.line;
    }
}

TEST(ProvisionSteps, ASequenceIsCheckedWholeBeforeAnythingIsSent) {
    struct Case {
        const char* script;
        bool inventory, vault;
        const char* usage;  // a part of the error; empty: none
    };
    const Case cases[] = {
        {"factory 03 00 00\nset-mac @inventory\n", true, false, ""},
        {"factory 03 00 00\nset-mac @inventory\n", false, false, "line 2: set-mac @inventory: "},
        {"factory 55 01 @serial\n", false, true,
         "takes an identity from the inventory: no inventory was given"},
        {"set-mac @inventory\nwrite-key hc2 @inventory\n", true, false, "line 2: write-key hc2 @inventory: "},
        {"set-mac @inventory\nwrite-key hc2 @inventory\n", true, true, ""},
        {"factory 03 00 @serial\n", true, true, "only write-key KIND @inventory"},
        {"write-key hc2 @serial\n", true, true, "only write-key KIND @inventory"},
        {"factory 03 00 00\nwrite-key hc2 key.hex\n", false, false, ""},
    };
    for (const Case& c : cases) {
        std::string usage = zz::pc::InventoryUsage(Parsed(c.script), c.inventory, c.vault);
        if (*c.usage == '\0') {
            EXPECT_EQ(usage, "") << c.script;
        } else {
            EXPECT_NE(usage.find(c.usage), std::string::npos) << c.script << ": " << usage;
        }
    }
}

// The check words what a run lacks in its own terms; the command line says
// which of its options gives it, on the terminal and in the refused
// sequence's report alike.
TEST(ProvisionSteps, TheCommandLineSaysWhichOptionGivesWhatARunLacks) {
    struct Case {
        bool inventory, vault;
        std::vector<std::string> lines;  // what check prints, whole
    };
    const Case cases[] = {
        {false,
         false,
         {"s.seq:1: set-mac: takes an identity from the inventory: give --db",
          "s.seq:2: write-key: takes an identity from the inventory: give --db",
          "s.seq:3: factory: takes an identity from the inventory: give --db"}},
        {true, false, {"s.seq:2: write-key: takes a key image from the inventory: give --vault-key"}},
        {true, true, {}},
    };
    const std::string script =
        "set-mac @inventory\nwrite-key hc2 @inventory\nfactory 55 01 @serial\nat 37,5\n";
    for (const Case& c : cases) {
        zz::pc::ScriptCheck check;
        check.haveInventory = c.inventory;
        check.haveVault = c.vault;
        std::vector<zz::pc::Step> steps;
        std::vector<zz::pc::ScriptProblem> problems = zz::pc::CheckScript(script, check, &steps);
        zz::pc::SayGivingOptions(&problems);
        ASSERT_EQ(problems.size(), c.lines.size()) << c.inventory << c.vault;
        const zz::pc::RunReport refused = zz::pc::RefusedReport(steps, problems, "s");
        std::vector<std::string> reasons;
        for (const zz::pc::StepReport& step : refused.steps) {
            if (!step.skipped) reasons.push_back(step.reason);
        }
        ASSERT_EQ(reasons.size(), c.lines.size());
        for (size_t i = 0; i < problems.size(); ++i) {
            EXPECT_EQ(zz::pc::ProblemLine("s.seq", problems[i]), c.lines[i]);
            const std::string text = c.lines[i].substr(c.lines[i].find(' ') + 1);
            EXPECT_EQ(reasons[i], "usage: " + text);
        }
    }
}

TEST(ProvisionSteps, KeyLinesAndInventoryChangesShowWithoutTheirBytes) {
    struct Case {
        zz::pc::EventKind kind;
        const char* text;
        zz::pc::EventLine shown;
        const char* line;
    };
    const Case cases[] = {
        {zz::pc::EventKind::kKeyProgress, ":10000000DEADBEEF", zz::pc::EventLine::kNote,
         "<HEX line 17 of 257>"},
        {zz::pc::EventKind::kInventory, "inventory: reserved hc2 0123456789abcdef",
         zz::pc::EventLine::kTranscript, "inventory: reserved hc2 0123456789abcdef"},
    };
    for (const Case& c : cases) {
        zz::pc::Event event;
        event.kind = c.kind;
        event.text = c.text;
        event.done = 17;
        event.total = 257;
        std::string line;
        EXPECT_EQ(zz::pc::RenderEvent(event, &line), c.shown) << c.text;
        EXPECT_EQ(line, c.line);
    }
}

}  // namespace

// A Widevine or Netflix line shows as its tag and a digest of the line:
// the same line always the same digest, two lines two digests, a shown
// line unchanged when shown again; other lines as they are.
TEST(ProvisionSteps, ImageTextLinesShowAsTheirDigest) {
    const std::string wdv = zz::pc::ShownLine("wdv KQ7ZP2M9XW4TB8RA");
    const std::string nfx = zz::pc::ShownLine("nfx KQ7ZP2M9XW4TB8RA");
    for (const std::string& shown : {wdv, nfx}) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(shown.size(), std::string("wdv sha256:0123456789abcdef").size());
        EXPECT_EQ(shown.compare(3, 8, " sha256:"), 0);
        EXPECT_EQ(shown.find_first_not_of("0123456789abcdef", 11), std::string::npos);
        EXPECT_EQ(zz::pc::ShownLine(shown), shown);
    }
    EXPECT_EQ(wdv.substr(0, 4), "wdv ");
    // The digest covers the whole line, its tag included.
    EXPECT_NE(wdv.substr(4), nfx.substr(4));
    EXPECT_NE(zz::pc::ShownLine("wdv KQ7ZP2M9XW4TB8RB"), wdv);
    EXPECT_EQ(zz::pc::ShownLine("wdv KQ7ZP2M9XW4TB8RA"), wdv);
    for (const char* line : {"hc2 0123456789ABCDEF", "pvr 1a2b3c4d", "wdvx KQ7ZP2M9XW4TB8RA", "Error 0104"})
        EXPECT_EQ(zz::pc::ShownLine(line), line);
    EXPECT_EQ(zz::pc::ShownText("Error 0104\nwdv KQ7ZP2M9XW4TB8RA"), "Error 0104\n" + wdv);
}

// The console's stream, in pieces cut anywhere: the identity line comes out
// as its digest, with its line end, and every other byte as it came.
TEST(ProvisionSteps, TheConsoleStreamShowsNoImageTextAtAnyCut) {
    const std::string wdv = zz::pc::ShownLine("wdv KQ7ZP2M9XW4TB8RA");
    const struct {
        std::string in, out;
    } cases[] = {
        {"read wdv\rwdv KQ7ZP2M9XW4TB8RA\n", "read wdv\r" + wdv + "\n"},
        {"read wdv\r\nwdv KQ7ZP2M9XW4TB8RA  \r\nKOK\n", "read wdv\r\n" + wdv + "\r\nKOK\n"},
        {"wd\nwdv\nhc2 DEADBEEF\n", "wd\nwdv\nhc2 DEADBEEF\n"},
        {"xwdv KQ7ZP2M9XW4TB8RA\n", "xwdv KQ7ZP2M9XW4TB8RA\n"},
    };
    for (const auto& c : cases) {
        for (size_t cut = 0; cut <= c.in.size(); ++cut) {
            SCOPED_TRACE(c.in + " cut at " + std::to_string(cut));
            zz::pc::ConsoleShield shield;
            std::string out = shield.Feed(c.in.data(), cut);
            out += shield.Feed(c.in.data() + cut, c.in.size() - cut);
            EXPECT_EQ(out, c.out);
        }
    }
    // Bytes of other lines are not held back.
    zz::pc::ConsoleShield shield;
    EXPECT_EQ(shield.Feed("KO", 2), "KO");
}
