// Which sequence steps take their identity from the inventory, and the
// usage errors a sequence gets before anything is sent.
#include <gtest/gtest.h>

#include "pc_script.h"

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
        {"factory 55 01 @serial\n", false, true, "give --db"},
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
