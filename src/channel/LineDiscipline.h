// Framing of the console input, apart from any I/O: the bytes of each read
// go in, and what they complete comes out (nothing yet, a text line, a
// factory frame, or the stop byte). The receive buffer, the byte count and
// every rule that decides where a command ends live here; the receive loop
// only reads, dispatches and reports.
#ifndef ZUZUZIZEZAZ_SRC_CHANNEL_LINEDISCIPLINE_H
#define ZUZUZIZEZAZ_SRC_CHANNEL_LINEDISCIPLINE_H

#include <stddef.h>

#include "AT_CmdManager.h"

namespace zz::channel {

// What the bytes of one read completed.
enum class Framed {
    Collecting,    // the command is not complete yet
    TextLine,      // Command() is a text line ending with CR or 0xFF
    FactoryFrame,  // Command() is a factory frame with 0xFF appended
    Stop,          // the read ended with the stop byte
};

// What the framing tells the console about the input as it goes.
class FramingReports {
public:
    virtual ~FramingReports() = default;
    // The buffer filled without a terminator; its `count` bytes are dropped.
    virtual void BufferFull(int count) = 0;
    // The last byte of a read (one echo per read, however many bytes).
    virtual void LastByte(unsigned char byte) = 0;
    // A factory frame is being collected: the bytes so far, the length it
    // expects (second byte plus one, modulo 256) and the buffer's length
    // as a NUL-terminated text.
    virtual void FrameProgress(int count, int expected, int textLength) = 0;
    // A factory frame is complete: its bytes, before 0xFF is appended.
    virtual void FrameComplete(const unsigned char* pFrame, int count) = 0;
};

class LineDiscipline {
public:
    // Capacity of the receive buffer; a command leaves room for the
    // appended 0xFF and a terminating zero byte.
    static constexpr int kBufferSize = AT_CMD_LINE_SIZE;
    static constexpr int kMaxCommand = kBufferSize - 2;

    LineDiscipline();

    // Called before each read: starts afresh after a command was handed
    // over, drops a buffer that filled without a terminator, and returns how
    // many bytes the read may bring (never 0).
    size_t PrepareRead(FramingReports& reports);
    // Takes the bytes of one read (at most what PrepareRead allowed; more
    // are cut off) and says what they completed.
    Framed Receive(const unsigned char* pBytes, size_t length, FramingReports& reports);

    // The command collected so far; after TextLine or FactoryFrame the
    // complete command, terminator (and appended 0xFF) included, followed by
    // a zero byte. Stays valid until the next PrepareRead.
    unsigned char* Command() { return m_buffer; }
    int Length() const { return m_count; }

private:
    void Clear();

    unsigned char m_buffer[kBufferSize];
    int m_count;
    bool m_handedOver;
};

}  // namespace zz::channel

#endif
