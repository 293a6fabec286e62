// A key partition that refuses changes, on the stand-in TV: a read-only key
// folder and immutable key files, seen through key transfers and removals.
#include <gtest/gtest.h>

#include <functional>

#include "KSrv_Control.h"
#include "SimControl.h"
#include "test_keys_util.h"

using namespace zz::test::keys;

namespace {

// Runs key transfers and removals against a simulated TV that can refuse changes to its files. A
// case starts from a fresh simulator state, sets a refusal, sends the commands, and then compares
// the printed text with what is really in the key folder. The simulator state is global, so a
// refusal left in place would leak into whatever runs next. The last test asks the refusal rule
// directly, path by path. The odd spelling in the expected texts is what the program prints and
// has to match.
const std::string kHandedOver = "~~ 1 wirte MAC into tmp file.\n";
const std::string kRefused = "~~ 1 wirte MAC into key store failed.\n";
const std::string kOldKey = "the key stored before";

class RefusingKeyStoreTest : public KeyLineTest {
protected:
    // A whole transfer of one 16-byte line; what the end record printed.
    std::string Transfer(const std::string& writeCommand) {
        Feed(writeCommand + "\r");
        std::vector<uint8_t> image(16, 0xA5);
        // The record starts at address 0, which the line check accepts after any earlier address,
        // so transfers can follow each other from case to case.
        Feed(DataRecord(0, image) + "\r");
        return Feed(kEndRecord + "\r").err;
    }
};

TEST_F(RefusingKeyStoreTest, AKeyFileThatCannotChangeKeepsTheOldKeyAndTheTvSaysSo) {
    const struct {
        const char* name;
        // Applied after the old key has been written, so each case begins with a key that can be
        // lost.
        std::function<void(zz::sim::SimState&)> refuse;
        bool stored;
    } kCases[] = {
        {"read-only key folder", [](zz::sim::SimState& s) { s.keyFolderReadOnly = true; }, false},
        {"immutable key file", [](zz::sim::SimState& s) { s.immutableFiles.insert("/ciplus/hdcp2.bin"); },
         false},
        // Only the named file is locked.
        {"another file immutable",
         [](zz::sim::SimState& s) { s.immutableFiles.insert("/ciplus/hdcp2_key.bin"); }, true},
        {"immutable work file only",
         [](zz::sim::SimState& s) { s.immutableFiles.insert("/OAD/BIN_tmp.bin"); }, true},
    };
    for (const auto& c : kCases) {
        // Replaces the whole state. Otherwise the immutable files of earlier cases would add up,
        // and "another file immutable" would still find hdcp2.bin locked.
        zz::sim::State() = zz::sim::SimState();
        WriteSandboxFile("/ciplus/hdcp2.bin", kOldKey);
        c.refuse(zz::sim::State());
        std::string end = Transfer("write hc2");
        EXPECT_EQ(KSrv_Control_common::m_isWriteKeydone, c.stored ? 1 : 0) << c.name;
        // Both texts are searched for, with opposite expectations, so an end that printed both or
        // neither fails.
        EXPECT_EQ(end.find(kHandedOver) != std::string::npos, c.stored) << c.name << "\n" << end;
        EXPECT_EQ(end.find(kRefused) != std::string::npos, !c.stored) << c.name << "\n" << end;
        EXPECT_EQ(ReadSandboxFile("/ciplus/hdcp2.bin") == kOldKey, !c.stored) << c.name;
    }
}

TEST_F(RefusingKeyStoreTest, RemovalLeavesTheFilesThatCannotChange) {
    const struct {
        const char* name;
        bool readOnly;
        // A null pointer means that no file is locked.
        const char* immutable;
        bool keyFileStays;
        bool hmacFileStays;
    } kCases[] = {
        {"writable", false, nullptr, false, false},
        {"read-only key folder", true, nullptr, true, true},
        {"immutable key file", false, "/ciplus/hdcp2.bin", true, false},
        {"immutable key file written with a doubled slash", false, "/ciplus//hdcp2.bin", true, false},
    };
    for (const auto& c : kCases) {
        zz::sim::State() = zz::sim::SimState();
        zz::sim::State().keyFolderReadOnly = c.readOnly;
        // The refusals are set before the key files are written. They bind the code under test and
        // not the sandbox helper, or the cases that expect files to stay would have none.
        if (c.immutable != nullptr) zz::sim::State().immutableFiles.insert(c.immutable);
        WriteSandboxFile("/ciplus/hdcp2.bin", kOldKey);
        WriteSandboxFile("/ciplus/hdcp2_key.bin", kOldKey);
        // The TV's answer does not depend on it.
        EXPECT_EQ(Feed("delete hc2\r").err, "OK:0000") << c.name;
        // The two files are judged separately: one that is locked must not keep the other from
        // being removed.
        EXPECT_EQ(Exists("/ciplus/hdcp2.bin"), c.keyFileStays) << c.name;
        EXPECT_EQ(Exists("/ciplus/hdcp2_key.bin"), c.hmacFileStays) << c.name;
    }
}

// A path belongs to the folder only when the name ends there or a slash follows, so
// "/ciplusX/hdcp2.bin" is free although it begins with the same letters. Repeated slashes count as
// one.
TEST(KeyPartitionRefusals, NameTheKeyFolderAndTheImmutableFilesOnly) {
    zz::sim::State() = zz::sim::SimState();
    zz::sim::State().keyFolderReadOnly = true;
    zz::sim::State().immutableFiles.insert("/OAD/locked.bin");
    const struct {
        const char* path;
        bool refused;
    } kCases[] = {
        {"/ciplus", true},
        {"/ciplus/", true},
        {"/ciplus/hdcp2.bin", true},
        {"/ciplus/sub/x.bin", true},
        {"/ciplusX/hdcp2.bin", false},
        {"/cipl", false},
        {"/OAD/BIN_tmp.bin", false},
        {"/OAD/locked.bin", true},
        {"/OAD//locked.bin", true},
    };
    for (const auto& c : kCases) EXPECT_EQ(zz::sim::ChangeRefused(c.path), c.refused) << c.path;
    // Puts the default state back for the tests that follow in the same process.
    zz::sim::State() = zz::sim::SimState();
}

}  // namespace
