// Intel HEX key transfers: a write command, then arbitrary chunks through
// MainCmdHandler, as the receive loop hands them over (each ending in CR).
//
// Input: a control byte, then the chunks separated by LF. The control
// byte's low three bits pick the write command; bit 3 corrects the
// checksum byte of every line that starts with a colon, so that most lines
// pass the check and the address sequence, the conversion and the end of
// the transfer are reached. CR inside a chunk separates its lines.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "FuzzTv.h"
#include "zz_oracle.h"

namespace {

const char* const kWriteCommands[] = {"write mac", "write pvr", "write cip", "write hc2",
                                      "write dip", "write wdv", "write nfx", "write ciplus"};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Rewrites the last byte pair of a HEX line so that all pairs after the
// colon add up to 0 modulo 256, as the line check decodes them.
void FixChecksum(std::string* pLine) {
    std::string& line = *pLine;
    size_t n = line.size();
    if (n < 5 || line[0] != ':') return;
    size_t pairs = (n - 1) / 2;  // pairs at 1-2, 3-4, ... inside the line
    std::vector<uint8_t> bytes;
    for (size_t k = 0; k + 1 < pairs; ++k)
        bytes.push_back(static_cast<uint8_t>(HexValue(line[2 * k + 1]) * 16 + HexValue(line[2 * k + 2])));
    const uint8_t check = zz::oracle::CheckByte(bytes.data(), bytes.size());
    line.replace(2 * (pairs - 1) + 1, 2, zz::oracle::HexPairs(&check, 1));
}

void Hand(AT_CmdManager* pManager, std::string text) {
    if (text.size() > zz::fuzz::kMaxCommand - 1) text.resize(zz::fuzz::kMaxCommand - 1);
    text.push_back('\r');
    unsigned char line[zz::fuzz::kMaxCommand + 1];
    memcpy(line, text.data(), text.size());
    line[text.size()] = 0;
    pManager->MainCmdHandler(line, static_cast<unsigned int>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zz::fuzz::InitTvWithoutConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size) {
    if (size < 1) return 0;
    uint8_t control = pData[0];
    AT_CmdManager* pManager = zz::fuzz::FreshManager();
    Hand(pManager, kWriteCommands[control & 7]);

    std::string rest(reinterpret_cast<const char*>(pData + 1), size - 1);
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('\n', start);
        if (end == std::string::npos) end = rest.size();
        std::string chunk = rest.substr(start, end - start);
        if ((control & 8) != 0) {
            std::string fixed;
            size_t from = 0;
            while (from <= chunk.size()) {
                size_t cr = chunk.find('\r', from);
                if (cr == std::string::npos) cr = chunk.size();
                std::string piece = chunk.substr(from, cr - from);
                FixChecksum(&piece);
                fixed += piece;
                if (cr < chunk.size()) fixed.push_back('\r');
                from = cr + 1;
            }
            chunk = fixed;
        }
        if (!chunk.empty()) Hand(pManager, chunk);
        start = end + 1;
    }
    zz::fuzz::ReleaseManager();
    return 0;
}
