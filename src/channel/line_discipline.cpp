// Framing of the console input: where a text line, a factory frame or the
// receive loop ends, decided from the bytes of each read alone.
#include <string.h>

#include "channel/LineDiscipline.h"
#include "zz_wire_constants.h"

namespace zz::channel {

using zz::wire::kFrameEnd;
using zz::wire::kLineEnd;
using zz::wire::kRequestStart;
using zz::wire::kStopByte;

LineDiscipline::LineDiscipline() { Clear(); }

void LineDiscipline::Clear() {
    memset(m_buffer, 0, sizeof m_buffer);
    m_count = 0;
    m_handedOver = false;
}

size_t LineDiscipline::PrepareRead(FramingReports& reports) {
    if (m_handedOver) Clear();
    if (m_count >= kMaxCommand) {
        // Nothing that long is a command: drop it and collect afresh.
        reports.BufferFull(m_count);
        Clear();
    }
    return static_cast<size_t>(kMaxCommand - m_count);
}

Framed LineDiscipline::Receive(const unsigned char* pBytes, size_t length, FramingReports& reports) {
    const size_t room = PrepareRead(reports);
    if (length > room) length = room;
    if (length == 0) return Framed::Collecting;
    memcpy(m_buffer + m_count, pBytes, length);
    m_count += static_cast<int>(length);

    reports.LastByte(m_buffer[m_count - 1]);

    if (m_buffer[0] == kRequestStart) {
        // Before the length byte has arrived it reads as the buffer's zero
        // fill, so the frame's length is not known yet.
        const int expected = (m_buffer[1] + 1) % 256;
        reports.FrameProgress(m_count, expected, static_cast<int>(strlen(reinterpret_cast<char*>(m_buffer))));
        if (m_count >= 2 && m_count == expected) {
            reports.FrameComplete(m_buffer, m_count);
            m_buffer[m_count++] = kFrameEnd;
            m_handedOver = true;
            return Framed::FactoryFrame;
        }
        // A frame that is still arriving may hold 0x03, CR or 0xFF as an
        // ordinary byte at the end of a read: it does not end anything. One
        // that overshot its length (or announces none) is taken as text.
        if (m_count < 2 || m_count < expected) return Framed::Collecting;
    }

    const unsigned char last = m_buffer[m_count - 1];
    if (last == kStopByte) return Framed::Stop;
    if (last == kLineEnd || last == kFrameEnd) {
        m_handedOver = true;
        return Framed::TextLine;
    }
    return Framed::Collecting;
}

}  // namespace zz::channel
