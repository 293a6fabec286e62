// Key transfers line by line through the text dispatch: start commands,
// chunks and acknowledges, refused lines, storage failures, the hand-over
// to the key store, and "set_mac ".
#include <gtest/gtest.h>

#include "KSrv_Control.h"
#include "keys/KeyStore.h"
#include "test_keys_util.h"
#include "zz_os.h"

using namespace zz::test::keys;
using zz::test::JournalIndex;
using zz::test::JournalWith;

namespace {

// Plays key transfers the way the console receives them. Feed passes in one chunk and reports the
// acknowledges and the printed text. A write command sets a flag and prepares the work files, data
// chunks are checked and appended to the HEX file, and the end record turns that file into the
// image and hands it to the key store. The tests follow this through the flags, the files and the
// simulator's journal. The load address outlives a transfer, so a test with several transfers must
// start at 0 or continue the sequence.
const std::string kHexFile = "/OAD/BIN_tmp.hex";
const std::string kBinFile = "/OAD/BIN_tmp.bin";
const std::string kBadLine = "Error 0106\n";

// Steps by 3 from the seed, so images with different seeds differ in every byte and one cannot
// pass for another.
std::vector<uint8_t> Bytes16(uint8_t seed) {
    std::vector<uint8_t> out;
    for (int i = 0; i < 16; ++i) out.push_back(static_cast<uint8_t>(seed + i * 3));
    return out;
}

// True when the lines appear in the journal in this order.
testing::AssertionResult InJournalInOrder(const std::vector<std::string>& lines, int from = 0) {
    int at = from;
    for (const std::string& line : lines) {
        int found = JournalIndex(line, at);
        if (found < 0) return testing::AssertionFailure() << "missing in order: " << line;
        // The search goes on after the hit, so a line listed twice needs two entries in the
        // journal. Other entries may lie between the listed ones.
        at = found + 1;
    }
    return testing::AssertionSuccess();
}

class KeyTransferTest : public KeyLineTest {
protected:
    // A refused chunk: no acknowledge, the error twice, the transfer gone.
    void ExpectAbandoned(const Fed& fed, const std::string& what) {
        EXPECT_EQ(fed.acks, 0) << what;
        // Exactly two, so this helper does not fit a failure that prints the error once, such as a
        // HEX file that cannot be created.
        EXPECT_EQ(CountOf(fed.err, kBadLine), 2u) << what << "\n" << fed.err;
        EXPECT_FALSE(InTransfer()) << what;
        EXPECT_FALSE(Exists(kHexFile)) << what;
        EXPECT_FALSE(Exists(kBinFile)) << what;
        EXPECT_EQ(fed.err.find("KEY BIN File Size"), std::string::npos) << what;
        // The console log level drops to 1 for the transfer and must be back at 4 afterwards, on
        // failure as well as on success.
        EXPECT_EQ(zz::sim::State().dmesgLevel, 4) << what;
    }
};

TEST_F(KeyTransferTest, TwoLinesAndTheEndRecordEachAsItsOwnChunk) {
    EXPECT_EQ(Feed("write hc2\r").acks, 1);
    EXPECT_TRUE(m->m_bWriteHc2);
    EXPECT_EQ(zz::sim::State().dmesgLevel, 1);
    EXPECT_EQ(Feed(DataRecord(0x0000, Bytes16(1)) + "\r").acks, 1);
    EXPECT_EQ(Feed(DataRecord(0x0010, Bytes16(2)) + "\r").acks, 1);
    Fed end = Feed(kEndRecord + "\r");
    EXPECT_EQ(end.acks, 1);
    EXPECT_NE(end.err.find("KEY BIN File Size = 32 \n"), std::string::npos) << end.err;
    EXPECT_FALSE(InTransfer());
    EXPECT_EQ(zz::sim::State().dmesgLevel, 4);
    // Two lines of 16 bytes; the end record adds nothing.
    EXPECT_EQ(zz::os::FileSize(kBinFile.c_str()), 32);
    EXPECT_TRUE(InJournalInOrder(
        {"SetUpdatTypeForKeyWriting 2", "SetUpdatTypeForKeyWriting 2", "ORV_Keywriting 2 32"}));
    EXPECT_EQ(KSrv_Control_common::m_isWriteKeydone, 1);
    // This follow-up call belongs to the MAC and PVR commands only.
    EXPECT_TRUE(JournalWith("SetKeyWritingMAC").empty());
    // The stored lines keep their text, each followed by CR LF.
    EXPECT_EQ(ReadSandboxFile(kHexFile), DataRecord(0, Bytes16(1)) + "\r\n" + DataRecord(0x10, Bytes16(2)) +
                                             "\r\n" + kEndRecord + "\r\n");
    EXPECT_EQ(PermissionsOf(kHexFile), 0600u);
    EXPECT_EQ(PermissionsOf(kBinFile), 0600u);
}

TEST_F(KeyTransferTest, SeveralLinesInOneChunkGetOneAcknowledge) {
    Feed("write wdv\r");
    // The end record may share a chunk with data as long as it comes last. The image is then 16 +
    // 16 + 3 = 35 bytes long.
    std::string chunk = DataRecord(0, Bytes16(7)) + "\r" + DataRecord(0x10, Bytes16(8)) + "\r" +
                        DataRecord(0x20, {1, 2, 3}) + "\r" + kEndRecord + "\r";
    Fed fed = Feed(chunk);
    EXPECT_EQ(fed.acks, 1);
    EXPECT_FALSE(InTransfer());
    std::vector<uint8_t> image = Bytes16(7);
    std::vector<uint8_t> second = Bytes16(8);
    image.insert(image.end(), second.begin(), second.end());
    image.insert(image.end(), {1, 2, 3});
    EXPECT_EQ(ReadSandboxFile("/ciplus/widevine.bin"), std::string(image.begin(), image.end()));
}

TEST_F(KeyTransferTest, ChunkEchoShowsItsSizeAndLineCountNotItsText) {
    Feed("write cip\r");
    std::string line1 = DataRecord(0, Bytes16(0x41));
    std::string line2 = DataRecord(0x10, Bytes16(0x61));
    Fed fed = Feed(line1 + "\r" + line2 + "\r");
    // Each 16-byte line has 43 characters and its CR, so two lines make 88.
    EXPECT_NE(fed.err.find("K 88 bytes, 2 lines \n"), std::string::npos) << fed.err;
    // Eight digits are the first four key bytes. Finding them in the output would mean that key
    // material reaches the console.
    EXPECT_EQ(fed.err.find(DataFieldOf(line1).substr(0, 8)), std::string::npos) << fed.err;
    EXPECT_EQ(fed.err.find(DataFieldOf(line2).substr(0, 8)), std::string::npos) << fed.err;
}

TEST_F(KeyTransferTest, StartAndFirstChunkRunTheirFixedCommandsAndRemountOnce) {
    g_bCIPlusRemount = true;
    Feed("write nfx\r");
    EXPECT_TRUE(InJournalInOrder({"SystemCmd umount /ciplus; mount -t ext4 -o rw /dev/mmcblk0p22 /ciplus",
                                  "SystemCmd rm /OAD/BIN_tmp.hex", "SystemCmd rm /OAD/BIN_tmp.bin",
                                  "SystemCmd touch /OAD/BIN_tmp.bin", "SystemCmd dmesg -n1",
                                  "SystemCmd echo 1 > /sys/class/misc/ringlog/log_stop_serial",
                                  "SystemCmd sync", "SetUpdatTypeForKeyWriting 4"}));
    // Remembers where the journal stood before the chunk. The start command already ran the same
    // rm and sync lines, so a search from the beginning could be satisfied by those.
    int firstChunk = static_cast<int>(zz::sim::Journal().size());
    Feed(DataRecord(0, Bytes16(3)) + "\r");
    EXPECT_TRUE(
        InJournalInOrder({"SystemCmd rm /OAD/BIN_tmp.hex", "SystemCmd rm /OAD/BIN_tmp.bin", "SystemCmd sync",
                          "SystemCmd touch /OAD/BIN_tmp.hex", "SystemCmd chmod 600 -Rf /OAD/BIN_tmp.hex",
                          "SystemCmd sync", "SystemCmd sync"},
                         firstChunk));
    EXPECT_TRUE(JournalWith("SystemCmd chmod 777").empty());
    Feed(kEndRecord + "\r");
    Feed("write nfx\r");
    // The first start command used up the remount request, so the second one must not unmount the
    // partition again.
    EXPECT_EQ(JournalWith("SystemCmd umount").size(), 1u);
    EXPECT_TRUE(zz::sim::State().ciplusRemounted);
}

TEST_F(KeyTransferTest, EveryWriteCommandAnnouncesAndStoresItsKind) {
    // The first two commands share kind 0 and its key file. The kind number is what reaches the
    // middleware, once at the start and once more before the image is handed over.
    const struct {
        const char* command;
        int kind;
        const char* startLine;
        const char* keyFile;
        bool macFollowUp;
    } kKinds[] = {
        {"write mac", 0, "~~ wirte MAC Starting\n", "/ciplus/pvrkey.bin", true},
        {"write pvr", 0, "~~ wirte MAC Starting\n", "/ciplus/pvrkey.bin", true},
        {"write ciplus", 1, "~~ wirte CIP Starting\n", "/ciplus/ci_plus.bin", false},
        {"write hc2", 2, "~~ wirte HC2 Starting\n", "/ciplus/hdcp2.bin", false},
        {"write wdv", 3, "~~ wirte WDV Starting\n", "/ciplus/widevine.bin", false},
        {"write nfx", 4, "~~ wirte NFX Starting\n", "/ciplus/nfxkey.bin", false},
        {"write dip", 5, "~~ wirte DIP Starting\n", "/ciplus/dipkey.bin", false},
    };
    uint8_t seed = 0;
    for (const auto& k : kKinds) {
        zz::sim::ClearJournal();
        // A new seed for each command matters most for the first two, which write the same file:
        // the second must replace the image of the first to pass.
        std::vector<uint8_t> image = Bytes16(seed += 16);
        Fed start = Feed(std::string(k.command) + "\r");
        EXPECT_EQ(start.acks, 1) << k.command;
        EXPECT_NE(start.err.find(k.startLine), std::string::npos) << k.command;
        // No status record is filled: the failure block follows.
        EXPECT_NE(start.err.find("KER\n"), std::string::npos) << k.command;
        Feed(DataRecord(0, image) + "\r");
        Feed(kEndRecord + "\r");
        std::string kind = std::to_string(k.kind);
        EXPECT_TRUE(InJournalInOrder({"SetUpdatTypeForKeyWriting " + kind,
                                      "SetUpdatTypeForKeyWriting " + kind, "ORV_Keywriting " + kind + " 16"}))
            << k.command;
        // The journal was cleared at the top of the loop, so this count covers one transfer only.
        EXPECT_EQ(JournalWith("SetKeyWritingMAC").size(), k.macFollowUp ? 1u : 0u) << k.command;
        EXPECT_EQ(ReadSandboxFile(k.keyFile), std::string(image.begin(), image.end())) << k.command;
    }
}

// "First in order" means the order in which the program looks at its flags, not the order of
// arrival. HC2 was asked for first here, yet the image is announced as kind 1, which is CIP.
TEST_F(KeyTransferTest, ASecondWriteCommandSetsASecondFlagAndTheFirstInOrderWins) {
    Feed("write hc2\r");
    Feed("write cip\r");
    EXPECT_TRUE(m->m_bWriteHc2 && m->m_bWriteCip);
    Feed(DataRecord(0, Bytes16(9)) + "\r");
    // Both start commands have already announced their kinds. Clearing the journal leaves only the
    // announcement made at the end record.
    zz::sim::ClearJournal();
    Feed(kEndRecord + "\r");
    EXPECT_EQ(JournalWith("SetUpdatTypeForKeyWriting"),
              std::vector<std::string>{"SetUpdatTypeForKeyWriting 1"});
    // The end clears both flags, so the losing command does not stay open for a later chunk.
    EXPECT_FALSE(InTransfer());
}

TEST_F(KeyTransferTest, ARefusingKeyStoreGetsItsOwnLastLineAndNothingElseChanges) {
    const std::string kHandedOver = "~~ 1 wirte MAC into tmp file.\n";
    const std::string kRefused = "~~ 1 wirte MAC into key store failed.\n";
    std::vector<uint8_t> stored = Bytes16(1);
    // The same transfer twice, to a key store that takes it and to one that
    // refuses it: their ends differ only in the last line.
    std::string ends[2];
    // The accepting round must run first: it leaves the stored key that the refused round is then
    // checked against. The value also serves as the index of the output kept.
    for (int keywriting : {1, 0}) {
        zz::sim::State().keywritingResult = keywriting;
        zz::sim::ClearJournal();
        Feed("write mac\r");
        // The refused image differs from the stored one, so a key file that was overwritten after
        // all would show at the end of the test.
        Feed(DataRecord(0, keywriting != 0 ? stored : Bytes16(4)) + "\r");
        ends[keywriting] = Feed(kEndRecord + "\r").err;
        EXPECT_EQ(KSrv_Control_common::m_isWriteKeydone, keywriting);
        EXPECT_EQ(JournalWith("SetKeyWritingMAC").size(), keywriting != 0 ? 1u : 0u);
        EXPECT_FALSE(InTransfer());
    }
    // Guards the subtraction below. With a shorter text the unsigned difference would wrap and
    // substr would throw.
    ASSERT_GE(ends[1].size(), kHandedOver.size());
    EXPECT_EQ(ends[1].substr(ends[1].size() - kHandedOver.size()), kHandedOver) << ends[1];
    EXPECT_EQ(ends[0], ends[1].substr(0, ends[1].size() - kHandedOver.size()) + kRefused);
    EXPECT_EQ(ends[0].find(kHandedOver), std::string::npos) << ends[0];
    EXPECT_NE(ends[0].find("KEY BIN File Size = 16 \n"), std::string::npos) << ends[0];
    // The refused image did not replace the stored key.
    EXPECT_EQ(ReadSandboxFile("/ciplus/pvrkey.bin"), std::string(stored.begin(), stored.end()));
}

TEST_F(KeyTransferTest, RefusedLinesAbandonTheTransfer) {
    std::string badSum = DataRecord(0x10, Bytes16(5));
    badSum[badSum.size() - 1] = badSum.back() == 'F' ? 'E' : 'F';
    // Apart from the gap case, the first record of each chunk stands at 0x10, the address due
    // after the line at 0, so the named fault is what gets it refused. A record of 33 bytes has 77
    // characters and passes the length limit of 78, which leaves its byte count as the reason. The
    // padded piece has 43 + 36 = 79. With CR LF the LF ends up in front of the next record,
    // because lines are separated by CR alone.
    const struct {
        const char* name;
        std::string chunk;
    } kCases[] = {
        {"wrong checksum", badSum + "\r"},
        {"address gap", DataRecord(0x20, Bytes16(5)) + "\r"},
        {"lines separated by CR LF",
         DataRecord(0x10, Bytes16(5)) + "\r\n" + DataRecord(0x20, Bytes16(6)) + "\r"},
        {"piece longer than 78 characters", DataRecord(0x10, Bytes16(5)) + std::string(36, '0') + "\r"},
        {"record of 33 data bytes", DataRecord(0x10, std::vector<uint8_t>(33, 0x5A)) + "\r"},
        {"good line then a bad one in the same chunk", DataRecord(0x10, Bytes16(5)) + "\r" + badSum + "\r"},
    };
    for (const auto& c : kCases) {
        Feed("write hc2\r");
        // A good first line makes sure that there is a stored file and a running transfer to
        // abandon.
        ASSERT_EQ(Feed(DataRecord(0, Bytes16(1)) + "\r").acks, 1) << c.name;
        zz::sim::ClearJournal();
        ExpectAbandoned(Feed(c.chunk), c.name);
        EXPECT_TRUE(JournalWith("ORV_Keywriting").empty()) << c.name;
    }
}

// The parsers keep a command's length in 8 bits, but a chunk of HEX lines
// is split by its text: one just below 256 bytes and one above are both
// taken whole, every line of them.
TEST_F(KeyTransferTest, AChunkIsTakenByItsTextWhateverItsLength) {
    for (size_t lastBytes : {11u, 12u}) {
        Feed("write hc2\r");
        ASSERT_EQ(Feed(DataRecord(0, Bytes16(1)) + "\r").acks, 1);
        std::string chunk;
        for (unsigned address = 0x10; address <= 0x50; address += 0x10)
            chunk += DataRecord(address, Bytes16(static_cast<uint8_t>(address))) + "\r";
        chunk += DataRecord(0x60, std::vector<uint8_t>(lastBytes, 0x5A)) + "\r";
        const size_t size = lastBytes == 11 ? 254u : 256u;
        ASSERT_EQ(chunk.size(), size);
        Fed fed = Feed(chunk);
        EXPECT_EQ(fed.acks, 1) << fed.err;
        EXPECT_NE(fed.err.find("K " + std::to_string(size) + " bytes, 6 lines \n"), std::string::npos)
            << fed.err;
        EXPECT_TRUE(InTransfer());
        EXPECT_EQ(Feed(kEndRecord + "\r").acks, 1);
        EXPECT_EQ(zz::os::FileSize(kBinFile.c_str()), static_cast<long>(16 * 6 + lastBytes));
    }
}

TEST_F(KeyTransferTest, AnImagePastTheBufferIsRefused) {
    std::vector<uint8_t> line(32, 0xC3);
    Feed("write dip\r");
    // 256 lines of 32 bytes fill the 8192 bytes of the image, and each must still be acknowledged.
    for (unsigned address = 0; address < AT_DATA_BIN_SIZE; address += 32) {
        ASSERT_EQ(Feed(DataRecord(address, line) + "\r").acks, 1) << address;
    }
    // The address continues the sequence correctly, 0x1FE0 + 0x20 = 0x2000, so the single byte is
    // refused for lack of room and not for a gap.
    ExpectAbandoned(Feed(DataRecord(AT_DATA_BIN_SIZE, {1}) + "\r"), "byte 8193");
}

// The end is recognised only when the last line of a chunk is exactly the upper-case record. Other
// forms pass the line check and are stored as ordinary lines, and the transfer stays open.
TEST_F(KeyTransferTest, EndRecordVariantsThatDoNotEndTheTransfer) {
    const struct {
        const char* name;
        std::string chunk;
    } kCases[] = {
        {"lower-case end record", ":00000001ff\r"},
        {"end record not last in its chunk", kEndRecord + "\r" + DataRecord(0, Bytes16(2)) + "\r"},
    };
    for (const auto& c : kCases) {
        Feed("write hc2\r");
        Feed(DataRecord(0, Bytes16(1)) + "\r");
        Fed fed = Feed(c.chunk);
        EXPECT_EQ(fed.acks, 1) << c.name;
        EXPECT_TRUE(m->m_bWriteHc2) << c.name;
        EXPECT_EQ(fed.err.find("KEY BIN File Size"), std::string::npos) << c.name;
        // The first 11 characters are the end record itself, ":00000001" and two checksum digits,
        // which must be in the HEX file with its CR LF.
        EXPECT_NE(ReadSandboxFile(kHexFile).find(c.chunk.substr(0, 11) + "\r\n"), std::string::npos)
            << c.name;
        // Ends the transfer for the next case.
        Feed(kEndRecord + "\r");
        EXPECT_FALSE(InTransfer()) << c.name;
    }
}

TEST_F(KeyTransferTest, TheLoadAddressCarriesOverToTheNextTransfer) {
    Feed("write hc2\r");
    Feed(DataRecord(0, Bytes16(1)) + "\r");
    Feed(DataRecord(0x10, Bytes16(2)) + "\r");
    Feed(kEndRecord + "\r");
    // What is kept is the address of the last data line, not the next free one. The end record,
    // whose address field is 0, does not reset it.
    EXPECT_EQ(m->m_u16HexAddr, 0x10);

    Feed("write hc2\r");
    // 0x20 is accepted because it follows 0x10 by one 16-byte line, although a new transfer has
    // begun.
    EXPECT_EQ(Feed(DataRecord(0x20, Bytes16(3)) + "\r").acks, 1);
    Feed(kEndRecord + "\r");
    std::vector<uint8_t> image = Bytes16(3);
    // The address steers only the check. The image starts at its first byte without padding for
    // 0x20, and nothing of the earlier transfer is left in it.
    EXPECT_EQ(ReadSandboxFile("/ciplus/hdcp2.bin"), std::string(image.begin(), image.end()));

    Feed("write hc2\r");
    // After 0x20 the next line is due at 0x30, or the sequence may restart at 0; 0x10 is neither.
    ExpectAbandoned(Feed(DataRecord(0x10, Bytes16(4)) + "\r"), "restarting at 0x10 after 0x20");
}

TEST_F(KeyTransferTest, AfterAnAbandonedTransferTheNextLinesGoToAFreshOwnerOnlyFile) {
    Feed("write hc2\r");
    Feed(DataRecord(0, Bytes16(1)) + "\r");
    // 0x40 is not the 0x10 that is due after the first line, so the transfer is dropped with one
    // line already stored.
    ExpectAbandoned(Feed(DataRecord(0x40, Bytes16(1)) + "\r"), "gap");
    Feed("write hc2\r");
    EXPECT_EQ(Feed(DataRecord(0, Bytes16(6)) + "\r").acks, 1);
    // Only the new line may be present. A leftover from the abandoned transfer would be converted
    // along with it and end up in the key.
    EXPECT_EQ(ReadSandboxFile(kHexFile), DataRecord(0, Bytes16(6)) + "\r\n");
    EXPECT_EQ(PermissionsOf(kHexFile), 0600u);
    // The image file that the start command touched is made owner-only too.
    Feed(kEndRecord + "\r");
    EXPECT_EQ(PermissionsOf(kBinFile), 0600u);
    std::vector<uint8_t> image = Bytes16(6);
    EXPECT_EQ(ReadSandboxFile("/ciplus/hdcp2.bin"), std::string(image.begin(), image.end()));
}

TEST_F(KeyTransferTest, WorkFilesThatCannotBeWrittenAbandonTheTransfer) {
    // The HEX file cannot be created at the first chunk.
    Feed("write hc2\r");
    // The start command has gone through already; the failure hits the first chunk, which is the
    // one that creates the HEX file.
    zz::sim::FailOpen(kHexFile);
    Fed fed = Feed(DataRecord(0, Bytes16(1)) + "\r");
    EXPECT_NE(fed.err.find("~~ Create file fail \n"), std::string::npos);
    EXPECT_EQ(fed.acks, 0);
    // One error, not two: creating the file fails with its own message, ahead of the line handling
    // that reports refused chunks.
    EXPECT_EQ(CountOf(fed.err, kBadLine), 1u);
    EXPECT_FALSE(InTransfer());
    zz::sim::FailOpen(kHexFile, false);

    // A line cannot be appended to it.
    Feed("write hc2\r");
    ASSERT_EQ(Feed(DataRecord(0, Bytes16(1)) + "\r").acks, 1);
    // The first line is stored by now, so this time it is the append that fails and not the
    // creation.
    zz::sim::FailOpen(kHexFile);
    fed = Feed(DataRecord(0x10, Bytes16(2)) + "\r");
    EXPECT_EQ(fed.acks, 0);
    EXPECT_NE(fed.err.find(kBadLine), std::string::npos);
    EXPECT_FALSE(InTransfer());
    zz::sim::FailOpen(kHexFile, false);

    // The image file cannot be written at the end record.
    Feed("write hc2\r");
    Feed(DataRecord(0, Bytes16(1)) + "\r");
    // Both the data line and the end record are good. Only the image file fails, so the key store
    // must not be called and no size may be printed.
    zz::sim::FailOpen(kBinFile);
    zz::sim::ClearJournal();
    fed = Feed(kEndRecord + "\r");
    EXPECT_EQ(fed.err.find("KEY BIN File Size"), std::string::npos) << fed.err;
    EXPECT_NE(fed.err.find(kBadLine), std::string::npos);
    EXPECT_TRUE(JournalWith("ORV_Keywriting").empty());
    EXPECT_FALSE(InTransfer());
    // The start command had touched this file, so its absence shows that the failed transfer
    // cleaned up.
    EXPECT_FALSE(Exists(kBinFile));
    EXPECT_EQ(zz::sim::State().dmesgLevel, 4);
}

TEST_F(KeyTransferTest, ReadCommandDuringATransferRunsAndThenEndsIt) {
    std::string ciplus(200, '\0');
    // Puts A0 to A7 at bytes 72 to 79 and, on the next line, 11, 22, 33 and 44 at bytes 68 to 71,
    // the two fields that the command prints.
    for (int i = 0; i < 8; ++i) ciplus[72 + i] = static_cast<char>(0xA0 + i);
    for (int i = 0; i < 4; ++i) ciplus[68 + i] = static_cast<char>(0x11 * (i + 1));
    WriteSandboxFile("/ciplus/ci_plus.bin", ciplus);
    Feed("write hc2\r");
    Feed(DataRecord(0, Bytes16(1)) + "\r");
    Fed fed = Feed("read cip\r");
    // Position 0 means that the answer comes first. The same line is then taken as transfer data,
    // fails the check and ends the transfer.
    EXPECT_EQ(fed.err.find("ciph A0A1A2A3A4A5A6A7\ncip 11223344\n"), 0u) << fed.err;
    ExpectAbandoned(fed, "read cip");
}

TEST_F(KeyTransferTest, AtCommandDuringATransferIsHexDataAndNotRun) {
    Feed("write hc2\r");
    Fed fed = Feed("at+wtest=30,1\r");
    // The text has no valid record form, so it is refused like any damaged line.
    ExpectAbandoned(fed, "at+wtest");
    // The refused chunk ends the line's handling: no command, no answer block.
    EXPECT_EQ(fed.err.find("FLUSH COMMAND"), std::string::npos) << fed.err;
    EXPECT_EQ(fed.err.find("*KS*"), std::string::npos) << fed.err;
    EXPECT_EQ(fed.err.find("Input command"), std::string::npos) << fed.err;
    // Once the transfer is gone the same line is a command again.
    EXPECT_NE(Feed("at+wtest=30,1\r").err.find("======== FLUSH COMMAND 30 RESULT 0"), std::string::npos);
}

TEST_F(KeyTransferTest, ARefusedChunkReportsItselfBeforeBothErrors) {
    std::string badSum = DataRecord(0x10, Bytes16(5));
    badSum.back() = badSum.back() == 'F' ? 'E' : 'F';
    // The count byte says 0x40 while the line carries 16 data bytes.
    std::string longCount = DataRecord(0x10, Bytes16(5));
    // The two characters after the colon are the count. 0x40 promises 64 bytes, or 128 digits,
    // while the line holds only 32 data digits, so a reader that trusted the count would run past
    // the end of the line.
    longCount.replace(1, 2, "40");
    const struct {
        const char* name;
        std::string line;
    } kCases[] = {{"wrong checksum", badSum}, {"count byte 0x40", longCount}};
    for (const auto& c : kCases) {
        Feed("write hc2\r");
        ASSERT_EQ(Feed(DataRecord(0, Bytes16(1)) + "\r").acks, 1) << c.name;
        Fed fed = Feed(c.line + "\r");
        // The whole output is compared, which fixes the order and rules out any further text. The
        // 44 bytes are the 43 characters of the line and its CR.
        EXPECT_EQ(fed.err, "K 44 bytes, 1 lines \n" + kBadLine + kBadLine) << c.name;
        EXPECT_EQ(fed.acks, 0) << c.name;
    }
}

TEST_F(KeyTransferTest, SetMacHandsTheTextOverUpTo24Characters) {
    // 24 and 25 characters mark the two sides of the limit. The empty text counts as a valid
    // hand-over and clears the stored value.
    const struct {
        std::string text;
        bool handedOver;
    } kCases[] = {
        {"00:11:22:33:44:55", true},
        {std::string(24, 'A'), true},
        {std::string(25, 'B'), false},
        {"", true},
    };
    for (const auto& c : kCases) {
        zz::sim::ClearJournal();
        // A known old value makes it visible that a refused text leaves the MAC alone.
        zz::sim::State().mac = "unchanged";
        Fed fed = Feed("set_mac " + c.text + "\r");
        // The failure block is printed for accepted and refused texts alike, so it does not tell
        // the two apart; the journal and the refusal line do.
        EXPECT_NE(fed.err.find("KER\n"), std::string::npos) << c.text;
        if (c.handedOver) {
            EXPECT_EQ(JournalWith("HandleMACEvent"), std::vector<std::string>{"HandleMACEvent " + c.text});
            EXPECT_EQ(zz::sim::State().mac, c.text);
            // The manager keeps its own copy of the text as well, and it must match what was
            // handed over.
            EXPECT_EQ(std::string(m->m_MacAddr), c.text);
        } else {
            EXPECT_TRUE(JournalWith("HandleMACEvent").empty()) << c.text;
            EXPECT_EQ(zz::sim::State().mac, "unchanged");
            EXPECT_NE(fed.err.find("~~ set_mac refused: 25 characters, at most 24 \n"), std::string::npos)
                << fed.err;
        }
    }
}

}  // namespace
