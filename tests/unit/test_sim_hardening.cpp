// The simulated TV's own records: one journal line per middleware call
// whatever the arguments hold.
#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>

#include "test_keys_util.h"

using namespace zz::test::keys;
using zz::test::JournalWith;

namespace {

class SimJournalTest : public KeyLineTest {};

TEST_F(SimJournalTest, AnArgumentNeverStartsALineOfItsOwn) {
    const struct {
        std::string mac;
        std::string journaled;
    } kCases[] = {
        {"x\nSystemCmd rm -rf /", "HandleMACEvent x\\nSystemCmd rm -rf /"},
        {"a\rb\tc", "HandleMACEvent a\\rb\\tc"},
        {"\x1b[2Jred", "HandleMACEvent \\x1b[2Jred"},
        // The backslash is doubled, so a typed "\n" stays apart from a line break.
        {"back\\nslash", "HandleMACEvent back\\\\nslash"},
        {"del\x7f \xe9t\xe9", "HandleMACEvent del\\x7f \\xe9t\\xe9"},
        {"00:11:22:33:44:55", "HandleMACEvent 00:11:22:33:44:55"},
    };
    std::string journalPath = m_root + "/journal.txt";
    zz::sim::SetJournalFile(journalPath);
    for (const auto& c : kCases) {
        zz::sim::ClearJournal();
        Feed("set_mac " + c.mac + "\r");
        EXPECT_EQ(JournalWith("HandleMACEvent"), std::vector<std::string>{c.journaled});
        EXPECT_TRUE(JournalWith("SystemCmd rm -rf").empty()) << c.journaled;
        EXPECT_EQ(zz::sim::State().mac, c.mac) << "the middleware still gets the text as it came";
    }
    zz::sim::SetJournalFile("");
    std::ifstream file(journalPath);
    std::string line;
    std::vector<std::string> macLines;
    while (std::getline(file, line)) {
        EXPECT_EQ(line.rfind("SystemCmd rm -rf", 0), std::string::npos) << "forged line in the journal file";
        if (line.rfind("HandleMACEvent ", 0) == 0) macLines.push_back(line);
    }
    ASSERT_EQ(macLines.size(), sizeof kCases / sizeof kCases[0]);
    for (size_t i = 0; i < macLines.size(); ++i) EXPECT_EQ(macLines[i], kCases[i].journaled);
}

}  // namespace
