// A key written from the inventory on a scripted TV: the image is free
// again only while nothing of it has left the PC. Once the TV acknowledged
// the write command its lines follow, so a transfer that breaks off after
// that leaves the image in doubt. And a TV that restarts while it is asked
// what it holds of an earlier run takes nothing.
#include <gtest/gtest.h>
#include <string.h>

#include "fake_line.h"
#include "inventory_fixture.h"
#include "pc_provision.h"
#include "pc_script.h"

namespace zz::test::inventory {

namespace {

using zz::pc::Outcome;

TEST_P(InventoryTest, AWriteTheTvAcknowledgedIsInDoubtWhenItBreaksOff) {
    const zz::pc::KeyKind& hc2 = *zz::pc::FindKeyKind("hc2");
    struct Case {
        const char* what;
        bool acknowledges;  // the TV acknowledges the write command, then goes quiet
        State left;
    };
    const Case cases[] = {
        {"no acknowledge", false, State::kFree},
        {"acknowledged, then silence", true, State::kInDoubt},
    };
    unsigned seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportResult imported;
        std::vector<std::string> errors;
        const std::string file = "k" + std::to_string(seed) + ".bin";
        ASSERT_TRUE(m_inventory->Import("hc2", {WriteImage(file, RandomImage(seed++))}, "", m_vault,
                                        &imported, &errors));
        zz::test::pc::FakeLine line;
        line.onWrite = [&](const std::string& bytes) {
            if (zz::test::pc::AnswerLineCheck(&line, bytes)) return;
            if (bytes == "read hc2\r") line.Send("~~ /AA 0/ HDCP2 is NULL \n", 2000);
            if (c.acknowledges && bytes.compare(0, strlen(hc2.writeCommand), hc2.writeCommand) == 0)
                line.Send("\x06", 2000);
        };
        zz::pc::ProvisionContext context(m_inventory.get(), &m_vault, {"st1", "tester", "run-1"});
        std::unique_ptr<zz::pc::Provisioner> provisioner = context.ForTv({"A1", "/dev/ttyUSB0"});
        std::vector<zz::pc::Step> steps;
        std::string error;
        ASSERT_TRUE(zz::pc::ParseScript("write-key hc2 @inventory\n", &steps, &error)) << error;
        zz::pc::Session session(&line);
        zz::pc::RunReport run =
            zz::pc::RunScript(&session, steps, "seq", ".", false, nullptr, nullptr, provisioner.get());
        EXPECT_EQ(run.RunOutcome(), Outcome::kTimeout) << run.steps.at(0).reason;
        EXPECT_EQ(Count("hc2", c.left), 1) << run.steps.at(0).transcript;
        EXPECT_EQ(Count("hc2", State::kReserved), 0);
        // The image goes back or stays in doubt; the next case imports its own.
        if (c.left == State::kFree) {
            EXPECT_EQ(Count("hc2", State::kInDoubt), 0);
        } else {
            EXPECT_EQ(Count("hc2", State::kFree), 1) << "only the first case's image is free";
        }
    }
}

// The MAC and serial steps first ask the TV for its serial number (a TV of
// an earlier run keeps its identities). Another TV put on the fixture while
// it answers ends the step as a restart, and nothing is reserved for it.
TEST_P(InventoryTest, ATvThatRestartsWhileAskedWhatItHoldsTakesNothing) {
    std::string error;
    int64_t batch = 0;
    ASSERT_TRUE(m_inventory->AddMacs("00:1A:2B:00:00:00", 2, &batch, &error)) << error;
    const std::string start = zz::oracle::Block("\n*KS*\nKSTART\n%KS%\n", 0xB3);
    zz::test::pc::FakeLine line;
    line.onWrite = [&](const std::string& bytes) {
        if (zz::test::pc::AnswerLineCheck(&line, bytes)) return;
        // The serial number read: a frame of the serial command.
        if (bytes.size() > 2 && static_cast<uint8_t>(bytes[0]) == 0xEE &&
            static_cast<uint8_t>(bytes[2]) == 0x55)
            line.Send(start, 2000);
        if (bytes.compare(0, 8, "set_mac ") == 0) line.Send(bytes + "\n*KS*\nKOK\n%KS%\n", 2000);
    };
    zz::pc::ProvisionContext context(m_inventory.get(), nullptr, {"st1", "tester", "run-1"});
    std::unique_ptr<zz::pc::Provisioner> provisioner = context.ForTv({"A1", "/dev/ttyUSB0"});
    std::vector<zz::pc::Step> steps;
    ASSERT_TRUE(zz::pc::ParseScript("set-mac @inventory\n", &steps, &error)) << error;
    zz::pc::Session session(&line);
    zz::pc::RunReport run =
        zz::pc::RunScript(&session, steps, "seq", ".", true, nullptr, nullptr, provisioner.get());
    ASSERT_EQ(run.steps.size(), 1u);
    EXPECT_FALSE(run.steps[0].passed) << run.steps[0].transcript;
    EXPECT_NE(run.steps[0].reason.find("the TV restarted"), std::string::npos) << run.steps[0].reason;
    EXPECT_EQ(line.written.find("set_mac "), std::string::npos) << "a MAC went to a TV no one asked";
    EXPECT_EQ(Count("mac", State::kFree), 2);
}

}  // namespace

}  // namespace zz::test::inventory
