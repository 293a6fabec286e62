// CRC-32 as zlib and Ethernet compute it, bit by bit: the identities are a
// few bytes long, so no table is kept.
#include "keys/KeyStore.h"

namespace zz {
namespace keys {

uint32_t Crc32(const uint8_t* pData, size_t length) {
    const uint32_t kPolynomial = 0xEDB88320u;
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= pData[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ kPolynomial : crc >> 1;
        }
    }
    return ~crc;
}

}  // namespace keys
}  // namespace zz
