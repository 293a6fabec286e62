#include "pc_identity.h"

#include <sodium.h>
#include <stdio.h>
#include <string.h>

#include "pc_console.h"

namespace zz::pc {

namespace {

// How a reader turns the bytes it takes into the text of its line.
enum class Form {
    kHex,    // upper-case digit pairs, two per byte
    kChars,  // the bytes as characters; a zero byte ends the text
    kCrc32,  // CRC-32 of the bytes in lower-case hexadecimal, no leading zeros
};

// One identity line of a reader: the bytes of the stored key file it takes
// and their form. The line's tag is the kind's read tag of the same index.
struct Field {
    const char* kind;
    size_t offset;
    size_t length;
    Form form;
};

// In the order each reader prints its lines. The DTCP-IP reader prints its
// digits twice: after its tag, then alone (an empty tag).
constexpr Field kFields[] = {
    {"pvr", 0, 16, Form::kCrc32}, {"cip", 72, 8, Form::kHex},    {"cip", 68, 4, Form::kHex},
    {"hc2", 90, 5, Form::kHex},   {"hc2", 71, 5, Form::kHex},    {"dip", 60, 5, Form::kHex},
    {"dip", 60, 5, Form::kHex},   {"wdv", 76, 16, Form::kChars}, {"nfx", 76, 16, Form::kChars},
};

// A reader reads at most this many bytes of its key file.
constexpr size_t kReaderReadBytes = 8192;
// The CRC-32 text has at most this many digits.
constexpr size_t kCrcDigitsMax = 8;

// The field of line number `index` of a kind, or null.
const Field* FieldOf(const KeyKind& kind, int index) {
    if (index < 0 || index >= kind.readLines || kind.readTags[index] == nullptr) return nullptr;
    int seen = 0;
    for (const Field& field : kFields) {
        if (strcmp(field.kind, kind.name) != 0) continue;
        if (seen++ == index) return &field;
    }
    return nullptr;
}

// The byte at a place of the file: a reader's buffer is cleared before the
// read, so places beyond the end of a short file read as zero.
uint8_t ByteAt(const std::vector<uint8_t>& image, size_t at) {
    return at < image.size() && at < kReaderReadBytes ? image[at] : 0;
}

// CRC-32 of zlib and Ethernet: reflected polynomial, all ones in and out.
uint32_t Crc32Of(const std::vector<uint8_t>& image, size_t offset, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= ByteAt(image, offset + i);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

bool IsPrintable(char c) { return c >= 0x20 && c <= 0x7E; }
bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

void DropTrailingBlanks(std::string* pLine) {
    while (!pLine->empty() && pLine->back() == ' ') pLine->pop_back();
}

// The text a field formats from the image; false, with the reason, when the
// reader prints no identity line of that form for it.
bool FieldText(const Field& field, const std::vector<uint8_t>& image, std::string* pText, std::string* pWhy) {
    pText->clear();
    switch (field.form) {
        case Form::kHex:
            for (size_t i = 0; i < field.length; ++i) {
                static const char kDigits[] = "0123456789ABCDEF";
                uint8_t b = ByteAt(image, field.offset + i);
                pText->push_back(kDigits[b >> 4]);
                pText->push_back(kDigits[b & 0x0F]);
            }
            return true;
        case Form::kChars:
            for (size_t i = 0; i < field.length; ++i) {
                char c = static_cast<char>(ByteAt(image, field.offset + i));
                if (c == '\0') break;
                if (!IsPrintable(c)) {
                    *pWhy = "byte " + std::to_string(field.offset + i) +
                            " of the image is not a printable character: the reader's line cannot be "
                            "compared";
                    return false;
                }
                pText->push_back(c);
            }
            return true;
        case Form::kCrc32: {
            bool allZero = true;
            for (size_t i = 0; i < field.length; ++i)
                allZero = allZero && ByteAt(image, field.offset + i) == 0;
            if (allZero) {
                *pWhy = "the image's first " + std::to_string(field.length) +
                        " bytes are zero: the reader reports \"Error 000B\" instead of an identity";
                return false;
            }
            char digits[kCrcDigitsMax + 1];
            snprintf(digits, sizeof digits, "%x",
                     static_cast<unsigned>(Crc32Of(image, field.offset, field.length)));
            *pText = digits;
            return true;
        }
    }
    return false;
}

bool AllOf(const std::string& text, bool (*pIs)(char)) {
    for (char c : text) {
        if (!pIs(c)) return false;
    }
    return true;
}

}  // namespace

bool ExpectedIdentity(const KeyKind& kind, const std::vector<uint8_t>& image,
                      std::vector<std::string>* pLines, std::string* pWhy) {
    pLines->clear();
    pWhy->clear();
    if (kind.readLines == 0 || FieldOf(kind, 0) == nullptr) {
        *pWhy = std::string("\"read ") + kind.name +
                "\" reports nothing from a stored image (the TV's middleware answers it): only the "
                "hand-over of the image shows";
        return false;
    }
    // The CRC reader does not look at the count; the others report an empty
    // file as "Error 0104".
    if (image.empty() && FieldOf(kind, 0)->form != Form::kCrc32) {
        *pWhy = "an empty image: the reader reports \"Error 0104\" instead of an identity";
        return false;
    }
    for (int index = 0; index < kind.readLines; ++index) {
        const Field* pField = FieldOf(kind, index);
        std::string text;
        if (pField == nullptr || !FieldText(*pField, image, &text, pWhy)) {
            pLines->clear();
            if (pWhy->empty())
                *pWhy = std::string("no identity line ") + std::to_string(index) + " for " + kind.name;
            return false;
        }
        std::string tag = kind.readTags[index];
        std::string line = tag.empty() ? text : tag + " " + text;
        DropTrailingBlanks(&line);
        pLines->push_back(line);
    }
    return true;
}

bool ExpectedLengthLine(const KeyKind& kind, const std::vector<uint8_t>& image, std::string* pLine) {
    if (strcmp(kind.name, "dip") != 0 || image.empty()) return false;
    size_t read = image.size() < kReaderReadBytes ? image.size() : kReaderReadBytes;
    *pLine = "dtcp-ip len = " + std::to_string(read);
    return true;
}

size_t ImageTextLead(const std::string& line) {
    for (const Field& field : kFields) {
        if (field.form != Form::kChars) continue;
        const std::string lead = std::string(FindKeyKind(field.kind)->readTags[0]) + " ";
        if (line.compare(0, lead.size(), lead) == 0) return lead.size();
    }
    return 0;
}

namespace {

constexpr char kDigestMark[] = "sha256:";
constexpr size_t kDigestHex = 16;

// True when `text` (the start of a console line) is, or may still become,
// a line that ImageTextLead recognises.
bool MayLeadImageText(const std::string& text) {
    if (ImageTextLead(text) > 0) return true;
    for (const Field& field : kFields) {
        if (field.form != Form::kChars) continue;
        const std::string lead = std::string(FindKeyKind(field.kind)->readTags[0]) + " ";
        if (lead.compare(0, text.size(), text) == 0) return true;
    }
    return false;
}

// A whole console line with its line end: ShownLine of its text, the end kept.
std::string ShownConsoleLine(const std::string& line) {
    size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r' || line[end - 1] == ' ')) --end;
    const std::string text = line.substr(0, end);
    const std::string shown = ShownLine(text);
    if (shown == text) return line;
    const size_t lineEnd = line.find_first_of("\r\n", end);
    return shown + (lineEnd == std::string::npos ? "" : line.substr(lineEnd));
}

}  // namespace

std::string ShownLine(const std::string& line) {
    const size_t n = ImageTextLead(line);
    if (n == 0) return line;
    // Already shown: longer than any identity the readers print.
    if (line.size() == n + sizeof kDigestMark - 1 + kDigestHex &&
        line.compare(n, sizeof kDigestMark - 1, kDigestMark) == 0)
        return line;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(line.data()), line.size());
    char hex[kDigestHex + 1];
    sodium_bin2hex(hex, sizeof hex, digest, kDigestHex / 2);
    return line.substr(0, n) + kDigestMark + hex;
}

std::string ShownText(const std::string& text) {
    std::string shown;
    for (size_t pos = 0; pos <= text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        shown += ShownLine(text.substr(pos, end - pos));
        if (end < text.size()) shown += '\n';
        pos = end + 1;
    }
    return shown;
}

std::string ShownList(const std::vector<std::string>& lines) {
    std::string shown;
    for (const std::string& line : lines) shown += (shown.empty() ? "" : ", ") + ShownLine(line);
    return shown;
}

std::string ConsoleShield::Feed(const char* pBytes, size_t n) {
    // An identity line is short: a held line longer than this is shown
    // digested without waiting for its end.
    constexpr size_t kMaxHeld = 256;
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        const char c = pBytes[i];
        // A CR ends a line as an LF does: the TV's echo of a command ends
        // in CR alone, and its reader's line follows.
        const bool lineEnd = c == '\n' || c == '\r';
        if (m_passing) {
            out += c;
            if (lineEnd) m_passing = false;
            continue;
        }
        m_held += c;
        // A terminal's control sequences before the line's text (a colour
        // reset the TV wrote last) are not the text that decides.
        bool arriving = false;
        const size_t lead = LeadingAnsi(m_held, &arriving);
        if (lineEnd) {
            out += m_held.substr(0, lead) + ShownConsoleLine(m_held.substr(lead));
            m_held.clear();
        } else if (m_held.size() >= kMaxHeld) {
            out += m_held.substr(0, lead) + ShownConsoleLine(m_held.substr(lead));
            m_held.clear();
            m_passing = true;
        } else if (!arriving && !MayLeadImageText(m_held.substr(lead))) {
            out += m_held;
            m_held.clear();
            m_passing = true;
        }
    }
    return out;
}

bool IdentityLineForm(const KeyKind& kind, int index, const std::string& line) {
    const Field* pField = FieldOf(kind, index);
    if (pField == nullptr) return false;
    std::string tag = kind.readTags[index];
    std::string lead = tag.empty() ? "" : tag + " ";
    if (line.compare(0, lead.size(), lead) != 0) {
        // A character identity may be empty: then the line is the tag alone,
        // its blank dropped with the trailing blanks.
        return pField->form == Form::kChars && line == tag;
    }
    std::string text = line.substr(lead.size());
    switch (pField->form) {
        case Form::kHex:
            return text.size() == 2 * pField->length && AllOf(text, IsUpperHex);
        case Form::kChars:
            return !text.empty() && text.size() <= pField->length && text.back() != ' ' &&
                   AllOf(text, IsPrintable);
        case Form::kCrc32:
            return !text.empty() && text.size() <= kCrcDigitsMax && (text.size() == 1 || text[0] != '0') &&
                   AllOf(text, IsLowerHex);
    }
    return false;
}

}  // namespace zz::pc
