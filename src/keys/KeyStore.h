// Internal interface of key and identity provisioning: the key kinds, the
// fixed paths and command lines of the key store, and the helpers shared by
// the transfer, conversion, reader and removal units.
#ifndef ZUZUZIZEZAZ_SRC_KEYS_KEYSTORE_H
#define ZUZUZIZEZAZ_SRC_KEYS_KEYSTORE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "AT_CmdManager.h"
#include "zz_wire_constants.h"

// Work files of a key transfer (key material: owner-only).
#define ZZ_HEX_TMP_FILE "/OAD/BIN_tmp.hex"
#define ZZ_BIN_TMP_FILE "/OAD/BIN_tmp.bin"

// The key partition and its key files.
#define ZZ_CIPLUS_DIR "/ciplus"
#define ZZ_CIPLUS_DEVICE "/dev/mmcblk0p22"
#define ZZ_KEY_PVR ZZ_CIPLUS_DIR "/pvrkey.bin"
#define ZZ_KEY_CIPLUS ZZ_CIPLUS_DIR "/ci_plus.bin"
#define ZZ_KEY_HDCP2 ZZ_CIPLUS_DIR "/hdcp2.bin"
#define ZZ_KEY_HDCP2_KEY ZZ_CIPLUS_DIR "/hdcp2_key.bin"
#define ZZ_KEY_DTCP ZZ_CIPLUS_DIR "/dipkey.bin"
#define ZZ_KEY_DTCP_KEY ZZ_CIPLUS_DIR "/dipkey_key.bin"
#define ZZ_KEY_WIDEVINE ZZ_CIPLUS_DIR "/widevine.bin"
#define ZZ_KEY_WIDEVINE_KEY ZZ_CIPLUS_DIR "/widevine_key.bin"
#define ZZ_KEY_NETFLIX ZZ_CIPLUS_DIR "/nfxkey.bin"
#define ZZ_KEY_NETFLIX_KEY ZZ_CIPLUS_DIR "/nfxkey_key.bin"

// The key partition still has to be remounted read-write (once per process).
extern bool g_bCIPlusRemount;

namespace zz {
namespace keys {

// Key kinds; the value is the kind code the middleware receives.
enum class KeyKind : uint8_t { Mac = 0, Cip = 1, Hc2 = 2, Wdv = 3, Nfx = 4, Dip = 5 };

// The converted image fills at most the exported image buffer.
static_assert(AT_DATA_BIN_SIZE == wire::kMaxKeyImage, "the image buffer holds the largest key image");
// A stored HEX line is read back in reads of at most this many characters
// (plus the zero byte); GetLine's output buffer must hold this many bytes.
constexpr size_t kHexTextLineSize = 80;
// The longest piece of a chunk taken as a HEX line, its CR and a zero byte
// fill the line buffer.
static_assert(wire::kMaxHexLineChars + 2 == kHexTextLineSize,
              "a HEX line, CR and a zero byte fit in 80 bytes");
// Key files are read up to this many bytes.
constexpr size_t kKeyFileReadSize = 8192;

// The layout of an Intel HEX record and the values the line check goes by.
namespace record {
// Decoded bytes: byte count, load address (high, low), record type, the
// data bytes and the checksum byte; all but the data are its frame.
constexpr unsigned kCountByte = 0;
constexpr unsigned kAddressHighByte = 1;
constexpr unsigned kAddressLowByte = 2;
constexpr unsigned kFrameBytes = 5;
// A byte count of 0xFD makes the expected number of bytes wrap to this
// value, which skips the length test.
constexpr unsigned kWrappedExpectedBytes = 2;
// Characters of the line text: the colon, then two per byte.
constexpr size_t kCountChar = 1;
constexpr size_t kAddressChar = 3;
constexpr size_t kTypeChar = 7;
constexpr size_t kDataChar = 9;
// A line this short is accepted without a test.
constexpr unsigned kUncheckedLineChars = 2;
// Record kinds by byte count: the end-of-file record and an extended
// address record, which do not take part in the address sequence.
constexpr unsigned kEndOfFileCount = 0;
constexpr unsigned kExtendedAddressCount = 2;
constexpr unsigned kDataType = 0x00;
// Data lines carry 16 or 32 bytes (43 or 75 characters); the address steps
// by that many. A line of at least kLongLineMinChars characters decides a
// transfer of 32-byte lines.
constexpr unsigned kShortLineData = 16;
constexpr unsigned kLongLineData = 32;
constexpr unsigned kLongLineMinChars = 51;
}  // namespace record

// Permission bits of files that hold key material.
constexpr unsigned kKeyFilePerm = 0600;
// Opens a work file that holds key material; whether it is created or
// already exists, it ends up readable and writable by the owner only.
FILE* OpenKeyMaterialFile(const char* pPath, const char* pMode);

// Writes the first u16DataBinLen bytes of btDataBin to the image work file;
// false when the file cannot be opened or not all bytes reached it.
bool WriteImageFile();

// A key transfer's state besides the manager's members: one instance for
// the process, reset at the start of every transfer and when one is
// abandoned.
struct TransferState {
    // Stream on the HEX work file, open from the first chunk to the end
    // record.
    FILE* pHexFile = nullptr;
    // Bytes the data records accepted so far convert to; kept within
    // btDataBin.
    size_t imageBytes = 0;
    // The report line of the chunk in hand (its size and line count, not
    // its text): printed after the acknowledge byte of an accepted chunk,
    // and ahead of the first complaint about a refused one.
    struct ChunkReport {
        bool pending;
        unsigned bytes;
        unsigned lines;
    } chunk = {false, 0, 0};

    // Flushes and closes the HEX work file stream, if open.
    void CloseHexFile();
    // Closes the stream and forgets the image bytes and the chunk report.
    void Reset();
};
TransferState& Transfer();

// The parser's key-provisioning actions.
void SetMac(AT_CmdManager& m);
void StartTransfer(AT_CmdManager& m, KeyKind kind);
// False when the chunk was not taken (the transfer is abandoned).
bool HandleHexChunk(AT_CmdManager& m);
void RemoveKeyFiles(AT_CmdManager& m, KeyKind kind);
bool TransferInProgress(const AT_CmdManager& m);

template <KeyKind K>
void StartTransferOf(AT_CmdManager& m) {
    StartTransfer(m, K);
}
template <KeyKind K>
void RemoveKeyFilesOf(AT_CmdManager& m) {
    RemoveKeyFiles(m, K);
}

// CRC-32 of zlib and Ethernet (reflected polynomial 0xEDB88320).
uint32_t Crc32(const uint8_t* pData, size_t length);

}  // namespace keys
}  // namespace zz

#endif
