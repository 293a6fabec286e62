// Arbitrary bytes, split into arbitrary reads, through the framing of the
// console input alone (no terminal, no thread, no manager), checked read
// by read against a plain model of the framing rules kept here.
//
// Input: the receive loop target's format, a sequence of pieces, each a
// header byte h followed by h + 1 bytes (the last piece may be shorter).
// Every piece is one read, cut to the room the framing offers, as the
// receive loop's read is.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "channel/LineDiscipline.h"

namespace {

using zz::channel::Framed;
using zz::channel::LineDiscipline;

#define CHECK(condition)           \
    do {                           \
        if (!(condition)) abort(); \
    } while (0)

// The framing rules in their plainest form: a growing byte vector.
class Model {
public:
    size_t Room() {
        if (m_handedOver) Restart();
        if (m_bytes.size() >= kMax) {
            fullReported = static_cast<int>(m_bytes.size());
            Restart();
        }
        return kMax - m_bytes.size();
    }

    Framed Take(const uint8_t* p, size_t n) {
        m_bytes.insert(m_bytes.end(), p, p + n);
        const size_t count = m_bytes.size();
        lastByte = m_bytes.back();
        if (m_bytes[0] == 0xEE) {
            const size_t lengthByte = count >= 2 ? m_bytes[1] : 0;
            const size_t expected = (lengthByte + 1) % 256;
            if (count >= 2 && count == expected) {
                m_bytes.push_back(0xFF);
                m_handedOver = true;
                return Framed::FactoryFrame;
            }
            if (count < expected || count < 2) return Framed::Collecting;
        }
        if (lastByte == 0x03) return Framed::Stop;
        if (lastByte == 0x0D || lastByte == 0xFF) {
            m_handedOver = true;
            return Framed::TextLine;
        }
        return Framed::Collecting;
    }

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

    int fullReported = -1;
    int lastByte = -1;

private:
    static constexpr size_t kMax = 1022;
    void Restart() {
        m_bytes.clear();
        m_handedOver = false;
    }
    std::vector<uint8_t> m_bytes;
    bool m_handedOver = false;
};

class Reports : public zz::channel::FramingReports {
public:
    void BufferFull(int count) override { full = count; }
    void LastByte(unsigned char byte) override { last = byte; }
    void FrameProgress(int count, int expected, int textLength) override {
        CHECK(count >= 1 && expected >= 0 && expected < 256 && textLength >= 1 && textLength <= count);
    }
    void FrameComplete(const unsigned char* pFrame, int count) override {
        CHECK(pFrame[0] == 0xEE && count == pFrame[1] + 1);
    }
    int full = -1;
    int last = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size) {
    LineDiscipline framer;
    Model model;
    Reports reports;
    size_t at = 0;
    while (at < size) {
        size_t piece = static_cast<size_t>(pData[at++]) + 1;
        if (piece > size - at) piece = size - at;
        if (piece == 0) break;

        const size_t room = framer.PrepareRead(reports);
        CHECK(room == model.Room() && room > 0);
        CHECK(reports.full == model.fullReported);
        const uint8_t* pRead = pData + at;
        const size_t n = piece < room ? piece : room;
        at += piece;
        const Framed framed = framer.Receive(pRead, n, reports);

        CHECK(framed == model.Take(pRead, n));
        CHECK(reports.last == model.lastByte);
        const std::vector<uint8_t>& expected = model.Bytes();
        CHECK(static_cast<size_t>(framer.Length()) == expected.size());
        CHECK(framer.Length() < LineDiscipline::kBufferSize);
        for (size_t i = 0; i < expected.size(); ++i) CHECK(framer.Command()[i] == expected[i]);
        CHECK(framer.Command()[framer.Length()] == 0);
        if (framed == Framed::Stop) break;
    }
    return 0;
}
