// Key transfers end to end over the console, as the factory PC sees them.
#include <gtest/gtest.h>

#include <unordered_set>

#include "test_keys_util.h"
#include "zz_os.h"

using namespace zz::test::keys;
using zz::test::JournalIndex;
using zz::test::JournalWith;

namespace {

const std::string kAck = "\x06";

// SendChunk clears the received text before each chunk, so m_transcript is the only record of the
// whole session. A test that clears and sends by itself must append Received() to it, or
// NoImageBytesInHex does not see that output.
class KeyConsoleTest : public zz::test::ConsoleTest {
protected:
    // Sends a chunk and waits for its acknowledge; the transcript keeps
    // everything received.
    bool SendChunk(const std::string& chunk, int* pAcks) {
        // Cleared first, so an acknowledge left from an earlier chunk cannot satisfy the wait
        // below.
        ClearReceived();
        Send(chunk);
        bool acked = WaitFor(kAck);
        // Adds the number of acknowledges received, not just one, so a chunk acknowledged twice
        // shows up in the caller's total.
        if (acked && pAcks != nullptr) *pAcks += static_cast<int>(CountOf(Received(), kAck));
        m_transcript += Received();
        return acked;
    }

    // Upper-cased console text holds no run of `window` image bytes spelled
    // in hexadecimal.
    testing::AssertionResult NoImageBytesInHex(const std::vector<uint8_t>& image, size_t window) {
        std::string text = m_transcript;
        for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        size_t width = 2 * window;
        std::unordered_set<std::string> seen;
        // Holds each run of `width` characters, so an image position costs one lookup; a window of
        // 4 bytes means runs of 8 digits. Text shorter than that leaves the set empty and the
        // check passes.
        for (size_t i = 0; i + width <= text.size(); ++i) seen.insert(text.substr(i, width));
        // Windows overlap, so a leaked run is found at any offset, not only at multiples of
        // `window`.
        for (size_t at = 0; at + window <= image.size(); ++at) {
            std::string hex = zz::oracle::HexPairs(image.data() + at, window);
            if (seen.count(hex) != 0)
                return testing::AssertionFailure() << "image bytes at " << at << ": " << hex;
        }
        return testing::AssertionSuccess();
    }

    std::string m_transcript;
};

TEST_F(KeyConsoleTest, Hdcp2ImageOf256LinesIsAcknowledgedLineByLineAndHandedOver) {
    StartChannel();
    std::mt19937 random(4096);
    std::vector<uint8_t> image = RandomBytes(4096, &random);
    std::vector<std::string> lines = HexLinesOf(image, 16);
    // 4096 / 16 = 256 data records, plus the end record.
    ASSERT_EQ(lines.size(), 257u);

    int acks = 0;
    ASSERT_TRUE(SendChunk("write hc2\r", &acks)) << Received();
    EXPECT_EQ(acks, 1);
    // Stops before the last line: the end record is sent separately below, because its completion
    // message is awaited instead of its acknowledge.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        int before = acks;
        ASSERT_TRUE(SendChunk(lines[i] + "\r", &acks)) << "line " << i << ": " << Received();
        ASSERT_EQ(acks, before + 1) << "line " << i;
    }
    ClearReceived();
    Send(kEndRecord + "\r");
    ASSERT_TRUE(WaitFor("~~ 1 wirte MAC into tmp file.\n")) << Received();
    acks += static_cast<int>(CountOf(Received(), kAck));
    m_transcript += Received();
    // One for the write command, 256 for the data records, one for the end record.
    EXPECT_EQ(acks, 1 + 256 + 1);

    EXPECT_NE(m_transcript.find("KEY BIN File Size = 4096 \n"), std::string::npos);
    EXPECT_EQ(JournalWith("ORV_Keywriting"), std::vector<std::string>{"ORV_Keywriting 2 4096"});
    // The search starts one entry after the first match, so this is the second announcement; the
    // hand-over must follow it.
    int announce =
        JournalIndex("SetUpdatTypeForKeyWriting 2", JournalIndex("SetUpdatTypeForKeyWriting 2") + 1);
    EXPECT_GT(announce, 0);
    EXPECT_GT(JournalIndex("ORV_Keywriting 2 4096"), announce);
    EXPECT_EQ(ReadSandboxFile("/ciplus/hdcp2.bin"), std::string(image.begin(), image.end()));
    // The transfer is over: an AT line is a command again, not HEX data.
    ClearReceived();
    Send("at+wtest=30,1\r");
    EXPECT_TRUE(WaitFor(zz::test::Block("\n*KS*\nKER\n%KS%\n"))) << Received();
    EXPECT_TRUE(NoImageBytesInHex(image, 4));
    EXPECT_EQ(PermissionsOf("/OAD/BIN_tmp.hex"), 0600u);
    EXPECT_EQ(PermissionsOf("/OAD/BIN_tmp.bin"), 0600u);
}

TEST_F(KeyConsoleTest, LineWithAWrongChecksumIsRefusedAndTheWorkFilesRemoved) {
    StartChannel();
    std::vector<uint8_t> data(16, 0x42);
    ASSERT_TRUE(SendChunk("write hc2\r", nullptr));
    ASSERT_TRUE(SendChunk(DataRecord(0, data) + "\r", nullptr));
    std::string bad = DataRecord(0x10, data);
    // Swaps the last checksum digit for a different valid hex digit, so the record keeps its
    // length and form and only the sum is wrong.
    bad.back() = bad.back() == '1' ? '2' : '1';
    ClearReceived();
    Send(bad + "\r");
    ASSERT_TRUE(WaitFor("Error 0106\n")) << Received();
    // Taken only once the bad line has been handled.
    Send(kSentinel);
    ASSERT_TRUE(WaitFor(kSentinelDone)) << Received();
    std::string refused = Received().substr(0, Received().find(kSentinelDone));
    // WaitFor above returns at the first error line; both are certain to be in only after the
    // sentinel's reply.
    EXPECT_EQ(CountOf(refused, "Error 0106\n"), 2u) << refused;
    EXPECT_EQ(refused.find(kAck), std::string::npos);
    EXPECT_EQ(zz::os::FileSize("/OAD/BIN_tmp.hex"), -1);
    EXPECT_EQ(zz::os::FileSize("/OAD/BIN_tmp.bin"), -1);
    EXPECT_TRUE(JournalWith("ORV_Keywriting").empty());
}

TEST_F(KeyConsoleTest, ReceivedBytesAreNotEchoedDuringATransfer) {
    StartChannel();
    ClearReceived();
    Send("xyQ");
    // Waits for the last byte sent, since a read of several bytes echoes only its last one.
    ASSERT_TRUE(WaitFor("Q")) << "the echo outside a transfer";
    ClearReceived();
    Send("\r");
    ASSERT_TRUE(WaitFor("\r"));
    ASSERT_TRUE(SendChunk("write hc2\r", nullptr));
    // A write command fills no command record: the failure block follows.
    ASSERT_TRUE(WaitFor(zz::test::Block("KER\n%KS%\n"))) << Received();

    std::string line = DataRecord(0, std::vector<uint8_t>(16, 0x51));
    ClearReceived();
    // Without a carriage return the record stays incomplete, so neither an acknowledge nor a
    // progress line is due yet.
    Send(line.substr(0, 20));
    // No echo during a transfer: the loop has read the piece once the
    // console's input queue is empty.
    ASSERT_TRUE(InputTaken());
    EXPECT_EQ(Received(), "");
    Send(line.substr(20) + "\r");
    ASSERT_TRUE(WaitFor("lines \n"));
    // The record has 1 + 2 + 4 + 2 + 32 + 2 = 43 characters, and the carriage return makes 44,
    // counted across both pieces. Exact equality also rules out an echo of the second piece.
    EXPECT_EQ(Received(), kAck + "K 44 bytes, 1 lines \n");
}

TEST_F(KeyConsoleTest, WrittenCIPlusImageIsWhatReadCipShows) {
    StartChannel();
    std::vector<uint8_t> image(200);
    // Each byte equals its offset, and 200 values do not wrap, so the output shows where it was
    // read: 48 to 4F are offsets 72 to 79, 44 to 47 are offsets 68 to 71.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(SendChunk("write ciplus\r", nullptr));
    for (const std::string& line : HexLinesOf(image, 16))
        ASSERT_TRUE(SendChunk(line + "\r", nullptr)) << line;
    // No clearing before this wait, as the message may have arrived together with the end record's
    // acknowledge.
    ASSERT_TRUE(WaitFor("~~ 1 wirte MAC into tmp file.\n")) << Received();
    ClearReceived();
    Send("read cip\r");
    EXPECT_TRUE(WaitFor("ciph 48494A4B4C4D4E4F\ncip 44454647\n")) << Received();
}

}  // namespace
