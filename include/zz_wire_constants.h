// The fixed values of the serial console's wire format that the TV's library
// and the PC client share: start, stop and terminator bytes, the acknowledge
// frame and byte, the size limits of frames and Intel HEX lines, and the
// serial number's command and length. Both sides build on these.
#ifndef ZZ_WIRE_CONSTANTS_H
#define ZZ_WIRE_CONSTANTS_H

#include <stddef.h>
#include <stdint.h>

namespace zz::wire {

// First byte of a factory frame from the PC.
constexpr uint8_t kRequestStart = 0xEE;
// First byte of an answer frame from the TV.
constexpr uint8_t kAnswerStart = 0xFF;
// Ends a text line from the PC.
constexpr uint8_t kLineEnd = 0x0D;
// Also ends a text line; the TV appends it to a complete factory frame.
constexpr uint8_t kFrameEnd = 0xFF;
// A read ending with this byte ends the TV's receive loop.
constexpr uint8_t kStopByte = 0x03;
// The TV's acknowledge of a key transfer's start and of every chunk taken.
constexpr uint8_t kKeyAck = 0x06;

// Bytes before a frame's values or text: start, length, command and index
// (answer: start, status, length and its complement). The length byte
// counts them and the values, without the check byte.
constexpr size_t kFrameHeaderBytes = 4;

// Status byte of an answer frame.
constexpr uint8_t kStatusFailed = 0;
constexpr uint8_t kStatusDone = 1;
constexpr uint8_t kStatusAck = 2;

// The frame the TV sends for every request frame whose check byte is good:
// an answer frame with the acknowledge status and no text.
constexpr uint8_t kAckFrame[] = {kAnswerStart, kStatusAck, 0x04, 0xFB, 0xFF};

// Text bytes one answer frame carries with a truthful length byte.
constexpr size_t kMaxFrameText = 251;
// Value bytes one request frame carries: a length byte of 254 or 255 never
// reaches the TV's command catalogue.
constexpr size_t kMaxFrameValues = 249;

// The longest Intel HEX line (without its CR) the TV's line buffer takes.
constexpr size_t kMaxHexLineChars = 78;
// The longest block of HEX lines the PC sends at once, its CRs included.
// The receive loop keeps a command's length in 8 bits; this TV splits a
// chunk by its text, so a longer one is still taken whole, but a block that
// fits in 8 bits never depends on that.
constexpr size_t kMaxHexChunkBytes = 255;
// The end-of-file record exactly as the TV recognises it.
constexpr char kHexEndRecord[] = ":00000001FF";
// The largest key image the TV holds, in bytes.
constexpr size_t kMaxKeyImage = 8192;

// The serial number's factory command: the read frame (one zero value byte)
// and the write frame (the characters as its values, taken unchecked).
constexpr uint8_t kSerialCommand = 0x55;
constexpr uint8_t kSerialReadIndex = 0x00;
constexpr uint8_t kSerialWriteIndex = 0x01;
// Characters of a serial number; the TV's record holds this many bytes, and
// a zero byte ends a shorter one.
constexpr size_t kSerialChars = 16;

// A key image's id, as the PC side names a stored image and its identity:
// this many hex digits from the start of the image's SHA-256.
constexpr size_t kKeyIdHexDigits = 16;

}  // namespace zz::wire

#endif
