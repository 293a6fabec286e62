// Intel HEX key transfer: the start by a write command, the line check,
// chunk handling with one acknowledge byte per accepted chunk, and the end
// of the transfer with the hand-over of the image to the middleware.
#include <string.h>

#include "KSrv_Control.h"
#include "console.h"
#include "keys/KeyStore.h"
#include "zz_console_texts.h"
#include "zz_os.h"

namespace zz {
namespace keys {

namespace {

constexpr auto kErrorBadHexLine = zz::text::Join(zz::text::kHexLineError, "\n");
constexpr auto kCreateFileFailLine = zz::text::Join(zz::text::kCreateFileFail, " \n");
constexpr auto kTransferEndingLine = zz::text::Join(zz::text::kKeyTransferEnding, "\n");
constexpr auto kKeyBinSizeFormat = zz::text::Join(zz::text::kKeyBinSize, "%d \n");
// The last line of a transfer: the key store took the image, or refused it.
constexpr auto kKeyHandedOverLine = zz::text::Join(zz::text::kKeyHandedOver, "\n");
constexpr auto kKeyStoreFailedLine = zz::text::Join(zz::text::kKeyStoreFailed, "\n");

const size_t kEndRecordLen = sizeof wire::kHexEndRecord - 1;
const char kCmdRmHex[] = "rm " ZZ_HEX_TMP_FILE;
const char kCmdRmBin[] = "rm " ZZ_BIN_TMP_FILE;
const char kCmdTouchHex[] = "touch " ZZ_HEX_TMP_FILE;
const char kCmdTouchBin[] = "touch " ZZ_BIN_TMP_FILE;
// The HEX lines are key material: owner only.
const char kCmdChmodHex[] = "chmod 600 -Rf " ZZ_HEX_TMP_FILE;

struct KeyKindRow {
    KeyKind kind;
    U8 AT_CmdManager::*flag;
    const char* tag;
};

// In the order in which the end of a transfer picks the kind when more than
// one flag is set.
// clang-format off
constexpr KeyKindRow kKeyKinds[] = {
    {KeyKind::Mac, &AT_CmdManager::m_bWriteMac, "MAC"},
    {KeyKind::Cip, &AT_CmdManager::m_bWriteCip, "CIP"},
    {KeyKind::Hc2, &AT_CmdManager::m_bWriteHc2, "HC2"},
    {KeyKind::Dip, &AT_CmdManager::m_bWriteDip, "DIP"},
    {KeyKind::Wdv, &AT_CmdManager::m_bWriteWdv, "WDV"},
    {KeyKind::Nfx, &AT_CmdManager::m_bWriteNfx, "NFX"},
};
// clang-format on

TransferState g_transfer;

void PrintChunkReport() {
    TransferState::ChunkReport& report = g_transfer.chunk;
    if (!report.pending) return;
    report.pending = false;
    fprintf(stderr, "K %u bytes, %u lines \n", report.bytes, report.lines);
}

const KeyKindRow& RowOf(KeyKind kind) {
    for (const KeyKindRow& row : kKeyKinds) {
        if (row.kind == kind) return row;
    }
    return kKeyKinds[0];
}

void ClearKindFlags(AT_CmdManager& m) {
    for (const KeyKindRow& row : kKeyKinds) m.*row.flag = 0;
}

// Removes both work files of a transfer.
void RemoveWorkFiles() {
    RunSystemCmd(kCmdRmHex);
    RunSystemCmd(kCmdRmBin);
    RunSystemCmd(kCmdSync);
}

// A line the transfer cannot take: reported like a line that fails its check.
int RefuseLine(AT_CmdManager& m, const char* pReason) {
    PrintChunkReport();
    if (pReason != nullptr) fprintf(stderr, "~~ %s \n", pReason);
    fputs(kErrorBadHexLine.chars, stderr);
    m.m_bHexLineSizeKnown = 0;
    return 0;
}

// Ends the transfer without a result: work files removed, console output
// restored, no acknowledge. The PC starts again with a write command.
void AbandonTransfer(AT_CmdManager& m) {
    RemoveWorkFiles();
    ClearKindFlags(m);
    RestoreConsoleLog();
    fputs(kErrorBadHexLine.chars, stderr);
    // The stream's file is gone; the next transfer's lines create a new one.
    g_transfer.Reset();
}

// Creates the HEX work file at the first chunk of a transfer.
bool CreateHexFile(AT_CmdManager& m) {
    m.m_bHexFileOpen = 1;
    RemoveWorkFiles();
    RunSystemCmd(kCmdTouchHex);
    RunSystemCmd(kCmdChmodHex);
    RunSystemCmd(kCmdSync);
    g_transfer.CloseHexFile();
    g_transfer.pHexFile = OpenKeyMaterialFile(ZZ_HEX_TMP_FILE, "w");
    if (g_transfer.pHexFile != nullptr) return true;
    fputs(kCreateFileFailLine.chars, stderr);
    // The next transfer tries to create it again.
    m.m_bHexFileOpen = 0;
    return false;
}

// Checks one piece of a chunk as a HEX line in m_tmpCmdLine.
bool AcceptPiece(AT_CmdManager& m, const char* pPiece, size_t lengthBytes) {
    if (lengthBytes > wire::kMaxHexLineChars) return RefuseLine(m, "HEX line longer than 78 characters");
    unsigned char* pLine = AT_CmdManager::m_tmpCmdLine;
    memset(pLine, 0, AT_CMD_LINE_SIZE);
    memcpy(pLine, pPiece, lengthBytes);
    pLine[lengthBytes] = '\r';
    if (m.ChecksumForIntelHEXFormat(static_cast<U8>(lengthBytes)) == 0) return false;
    // Data records become image bytes at the end; the image must fit.
    using namespace record;
    if (lengthBytes >= kDataChar && m.Cmd2Hex(pLine[kTypeChar], pLine[kTypeChar + 1]) == kDataType) {
        size_t count = m.Cmd2Hex(pLine[kCountChar], pLine[kCountChar + 1]);
        if (g_transfer.imageBytes + count > AT_DATA_BIN_SIZE)
            return RefuseLine(m, "key image larger than 8192 bytes");
        g_transfer.imageBytes += count;
    }
    return true;
}

// Appends an accepted line to the HEX work file, followed by CR LF.
bool StoreLine(const char* pPiece, size_t lengthBytes) {
    FILE* pFile = OpenKeyMaterialFile(ZZ_HEX_TMP_FILE, "a");
    if (pFile == nullptr) return false;
    bool ok = fwrite(pPiece, 1, lengthBytes, pFile) == lengthBytes && fputs("\r\n", pFile) >= 0;
    ok = fflush(pFile) == 0 && ok;
    ok = fclose(pFile) == 0 && ok;
    RunSystemCmd(kCmdSync);
    return ok;
}

// Calls f(piece, length) for every non-empty piece between CRs of
// [pText, pEnd) until f returns false; false when it did.
template <typename F>
bool ForEachPiece(const char* pText, const char* pEnd, F f) {
    for (const char* p = pText; p < pEnd;) {
        const char* pCr = static_cast<const char*>(memchr(p, '\r', static_cast<size_t>(pEnd - p)));
        const char* pStop = pCr != nullptr ? pCr : pEnd;
        if (pStop > p && !f(p, static_cast<size_t>(pStop - p))) return false;
        p = pStop + 1;
    }
    return true;
}

void EndTransfer(AT_CmdManager& m) {
    fputs(kTransferEndingLine.chars, stderr);
    m.m_bHexLineSizeKnown = 0;
    m.m_bHexFileOpen = 0;
    g_transfer.CloseHexFile();

    HexToBinData data;
    memset(&data, 0, sizeof data);
    FILE* pHex = zz::os::OpenFile(ZZ_HEX_TMP_FILE, "r");
    if (pHex == nullptr) return;
    char line[kHexTextLineSize];
    while (fgets(line, sizeof line, pHex) != nullptr) m.ConvertHexToBin(line, &data);
    bool written = WriteImageFile();
    fclose(pHex);
    if (!written) {
        // A partial image is never reported nor handed over.
        fputs("~~ cannot write the key image to " ZZ_BIN_TMP_FILE " \n", stderr);
        AbandonTransfer(m);
        return;
    }

    FILE* pBin = zz::os::OpenFile(ZZ_BIN_TMP_FILE, "rb");
    if (pBin != nullptr) {
        fseek(pBin, 0, SEEK_END);
        fprintf(stderr, kKeyBinSizeFormat.chars, static_cast<int>(ftell(pBin)));
        fclose(pBin);
    }
    RestoreConsoleLog();

    KSrv_Control* pControl = KSrv_Control::GetInstance();
    for (const KeyKindRow& row : kKeyKinds) {
        if (m.*row.flag == 0) continue;
        pControl->SetUpdatTypeForKeyWriting(static_cast<uint8_t>(row.kind));
        break;
    }
    bool stored = pControl->ORV_Keywriting() != 0;
    if (stored) {
        KSrv_Control_common::m_isWriteKeydone = 1;
        if (m.m_bWriteMac) pControl->SetKeyWritingMAC();
    } else {
        KSrv_Control_common::m_isWriteKeydone = 0;
    }
    ClearKindFlags(m);
    // A PC takes the hand-over line as proof that the key was stored: a
    // refusal of the key store says so instead.
    fputs(stored ? kKeyHandedOverLine.chars : kKeyStoreFailedLine.chars, stderr);
}

}  // namespace

void TransferState::CloseHexFile() {
    if (pHexFile == nullptr) return;
    fflush(pHexFile);
    fclose(pHexFile);
    pHexFile = nullptr;
}

void TransferState::Reset() {
    CloseHexFile();
    imageBytes = 0;
    chunk = {false, 0, 0};
}

TransferState& Transfer() { return g_transfer; }

bool TransferInProgress(const AT_CmdManager& m) {
    for (const KeyKindRow& row : kKeyKinds) {
        if (m.*row.flag != 0) return true;
    }
    return false;
}

void StartTransfer(AT_CmdManager& m, KeyKind kind) {
    const KeyKindRow& row = RowOf(kind);
    m.RemountCIPlus();
    m.ConsolePutc(wire::kKeyAck);
    m.*row.flag = 1;
    u16DataBinLen = 0;
    g_transfer.Reset();
    RunSystemCmd(kCmdRmHex);
    RunSystemCmd(kCmdRmBin);
    RunSystemCmd(kCmdTouchBin);
    SilenceConsoleLog();
    RunSystemCmd(kCmdSync);
    fprintf(stderr, "~~ wirte %s Starting\n", row.tag);
    KSrv_Control::GetInstance()->SetUpdatTypeForKeyWriting(static_cast<uint8_t>(kind));
}

bool HandleHexChunk(AT_CmdManager& m) {
    if (!m.m_bHexFileOpen && !CreateHexFile(m)) {
        AbandonTransfer(m);
        return false;
    }
    const char* pChunk = reinterpret_cast<const char*>(AT_CmdManager::m_CmdLine);
    size_t chunkLen = strnlen(pChunk, AT_CMD_LINE_SIZE);
    const char* pEnd = pChunk + chunkLen;

    // Only the chunk's size goes to the console: its text is key material.
    // For an accepted chunk the line follows the acknowledge byte, so the
    // PC can send the next chunk without waiting for the diagnostic.
    unsigned pieces = 0;
    ForEachPiece(pChunk, pEnd, [&pieces](const char*, size_t) {
        ++pieces;
        return true;
    });
    g_transfer.chunk = {true, static_cast<unsigned>(chunkLen), pieces};

    const char* pLast = nullptr;
    size_t lastLen = 0;
    bool accepted = ForEachPiece(pChunk, pEnd, [&](const char* pPiece, size_t length) {
        if (!AcceptPiece(m, pPiece, length)) return false;
        if (!StoreLine(pPiece, length)) {
            PrintChunkReport();
            fputs("~~ cannot store the HEX line in " ZZ_HEX_TMP_FILE " \n", stderr);
            return false;
        }
        pLast = pPiece;
        lastLen = length;
        return true;
    });
    if (!accepted) {
        PrintChunkReport();
        AbandonTransfer(m);
        return false;
    }
    m.ConsolePutc(wire::kKeyAck);
    PrintChunkReport();
    if (pLast != nullptr && lastLen >= kEndRecordLen &&
        strncmp(pLast, wire::kHexEndRecord, kEndRecordLen) == 0) {
        EndTransfer(m);
    }
    return true;
}

}  // namespace keys
}  // namespace zz

int AT_CmdManager::ChecksumForIntelHEXFormat(U8 u8Length) {
    using namespace zz::keys::record;
    const unsigned n = u8Length;
    if (n <= kUncheckedLineChars) return 1;
    const unsigned char* pLine = m_tmpCmdLine;
    // Bytes decoded from the character pairs after the colon; those a short
    // line does not have read as zero.
    U8 bytes[AT_CMD_LINE_SIZE / 2];
    memset(bytes, 0, sizeof bytes);
    unsigned decoded = 0;
    U8 sum = 0;
    for (unsigned k = 0; 2 * k + 1 < n - 1; ++k) {
        bytes[k] = Cmd2Hex(pLine[2 * k + 1], pLine[2 * k + 2]);
        sum = static_cast<U8>(sum + bytes[k]);
        ++decoded;
    }
    const U8 count = bytes[kCountByte];
    const U8 expected = static_cast<U8>(count + kFrameBytes);

    // Data lines follow each other without gaps; the end-of-file and the
    // extended-address records are exempt.
    if (count != kEndOfFileCount && count != kExtendedAddressCount) {
        if ((count == kShortLineData || count == kLongLineData) && !m_bHexLineSizeKnown) {
            m_bHexLineSizeKnown = 1;
            m_bHexLine32 = n >= kLongLineMinChars ? 1 : 0;
        }
        unsigned address = bytes[kAddressHighByte] * 256u + bytes[kAddressLowByte];
        if (address == 0) {
            m_u16HexAddr = 0;
        } else {
            m_u16HexAddr =
                static_cast<uint16_t>(m_u16HexAddr + (m_bHexLine32 ? kLongLineData : kShortLineData));
            if (m_u16HexAddr != address) return zz::keys::RefuseLine(*this, nullptr);
        }
    }
    if (expected != kWrappedExpectedBytes && decoded != expected) return zz::keys::RefuseLine(*this, nullptr);
    if (sum != 0) return zz::keys::RefuseLine(*this, nullptr);
    // A record that passes the checks above but holds more data bytes than
    // a decoded line keeps is refused as well.
    if (count > AT_HEX_LINE_DATA_MAX)
        return zz::keys::RefuseLine(*this, "HEX record longer than 32 data bytes");
    return 1;
}
