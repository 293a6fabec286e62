#include "pc_protocol.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace zz::pc {

namespace {

constexpr auto kBlockBeginLine = zz::text::Join(zz::text::kBlockBegin, "\n");
constexpr auto kAckBlockBeginLine = zz::text::Join(zz::text::kAckBlockBegin, "\n");
constexpr auto kBlockEndLine = zz::text::Join(zz::text::kBlockEnd, "\n");
constexpr auto kAckBlockEndLine = zz::text::Join(zz::text::kAckBlockEnd, "\n");
const char* const kBeginMarkers[] = {kBlockBeginLine.chars, kAckBlockBeginLine.chars};
const char* const kEndMarkers[] = {kBlockEndLine.chars, kAckBlockEndLine.chars};
const char* const kStatusLines[] = {zz::text::kStatusStart, zz::text::kStatusAck, zz::text::kStatusOk,
                                    zz::text::kStatusError};

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Earliest occurrence at or after `from`, below `limit`, of one of the
// markers as a whole line (preceded by a line end or at the stream start).
size_t FindMarkerLine(const std::string& stream, size_t from, size_t limit, const char* const* ppMarkers,
                      size_t count, size_t* pLength) {
    size_t best = std::string::npos;
    for (size_t m = 0; m < count; ++m) {
        size_t pos = from;
        while ((pos = stream.find(ppMarkers[m], pos)) != std::string::npos && pos < limit) {
            if (pos == 0 || stream[pos - 1] == '\n') {
                if (pos < best) {
                    best = pos;
                    *pLength = strlen(ppMarkers[m]);
                }
                break;
            }
            ++pos;
        }
    }
    return best;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

uint8_t CheckByte(const uint8_t* pBytes, size_t n) {
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + pBytes[i]);
    return static_cast<uint8_t>(0u - sum);
}

std::vector<uint8_t> BuildRequestFrame(uint8_t cmd, uint8_t idx, const std::vector<uint8_t>& values) {
    if (values.size() > kMaxFrameValues) return {};
    std::vector<uint8_t> frame = {kRequestStart, static_cast<uint8_t>(values.size() + kFrameHeaderBytes), cmd,
                                  idx};
    frame.insert(frame.end(), values.begin(), values.end());
    frame.push_back(CheckByte(frame.data() + 1, frame.size() - 1));
    return frame;
}

std::vector<uint8_t> BuildAnswerFrame(uint8_t status, const std::string& text) {
    if (text.size() > kMaxFrameText) return {};
    uint8_t length = static_cast<uint8_t>(text.size() + kFrameHeaderBytes);
    std::vector<uint8_t> frame = {kAnswerStart, status, length, static_cast<uint8_t>(~length)};
    frame.insert(frame.end(), text.begin(), text.end());
    frame.push_back(CheckByte(frame.data() + 1, frame.size() - 1));
    return frame;
}

std::vector<uint8_t> AnswerFrame::Bytes(const std::string& stream) const {
    return std::vector<uint8_t>(stream.begin() + static_cast<long>(begin),
                                stream.begin() + static_cast<long>(end));
}

Scan FindAnswerFrame(const std::string& stream, size_t from, AnswerFrame* pFrame) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(stream.data());
    const size_t size = stream.size();
    for (size_t i = from; i < size; ++i) {
        if (p[i] != kAnswerStart) continue;
        if (i + 3 >= size) return Scan::kNotYet;
        uint8_t status = p[i + 1];
        uint8_t length = p[i + 2];
        if (status > kStatusAck || length < kFrameHeaderBytes || p[i + 3] != static_cast<uint8_t>(~length))
            continue;
        // The frame is the length byte's value plus one bytes long.
        if (i + length + 1u > size) return Scan::kNotYet;
        pFrame->status = status;
        pFrame->text.assign(stream, i + kFrameHeaderBytes, length - kFrameHeaderBytes);
        pFrame->check = p[i + length];
        pFrame->expected = CheckByte(p + i + 1, length - 1u);
        pFrame->begin = i;
        pFrame->end = i + length + 1u;
        return pFrame->check == pFrame->expected ? Scan::kFound : Scan::kCorrupt;
    }
    return Scan::kNotYet;
}

unsigned BlockChecksum(const char* pText, size_t n) {
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!IsLineEnd(pText[i])) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(pText[i]));
    }
    return sum;
}

namespace {

// Start of the line that ends just before `lineEnd` (the offset of its LF),
// not before `from`.
size_t LineStart(const std::string& stream, size_t from, size_t lineEnd) {
    size_t start = lineEnd;
    while (start > from && stream[start - 1] != '\n') --start;
    return start;
}

bool IsKernelText(const std::string& stream, size_t begin, size_t end) {
    std::string line(stream, begin, end - begin);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    return IsKernelLine(line);
}

// The block checksum over [begin, end), kernel lines left out: the TV's
// sum covers only what it wrote into the block.
unsigned BlockChecksumWithoutKernelLines(const std::string& stream, size_t begin, size_t end) {
    unsigned sum = 0;
    for (size_t pos = begin; pos < end;) {
        size_t lf = stream.find('\n', pos);
        size_t lineEnd = lf == std::string::npos || lf >= end ? end : lf + 1;
        if (!IsKernelText(stream, pos, lf == std::string::npos || lf >= end ? end : lf))
            sum += BlockChecksum(stream.data() + pos, lineEnd - pos);
        pos = lineEnd;
    }
    return sum & 0xFFu;
}

}  // namespace

bool LineAt(const std::string& stream, size_t pos, std::string* pLine, size_t* pEnd) {
    size_t lf = stream.find('\n', pos);
    if (lf == std::string::npos) return false;
    pLine->assign(stream, pos, lf - pos);
    while (!pLine->empty() && pLine->back() == '\r') pLine->pop_back();
    *pEnd = lf + 1;
    return true;
}

bool IsKernelLine(const std::string& line) {
    size_t i = 0;
    if (line.empty() || line[i++] != '[') return false;
    while (i < line.size() && line[i] == ' ') ++i;
    size_t digits = i;
    while (i < line.size() && isdigit(static_cast<unsigned char>(line[i]))) ++i;
    if (i == digits || i >= line.size() || line[i++] != '.') return false;
    size_t micros = i;
    while (i < line.size() && isdigit(static_cast<unsigned char>(line[i]))) ++i;
    return i > micros && i < line.size() && line[i] == ']';
}

Scan FindAnswerBlock(const std::string& stream, size_t from, AnswerBlock* pBlock) {
    size_t search = from;
    for (;;) {
        size_t markerLength = 0;
        size_t marker = FindMarkerLine(stream, search, stream.size(), kEndMarkers, 2, &markerLength);
        if (marker == std::string::npos) return Scan::kNotYet;
        size_t markerEnd = marker + markerLength;
        // Kernel lines may stand between the end marker and the checksum line.
        size_t checksumAt = markerEnd;
        std::string line;
        size_t next = 0;
        while (LineAt(stream, checksumAt, &line, &next) && IsKernelLine(line)) checksumAt = next;
        if (stream.size() < checksumAt + 2) return Scan::kNotYet;
        size_t digits = checksumAt + 2;
        size_t lineEnd = digits;
        while (lineEnd < stream.size() && isxdigit(static_cast<unsigned char>(stream[lineEnd]))) ++lineEnd;
        bool checksumLine = stream.compare(checksumAt, 2, "0x") == 0 && lineEnd - digits <= 8;
        if (checksumLine && lineEnd == stream.size()) return Scan::kNotYet;
        if (!checksumLine || stream[lineEnd] != '\n' || lineEnd == digits) {
            // A line still arriving behind the marker may be a kernel line.
            if (!checksumLine && stream[checksumAt] == '[' &&
                stream.find('\n', checksumAt) == std::string::npos)
                return Scan::kNotYet;
            search = marker + 1;  // an end marker without its checksum line does not end a block
            continue;
        }

        // The status line is the last line before the end marker that is
        // not a kernel line.
        size_t statusEnd = marker == 0 ? 0 : marker - 1;
        size_t statusBegin = LineStart(stream, from, statusEnd);
        while (statusBegin > from && IsKernelText(stream, statusBegin, statusEnd)) {
            statusEnd = statusBegin - 1;
            statusBegin = LineStart(stream, from, statusEnd);
        }
        size_t beginLength = 0;
        size_t begin = FindMarkerLine(stream, from, statusBegin, kBeginMarkers, 2, &beginLength);

        pBlock->status = stream.substr(statusBegin, statusEnd - statusBegin);
        while (!pBlock->status.empty() && pBlock->status.back() == '\r') pBlock->status.pop_back();
        pBlock->lines.clear();
        // A suite that labels its action without a line end ("..._INIT:")
        // leaves the label in front of the verdict on the status line: the
        // label is the block's last text line.
        std::string label;
        for (const char* pVerdict : {zz::text::kStatusOk, zz::text::kStatusError}) {
            const size_t n = strlen(pVerdict);
            if (pBlock->status.size() > n &&
                pBlock->status.compare(pBlock->status.size() - n, n, pVerdict) == 0) {
                label = pBlock->status.substr(0, pBlock->status.size() - n);
                pBlock->status = pVerdict;
            }
        }
        if (begin == std::string::npos) {
            begin = statusBegin;
        } else {
            size_t textBegin = begin + beginLength;
            if (statusBegin > textBegin) {
                for (std::string& text : SplitLines(stream.substr(textBegin, statusBegin - textBegin))) {
                    // Begin markers the TV still held from earlier lines are not text.
                    bool marker = false;
                    for (const char* pMarker : kBeginMarkers)
                        marker = marker || text == std::string(pMarker, strlen(pMarker) - 1);
                    if (!marker && !IsKernelLine(text)) pBlock->lines.push_back(std::move(text));
                }
            }
            // The text is what stands between the markers and the status
            // line, without the empty lines around it.
            while (!pBlock->lines.empty() && pBlock->lines.back().empty()) pBlock->lines.pop_back();
            if (!label.empty()) pBlock->lines.push_back(label);
            size_t lead = 0;
            while (lead < pBlock->lines.size() && pBlock->lines[lead].empty()) ++lead;
            pBlock->lines.erase(pBlock->lines.begin(), pBlock->lines.begin() + static_cast<long>(lead));
        }
        pBlock->stated = strtoul(stream.c_str() + digits, nullptr, 16);
        pBlock->computed = BlockChecksumWithoutKernelLines(stream, begin, markerEnd);
        pBlock->begin = begin;
        pBlock->end = lineEnd + 1;
        return pBlock->stated == pBlock->computed ? Scan::kFound : Scan::kCorrupt;
    }
}

Scan FindReceivedFrame(const std::string& stream, size_t from, std::vector<uint8_t>* pBytes, size_t* pBegin,
                       size_t* pEnd) {
    size_t at = stream.find(zz::text::kReceivedCmd, from);
    if (at == std::string::npos) return Scan::kNotYet;
    std::string line;
    size_t pos = 0;
    if (!LineAt(stream, at, &line, &pos)) return Scan::kNotYet;
    // The frame's bytes follow on the next line that is not the kernel's.
    for (;;) {
        size_t next = 0;
        if (!LineAt(stream, pos, &line, &next)) return Scan::kNotYet;
        pos = next;
        if (!IsKernelLine(line)) break;
    }
    *pBegin = at;
    *pEnd = pos;
    pBytes->clear();
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        if (i + 1 >= line.size() || !isxdigit(static_cast<unsigned char>(line[i])) ||
            !isxdigit(static_cast<unsigned char>(line[i + 1])))
            return Scan::kCorrupt;
        pBytes->push_back(static_cast<uint8_t>(strtoul(line.substr(i, 2).c_str(), nullptr, 16)));
        i += 2;
    }
    return pBytes->empty() ? Scan::kCorrupt : Scan::kFound;
}

bool IsTvTextLine(const std::string& line) {
    if (line.compare(0, sizeof text::kDiagnosticLead - 1, text::kDiagnosticLead) == 0) return true;
    // The echo of a received line: the PC's text, which never ends in CR.
    if (line.compare(0, sizeof text::kInputCommand - 1, text::kInputCommand) == 0) return true;
    for (const char* const* ppMarkers : {kBeginMarkers, kEndMarkers}) {
        for (size_t m = 0; m < 2; ++m) {
            if (line.size() + 1 == strlen(ppMarkers[m]) &&
                line.compare(0, line.size(), ppMarkers[m], line.size()) == 0)
                return true;
        }
    }
    for (const char* pStatus : kStatusLines) {
        if (line == pStatus) return true;
    }
    // The checksum line: "0x" and the 8-bit sum in lower-case hexadecimal.
    if (line.size() < 3 || line.size() > 4 || line.compare(0, 2, "0x") != 0) return false;
    for (size_t i = 2; i < line.size(); ++i) {
        if (!isxdigit(static_cast<unsigned char>(line[i])) || isupper(static_cast<unsigned char>(line[i])))
            return false;
    }
    return true;
}

bool FindLine(const std::string& stream, size_t from, const std::string& prefix, std::string* pLine,
              size_t* pEnd) {
    size_t pos = from;
    while ((pos = stream.find(prefix, pos)) != std::string::npos) {
        if (pos == 0 || IsLineEnd(stream[pos - 1])) {
            size_t end = pos;
            while (end < stream.size() && !IsLineEnd(stream[end])) ++end;
            if (end == stream.size()) return false;  // the line is still arriving
            pLine->assign(stream, pos, end - pos);
            *pEnd = end + 1;
            return true;
        }
        ++pos;
    }
    return false;
}

namespace {

// "write cip" is what the TV compares of "write ciplus".
constexpr KeyKind kKeyKinds[] = {
    {"mac", "write mac", nullptr, {nullptr, nullptr}, 0},
    {"pvr", "write pvr", "delete pvr", {"pvr", nullptr}, 1},
    {"cip", "write ciplus", "delete cip", {"ciph", "cip"}, 2},
    {"hc2", "write hc2", "delete hc2", {"hc2r", "hc2s"}, 2},
    {"dip", "write dip", "delete dip", {"dip", ""}, 2},
    {"wdv", "write wdv", "delete wdv", {"wdv", nullptr}, 1},
    {"nfx", "write nfx", "delete nfx", {"nfx", nullptr}, 1},
};

constexpr int kAny = -1;

struct FactoryAnswerRow {
    uint8_t cmd;
    uint8_t idxLow;
    uint8_t idxHigh;
    int value;
    FactoryAnswers answers;
};

// Commands whose answers differ from the usual single answer frame.
constexpr FactoryAnswerRow kFactoryAnswerRows[] = {
    {0x02, 0x00, 0x00, 0x00, {0, false, false, 0}},  // channel preset 0: handled, nothing done
    {0x02, 0x02, 0x02, 0x00, {0, false, false, 0}},  // satellite tuning 0: likewise
    {0x03, 0x01, 0x01, kAny, {1, false, false, 4}},  // factory setup: four seconds before the result
    {0x11, 0x05, 0x05, kAny, {0, false, false, 0}},  // no operation
    {0x12, 0x05, 0x05, kAny, {0, false, false, 0}},  // no operation
    {0x12, 0x06, 0x06, kAny, {0, true, false, 10}},  // access points: a frame per four, after a 10 s scan
    {0x26, 0x01, 0x02, kAny, {1, false, true, 0}},   // aging modes
    {0x28, 0x00, 0x05, kAny, {1, false, true, 0}},   // internal patterns
    {0x28, 0x0E, 0x0F, kAny, {1, false, true, 0}},   // gray patterns
    {0x40, 0x00, 0x00, kAny, {3, false, false, 0}},  // ADC data: component, RGB, PAL and NTSC
    {0x41, 0x01, 0x01, kAny, {1, false, true, 0}},   // ADC adjustment: silent on other inputs
    {0x45, 0x00, 0x01, kAny, {1, false, true, 0}},   // polarization
    {0x64, 0x00, 0x00, kAny, {1, false, false, 1}},  // ATV manual tuning: polls a second at least
    {0x80, 0x00, 0x00, kAny, {5, false, false, 0}},  // version self-check: five answers
    {0xE0, 0x00, 0x00, kAny, {0, false, false, 0}},  // IR blaster index 0
    {0xF0, 0x10, 0x12, kAny, {1, false, true, 0}},   // direct tuning: silent when the tuning is refused
    {0xF0, 0x40, 0x40, kAny, {1, false, true, 0}},   // SCART
    {0xF0, 0x60, 0x63, kAny, {1, false, true, 0}},   // HDMI 1 to 4
    {0xF0, 0x70, 0x70, kAny, {1, false, true, 0}},   // PC
};

}  // namespace

const KeyKind* FindKeyKind(const std::string& name) {
    for (const KeyKind& kind : kKeyKinds) {
        if (name == kind.name) return &kind;
    }
    return nullptr;
}

std::vector<std::string> KeyKindNames(bool (*pHas)(const KeyKind&)) {
    std::vector<std::string> names;
    for (const KeyKind& kind : kKeyKinds) {
        if (pHas(kind)) names.push_back(kind.name);
    }
    return names;
}

bool SerialOfAnswer(const std::string& line, std::string* pSerial) {
    if (line.compare(0, sizeof text::kSerialAnswer - 1, text::kSerialAnswer) != 0) return false;
    *pSerial = line.substr(sizeof text::kSerialAnswer - 1);
    return true;
}

FactoryAnswers LookUpFactoryAnswers(uint8_t cmd, uint8_t idx, uint8_t value) {
    for (const FactoryAnswerRow& row : kFactoryAnswerRows) {
        if (row.cmd == cmd && idx >= row.idxLow && idx <= row.idxHigh &&
            (row.value == kAny || row.value == value)) {
            return row.answers;
        }
    }
    return FactoryAnswers();
}

std::string HexBytes(const uint8_t* pBytes, size_t n) {
    std::string out;
    char byte[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", pBytes[i]);
        out += byte;
    }
    return out;
}

namespace {

// The length of the well-formed UTF-8 sequence of more than one byte that
// starts at `i` (its code point in `pPoint`), or 0 when none starts there:
// an ASCII byte, a stray or missing continuation byte, an overlong form, a
// surrogate or a code point past U+10FFFF.
size_t Utf8SequenceAt(const std::string& text, size_t i, uint32_t* pPoint) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t more = 0;
    uint32_t point = 0;
    if ((c & 0xE0) == 0xC0) {
        more = 1;
        point = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        more = 2;
        point = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        more = 3;
        point = c & 0x07;
    } else {
        return 0;
    }
    if (text.size() - i <= more) return 0;
    for (size_t k = 1; k <= more; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        point = (point << 6) | (next & 0x3F);
    }
    static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (point < kLeast[more] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    *pPoint = point;
    return more + 1;
}

// A code point past ASCII that a terminal shows as a character in place:
// not a C1 control, not a line or paragraph separator, not a bidirectional
// embedding, override or isolate (which reorder the rest of a terminal's
// line), and a character XML allows (not U+FFFE or U+FFFF).
bool ShownAsIs(uint32_t point) {
    if (point < 0xA0) return false;
    if (point == 0x2028 || point == 0x2029) return false;
    if (point >= 0x202A && point <= 0x202E) return false;
    if (point >= 0x2066 && point <= 0x2069) return false;
    return point != 0xFFFE && point != 0xFFFF;
}

void AppendEscaped(std::string* pOut, unsigned char c) {
    char escaped[8];
    snprintf(escaped, sizeof escaped, "\\x%02X", c);
    *pOut += escaped;
}

}  // namespace

std::string Printable(const std::string& text, bool keepNewlines) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            uint32_t point = 0;
            const size_t n = Utf8SequenceAt(text, i, &point);
            if (n > 0 && ShownAsIs(point)) {
                out.append(text, i, n);
            } else {
                // A character that must not reach a terminal as it is goes
                // out byte for byte; a byte that starts no character alone.
                for (size_t k = 0; k < (n > 0 ? n : 1); ++k)
                    AppendEscaped(&out, static_cast<unsigned char>(text[i + k]));
            }
            i += n > 0 ? n : 1;
            continue;
        }
        ++i;
        bool plain = (c >= 0x20 && c < 0x7F) || c == '\t' || (keepNewlines && c == '\n');
        if (plain) {
            out += static_cast<char>(c);
        } else if (!(keepNewlines && c == '\r')) {
            AppendEscaped(&out, c);
        }
    }
    return out;
}

bool IsUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        uint32_t point = 0;
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t n = Utf8SequenceAt(text, i, &point);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string Counted(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace zz::pc
