// The PC side of the TV's console protocols: factory request and answer
// frames, AT answer blocks with their checksum line, and the tables of
// commands the client knows. Pure functions over byte strings; the stream
// they scan may hold any amount of other console output around the pieces.
#ifndef ZUZUZIZEZAZ_PC_PROTOCOL_H
#define ZUZUZIZEZAZ_PC_PROTOCOL_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "zz_console_texts.h"
#include "zz_wire_constants.h"

namespace zz::pc {

// Start, stop and terminator bytes, answer frame statuses, the acknowledge
// frame and the frame limits, as the TV uses them.
using zz::wire::kAckFrame;
using zz::wire::kAnswerStart;
using zz::wire::kFrameHeaderBytes;
using zz::wire::kKeyAck;
using zz::wire::kKeyIdHexDigits;
using zz::wire::kMaxFrameText;
using zz::wire::kMaxFrameValues;
using zz::wire::kRequestStart;
using zz::wire::kSerialChars;
using zz::wire::kSerialCommand;
using zz::wire::kSerialReadIndex;
using zz::wire::kSerialWriteIndex;
using zz::wire::kStatusAck;
using zz::wire::kStatusDone;
using zz::wire::kStatusFailed;
using zz::wire::kStopByte;
// Ends every text line the client sends.
constexpr char kLineEnd = static_cast<char>(zz::wire::kLineEnd);

// The check byte: two's complement of the sum of the bytes, modulo 256.
uint8_t CheckByte(const uint8_t* pBytes, size_t n);

// EE, length, command, index, values, check byte. Empty when there are
// more than kMaxFrameValues values.
std::vector<uint8_t> BuildRequestFrame(uint8_t cmd, uint8_t idx, const std::vector<uint8_t>& values);

// FF, status, length, its complement, text, check byte (the TV's layout;
// used to check parsers and by test doubles). Empty when the text is too long.
std::vector<uint8_t> BuildAnswerFrame(uint8_t status, const std::string& text);

// Result of looking for something in the received stream.
enum class Scan {
    kNotYet,   // nothing found yet; more input may complete it
    kFound,    // found, checks good
    kCorrupt,  // found, but its check byte or checksum is wrong
};

struct AnswerFrame {
    uint8_t status = 0;
    std::string text;
    uint8_t check = 0;     // as received
    uint8_t expected = 0;  // as computed
    size_t begin = 0;      // offset of the FF byte in the stream
    size_t end = 0;        // offset just past the check byte
    std::vector<uint8_t> Bytes(const std::string& stream) const;
    // The acknowledge frame (kAckFrame): the status alone, no text.
    bool IsAck() const { return status == kStatusAck && text.empty(); }
};

// Finds the first answer-layout frame at or after `from`: FF, a status of
// 0 to 2, a length of at least 4 and the length's complement. Bytes that do
// not start such a header are skipped as console noise.
Scan FindAnswerFrame(const std::string& stream, size_t from, AnswerFrame* pFrame);

// One text block the TV flushed with its checksum line.
struct AnswerBlock {
    std::string status;              // last line before the end marker: KOK, KER, KSTART, KACK
    std::vector<std::string> lines;  // the lines between the begin marker and the status line
    unsigned long stated = 0;        // checksum line as received
    unsigned computed = 0;           // checksum as computed
    size_t begin = 0;                // offset of the block's first counted line
    size_t end = 0;                  // offset just past the checksum line
    bool IsVerdict() const { return status == zz::text::kStatusOk || status == zz::text::kStatusError; }
};

// The checksum of a block: the 8-bit sum of every byte except CR and LF.
unsigned BlockChecksum(const char* pText, size_t n);

// Finds the first block at or after `from` that ends with an end marker
// line ("%KS%" or "%KSACK%") and a checksum line "0x<hex>". The block begins
// at its earliest begin marker line ("*KS*" or "*KSACK*") after `from` (text
// the TV still held from an earlier command is part of the same block), or,
// without a begin marker, at its status line. Kernel lines anywhere between
// the block's parts (the end marker and the checksum line too) are not part
// of it: they are left out of its lines and of its checksum. `lines` holds
// the text between the markers and the status line, without empty lines
// before or after it.
Scan FindAnswerBlock(const std::string& stream, size_t from, AnswerBlock* pBlock);

// The line beginning at `pos` (up to LF), without its line end (CRs before
// the LF dropped); false when the line is not complete yet.
bool LineAt(const std::string& stream, size_t pos, std::string* pLine, size_t* pEnd);

// True for a line of the kernel's log, "[ seconds.micros] text", which the
// console may interleave with the TV's own lines.
bool IsKernelLine(const std::string& line);

// Finds, at or after `from`, the TV's report of a complete frame it
// received: its "~~ Received Cmd= " line and the next line that is not a
// kernel line, the frame's bytes as "EE 05 03 00 00 F8 ". Sets the bytes
// and the offsets of the report and past it; kCorrupt when the bytes line
// is not hexadecimal pairs.
Scan FindReceivedFrame(const std::string& stream, size_t from, std::vector<uint8_t>* pBytes, size_t* pBegin,
                       size_t* pEnd);

// True for a line (without its line end) of the kinds the TV's command port
// writes ending in a plain LF: the marker and status lines of its blocks,
// a checksum line, its "~~ " diagnostic lines and its echo of a line.
bool IsTvTextLine(const std::string& line);

// Finds a line beginning with `prefix` at or after `from` (lines end with CR
// or LF; the line must be complete). Sets the line's text without its
// terminator and the offset past it.
bool FindLine(const std::string& stream, size_t from, const std::string& prefix, std::string* pLine,
              size_t* pEnd);

// Key kinds of the provisioning commands, one row per kind.
struct KeyKind {
    const char* name;           // as typed: "hc2"
    const char* writeCommand;   // nullptr when the kind cannot be written
    const char* deleteCommand;  // nullptr when it cannot be removed
    const char* readTags[2];    // tags of the identity lines "read" prints, in order;
                                // "" for a line that holds the identity alone
    int readLines;              // number of identity lines
};
const KeyKind* FindKeyKind(const std::string& name);
std::vector<std::string> KeyKindNames(bool (*pHas)(const KeyKind&));

// Texts the TV prints on its console that the client waits for; the TV's
// library prints the same constants (zz_console_texts.h).
namespace text {
using zz::text::kCreateFileFail;
using zz::text::kDeleted;
using zz::text::kDiagnosticLead;
using zz::text::kFlushCommand;
using zz::text::kFlushSubtype;
using zz::text::kHdcp2Missing;
using zz::text::kHexLineError;
using zz::text::kInputCommand;
using zz::text::kKeyBinSize;
using zz::text::kKeyFileEmpty;
using zz::text::kKeyFileMissing;
using zz::text::kKeyHandedOver;
using zz::text::kKeyStoreFailed;
using zz::text::kKeyTransferEnding;
using zz::text::kLogControlTaken;
using zz::text::kLogLevel;
using zz::text::kLogTargetRam;
using zz::text::kLogTargetTty;
using zz::text::kLogTargetUnknown;
using zz::text::kPvrKeyEmpty;
using zz::text::kReceivedCmd;
using zz::text::kSerialAnswer;
using zz::text::kStopped;
// Marker and status lines of the answer blocks.
using zz::text::kAckBlockBegin;
using zz::text::kAckBlockEnd;
using zz::text::kBlockBegin;
using zz::text::kBlockEnd;
using zz::text::kStatusAck;
using zz::text::kStatusError;
using zz::text::kStatusOk;
using zz::text::kStatusStart;
}  // namespace text

// The serial number an answer line of the serial number's read or write
// frame names (kSerialAnswer and the characters; empty when the TV's number
// starts with a zero byte); false for any other line.
bool SerialOfAnswer(const std::string& line, std::string* pSerial);

// How the TV answers a factory command, by code, index and first value.
struct FactoryAnswers {
    int count = 1;                 // answers expected; 0 for none
    bool untilQuiet = false;       // as many answers as come, one second apart
    bool silentOnFailure = false;  // no answer at all means the action failed
    unsigned extraWaitS = 0;       // fixed time the command takes before answering
};
FactoryAnswers LookUpFactoryAnswers(uint8_t cmd, uint8_t idx, uint8_t value);

// Hex dump "EE 05 03" of bytes.
std::string HexBytes(const uint8_t* pBytes, size_t n);
inline std::string HexBytes(const std::vector<uint8_t>& bytes) {
    return HexBytes(bytes.data(), bytes.size());
}
// Text safe to print and to put into XML: printable ASCII, tab and
// well-formed UTF-8 characters stay as they are; every other byte becomes
// \xNN: C0 controls, DEL, C1 controls, bytes of no well-formed character
// (stray, truncated, overlong, surrogate), and the characters that would
// move or reorder a terminal's line (U+2028, U+2029, the bidirectional
// embeddings, overrides and isolates U+202A-202E and U+2066-2069) or that
// XML does not allow (U+FFFE, U+FFFF), each of their bytes. CR and LF too
// unless `keepNewlines`, which keeps LF and drops CR.
std::string Printable(const std::string& text, bool keepNewlines = false);
// True when `text` is well-formed UTF-8 (no overlong form, surrogate or
// code point past U+10FFFF): what a name must be before a database or a
// JSON or XML document can keep it.
bool IsUtf8(const std::string& text);

// "1 step", "3 steps": a count with its noun in the number it takes.
std::string Counted(size_t count, const char* one, const char* many);

}  // namespace zz::pc

#endif
