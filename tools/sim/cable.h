// One direction of the simulated null-modem cable, paced at a baud rate.
// Bytes taken from the sender wait "on the wire" until the time their last
// bit would reach the far end. The wire holds a bounded number of bytes, as
// a UART's transmit buffer does: a sender that writes faster than the line
// carries waits. Delivery is done in time slices: all bytes due within one
// slice reach the far end together at the slice's end, so a paced line costs
// one wake-up per slice rather than one per byte, and no byte ever arrives
// before its time.
#ifndef ZUZUZIZEZAZ_SIM_CABLE_H
#define ZUZUZIZEZAZ_SIM_CABLE_H

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <vector>

namespace zz::sim {

class Wire {
public:
    static constexpr uint64_t kSliceNs = 1000000;  // 1 ms
    static constexpr size_t kCapacity = 4096;

    // `byteNs` 0: an unpaced line, every byte is due at once.
    explicit Wire(uint64_t byteNs, uint64_t sliceNs = kSliceNs, size_t capacity = kCapacity);

    // 8N1: a start bit, eight data bits and a stop bit per byte.
    static uint64_t ByteNsAt(unsigned baud);

    // How many more bytes the sender may put on the wire now.
    size_t Room() const;
    bool Empty() const { return m_bytes.empty(); }
    size_t Size() const { return m_bytes.size(); }

    // Puts up to Room() bytes on the wire at time `now`; returns how many it
    // took. Each byte is due one byte time after the previous one, or after
    // `now` when the wire was idle.
    size_t Push(const unsigned char* pBytes, size_t n, uint64_t now);

    // Appends to *pOut every byte due at `now` or earlier.
    void TakeDue(uint64_t now, std::vector<unsigned char>* pOut);

    // Nanoseconds from `now` to the next delivery: the end of the slice in
    // which the first byte on the wire is due. -1 when the wire is empty.
    int64_t NextDeliveryIn(uint64_t now) const;

private:
    uint64_t FrontDue() const;

    uint64_t m_byteNs;
    uint64_t m_sliceNs;
    size_t m_capacity;
    std::deque<unsigned char> m_bytes;
    uint64_t m_lastDue = 0;  // due time of the last byte on the wire
};

// The receiving end of a USB serial adapter between the wire and the PC.
// Such an adapter does not pass each byte on as it arrives: it holds what
// it received and sends it to the PC in one USB packet when its latency
// timer runs out (`latencyNs` after the first byte it holds) or when a
// packet is full (62 data bytes on the common FTDI chips, whose 64-byte
// packets carry two status bytes), whichever comes first. A latency of 0
// passes every byte on at once.
class AdapterHold {
public:
    static constexpr size_t kFtdiPacketBytes = 62;

    explicit AdapterHold(uint64_t latencyNs, size_t packetBytes = kFtdiPacketBytes);

    // Takes bytes that reached the adapter at `now`; full packets go to
    // *pOut at once, the rest is held.
    void Add(const unsigned char* pBytes, size_t n, uint64_t now, std::vector<unsigned char>* pOut);

    // Appends to *pOut what the adapter passes on at `now`: everything it
    // holds once its latency timer has run out.
    void TakeDue(uint64_t now, std::vector<unsigned char>* pOut);

    // Nanoseconds from `now` until the timer runs out; -1 when nothing is held.
    int64_t NextDeliveryIn(uint64_t now) const;

    bool Empty() const { return m_held.empty(); }

private:
    uint64_t m_latencyNs;
    size_t m_packetBytes;
    std::vector<unsigned char> m_held;
    uint64_t m_firstHeldAt = 0;  // when the first byte now held arrived
};

}  // namespace zz::sim

#endif
