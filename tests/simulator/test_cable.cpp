// The paced wire of the simulator's cable, driven with explicit times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cable.h"

using zz::sim::Wire;

namespace {

const uint64_t kMs = 1000000;

// What a wire or an adapter passes on at `now`.
template <class Stage>
std::string Take(Stage& stage, uint64_t now) {
    std::vector<unsigned char> out;
    stage.TakeDue(now, &out);
    return std::string(out.begin(), out.end());
}

}  // namespace

TEST(SimCable, ByteTimeIsTenBitsAtTheBaudRate) {
    EXPECT_EQ(Wire::ByteNsAt(115200), 86805u);
    EXPECT_EQ(Wire::ByteNsAt(9600), 1041666u);
    EXPECT_EQ(Wire::ByteNsAt(0), 0u);
}

// At 9600 baud a byte takes about 1.04 ms: each arrives at the end of the
// slice in which its last bit lands, never before.
TEST(SimCable, NoByteArrivesBeforeItsTimeAndEachSliceDeliversItsBytesTogether) {
    Wire wire(Wire::ByteNsAt(9600));
    const unsigned char text[] = "abc";
    ASSERT_EQ(wire.Push(text, 3, 0), 3u);
    // First byte due at 1.04 ms: delivered at the end of the slice [1 ms, 2 ms).
    EXPECT_EQ(wire.NextDeliveryIn(0), static_cast<int64_t>(2 * kMs));
    EXPECT_EQ(Take(wire, 1041665), "");
    EXPECT_EQ(Take(wire, 2 * kMs), "a");
    EXPECT_EQ(wire.NextDeliveryIn(2 * kMs), static_cast<int64_t>(kMs));  // "b" due at 2.08 ms
    EXPECT_EQ(Take(wire, 3 * kMs), "b");
    EXPECT_EQ(Take(wire, 4 * kMs), "c");
    EXPECT_TRUE(wire.Empty());
    EXPECT_EQ(wire.NextDeliveryIn(4 * kMs), -1);
}

TEST(SimCable, AFastLineWakesOncePerSliceNotOncePerByte) {
    Wire wire(Wire::ByteNsAt(115200));
    std::string data(100, 'x');
    wire.Push(reinterpret_cast<const unsigned char*>(data.data()), data.size(), 0);
    // Bytes 1..11 are due within the first millisecond (11 * 86.8 us = 0.95 ms).
    EXPECT_EQ(wire.NextDeliveryIn(0), static_cast<int64_t>(kMs));
    EXPECT_EQ(Take(wire, kMs).size(), 11u);
    EXPECT_EQ(wire.NextDeliveryIn(kMs), static_cast<int64_t>(kMs));
    EXPECT_EQ(Take(wire, 2 * kMs).size(), 12u);  // due up to 2 ms: 23 in all
    // The whole transfer takes the wire time of 100 bytes (8.68 ms).
    EXPECT_EQ(Take(wire, 8 * kMs).size(), 92u - 23u);
    EXPECT_EQ(Take(wire, 9 * kMs).size(), 8u);
    EXPECT_TRUE(wire.Empty());
}

TEST(SimCable, BytesSentWhileTheLineIsBusyQueueBehindAndAnIdleLineStartsAnew) {
    Wire wire(Wire::ByteNsAt(9600));
    const unsigned char a = 'a', b = 'b', c = 'c';
    wire.Push(&a, 1, 0);       // due 1.04 ms
    wire.Push(&b, 1, 500000);  // behind "a": due 2.08 ms, not 1.54 ms
    EXPECT_EQ(Take(wire, 2 * kMs), "a");
    EXPECT_EQ(Take(wire, 2080000), "");
    EXPECT_EQ(Take(wire, 3 * kMs), "b");
    wire.Push(&c, 1, 10 * kMs);  // idle line: due one byte time after now
    EXPECT_EQ(Take(wire, 11 * kMs), "");
    EXPECT_EQ(Take(wire, 12 * kMs), "c");
}

// A sender faster than the line fills the wire and then has to wait.
TEST(SimCable, TheWireHoldsABoundedNumberOfBytes) {
    Wire wire(Wire::ByteNsAt(9600), Wire::kSliceNs, 8);
    std::string data(20, 'y');
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
    EXPECT_EQ(wire.Push(p, data.size(), 0), 8u);
    EXPECT_EQ(wire.Room(), 0u);
    EXPECT_EQ(wire.Push(p, 1, 0), 0u);
    EXPECT_EQ(Take(wire, 3 * kMs).size(), 2u);
    EXPECT_EQ(wire.Room(), 2u);
}

TEST(SimCable, AnUnpacedLineDeliversAtOnce) {
    Wire wire(0);
    const unsigned char text[] = "now";
    wire.Push(text, 3, 5 * kMs);
    EXPECT_EQ(wire.NextDeliveryIn(5 * kMs), 0);
    EXPECT_EQ(Take(wire, 5 * kMs), "now");
}

namespace {

using zz::sim::AdapterHold;

std::string Added(AdapterHold& hold, const std::string& bytes, uint64_t now) {
    std::vector<unsigned char> out;
    hold.Add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), now, &out);
    return std::string(out.begin(), out.end());
}

}  // namespace

// The timer runs from the first byte held, not from the last: bytes that
// keep coming do not put the delivery off.
TEST(SimAdapterHold, HeldBytesLeaveWhenTheTimerOfTheFirstRunsOut) {
    AdapterHold hold(16 * kMs);
    EXPECT_EQ(Added(hold, "a", 0), "");
    EXPECT_EQ(hold.NextDeliveryIn(0), static_cast<int64_t>(16 * kMs));
    EXPECT_EQ(Added(hold, "b", 10 * kMs), "");
    EXPECT_EQ(hold.NextDeliveryIn(10 * kMs), static_cast<int64_t>(6 * kMs));
    EXPECT_EQ(Take(hold, 16 * kMs - 1), "");
    EXPECT_EQ(Take(hold, 16 * kMs), "ab");
    EXPECT_EQ(hold.NextDeliveryIn(16 * kMs), -1);
    // The next byte starts a timer of its own.
    EXPECT_EQ(Added(hold, "c", 20 * kMs), "");
    EXPECT_EQ(Take(hold, 35 * kMs), "");
    EXPECT_EQ(Take(hold, 36 * kMs), "c");
}

// A full packet does not wait for the timer; what is left over does.
TEST(SimAdapterHold, AFullPacketLeavesAtOnce) {
    AdapterHold hold(16 * kMs);
    const std::string block(AdapterHold::kFtdiPacketBytes + 3, 'x');
    EXPECT_EQ(Added(hold, block.substr(0, 61), 0), "");
    EXPECT_EQ(Added(hold, block.substr(61), 5 * kMs), std::string(62, 'x'));
    // The three left over arrived at 5 ms: their own timer.
    EXPECT_EQ(hold.NextDeliveryIn(5 * kMs), static_cast<int64_t>(16 * kMs));
    EXPECT_EQ(Take(hold, 20 * kMs), "");
    EXPECT_EQ(Take(hold, 21 * kMs), "xxx");
}

TEST(SimAdapterHold, NoLatencyPassesEveryByteOn) {
    AdapterHold hold(0);
    EXPECT_EQ(Added(hold, "abc", 7), "abc");
    EXPECT_TRUE(hold.Empty());
    EXPECT_EQ(hold.NextDeliveryIn(7), -1);
}
