/*
 * Models transmission delay without any clock of its own: callers pass `now` to each step. Wire
 * stores only the bytes and the last one's due time, and works out earlier due times from their
 * even spacing. What its TakeDue yields is meant to be fed to AdapterHold::Add, followed by
 * AdapterHold::TakeDue for the timer. NextDeliveryIn on both tells the caller how long it may
 * sleep.
 */
#include "cable.h"

namespace zz::sim {

Wire::Wire(uint64_t byteNs, uint64_t sliceNs, size_t capacity)
    : m_byteNs(byteNs), m_sliceNs(sliceNs == 0 ? 1 : sliceNs), m_capacity(capacity) {}

uint64_t Wire::ByteNsAt(unsigned baud) { return baud == 0 ? 0 : 10ull * 1000000000ull / baud; }

size_t Wire::Room() const { return m_bytes.size() >= m_capacity ? 0 : m_capacity - m_bytes.size(); }

size_t Wire::Push(const unsigned char* pBytes, size_t n, uint64_t now) {
    if (n > Room()) n = Room();
    for (size_t i = 0; i < n; ++i) {
        // Bytes already on the wire go out back to back; an idle line starts now.
        const uint64_t start = m_bytes.empty() && m_lastDue < now ? now : m_lastDue;
        m_lastDue = start + m_byteNs;
        m_bytes.push_back(pBytes[i]);
    }
    return n;
}

// Needs a non-empty wire, or size() - 1 wraps; both callers check first.
uint64_t Wire::FrontDue() const { return m_lastDue - (m_bytes.size() - 1) * m_byteNs; }

void Wire::TakeDue(uint64_t now, std::vector<unsigned char>* pOut) {
    if (m_bytes.empty()) return;
    size_t due = m_bytes.size();
    if (now < m_lastDue) {
        const uint64_t front = FrontDue();
        // With 100 ns bytes due at 100, 200 and 300, now = 250 gives (250 - 100) / 100 + 1 = 2. A
        // zero m_byteNs never reaches the division, as front then equals m_lastDue.
        due = now < front ? 0 : static_cast<size_t>((now - front) / m_byteNs) + 1;
    }
    pOut->insert(pOut->end(), m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(due));
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(due));
}

int64_t Wire::NextDeliveryIn(uint64_t now) const {
    if (m_bytes.empty()) return -1;
    const uint64_t front = FrontDue();
    if (front <= now) return 0;
    // Rounds up to a multiple of the slice: 1.2 ms becomes 2 ms. TakeDue ignores slices, so
    // batching comes from the caller's sleep.
    const uint64_t sliceEnd = (front + m_sliceNs - 1) / m_sliceNs * m_sliceNs;
    return static_cast<int64_t>(sliceEnd - now);
}

AdapterHold::AdapterHold(uint64_t latencyNs, size_t packetBytes)
    : m_latencyNs(latencyNs), m_packetBytes(packetBytes == 0 ? 1 : packetBytes) {}

void AdapterHold::Add(const unsigned char* pBytes, size_t n, uint64_t now, std::vector<unsigned char>* pOut) {
    if (m_latencyNs == 0) {
        pOut->insert(pOut->end(), pBytes, pBytes + n);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        if (m_held.empty()) m_firstHeldAt = now;
        m_held.push_back(pBytes[i]);
        // Equality suffices because bytes are added singly and the constructor rules out a packet
        // size of 0.
        if (m_held.size() == m_packetBytes) {
            // A full packet leaves at once and the timer starts anew.
            pOut->insert(pOut->end(), m_held.begin(), m_held.end());
            m_held.clear();
        }
    }
}

void AdapterHold::TakeDue(uint64_t now, std::vector<unsigned char>* pOut) {
    if (m_held.empty() || now - m_firstHeldAt < m_latencyNs) return;
    pOut->insert(pOut->end(), m_held.begin(), m_held.end());
    m_held.clear();
}

int64_t AdapterHold::NextDeliveryIn(uint64_t now) const {
    if (m_held.empty()) return -1;
    const uint64_t due = m_firstHeldAt + m_latencyNs;
    return due <= now ? 0 : static_cast<int64_t>(due - now);
}

}  // namespace zz::sim
