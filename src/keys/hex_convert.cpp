// Conversion of the stored Intel HEX lines into the key image and the image
// work file.
#include <string.h>
#include <sys/stat.h>

#include "keys/KeyStore.h"
#include "zz_os.h"

namespace zz {
namespace keys {

namespace {

const char kHexLineEnd[] = "\r\n";

// Takes the HEX line that starts at the first colon of pText: its length,
// with *ppNext pointing past it; <= 0 when no further line can be taken.
int TakeLine(AT_CmdManager& m, const char* pText, char* pLine, const char** ppNext) {
    int length = m.GetLine(pText, pLine);
    if (length > 0) *ppNext = strchr(pText, ':') + length;
    return length;
}

}  // namespace

FILE* OpenKeyMaterialFile(const char* pPath, const char* pMode) {
    FILE* pFile = zz::os::OpenPrivateFile(pPath, pMode, kKeyFilePerm);
    if (pFile == nullptr) return nullptr;
    // A file that existed already keeps its permission bits on opening.
    if (fchmod(fileno(pFile), kKeyFilePerm) != 0) {
        fclose(pFile);
        return nullptr;
    }
    return pFile;
}

bool WriteImageFile() {
    FILE* pFile = OpenKeyMaterialFile(ZZ_BIN_TMP_FILE, "wb+");
    if (pFile == nullptr) return false;
    size_t length = u16DataBinLen < sizeof btDataBin ? u16DataBinLen : sizeof btDataBin;
    bool ok = fwrite(btDataBin, 1, length, pFile) == length;
    ok = fflush(pFile) == 0 && ok;
    ok = fclose(pFile) == 0 && ok;
    return ok;
}

}  // namespace keys
}  // namespace zz

int AT_CmdManager::ConvertHexToBin(const char* pText, HexToBinData* pData) {
    if (pText == nullptr || pText[0] == '\0') return -1;
    char line[zz::keys::kHexTextLineSize];
    HexLinData record;

    // The load address of the first data record.
    const char* pNext = pText;
    for (;;) {
        if (zz::keys::TakeLine(*this, pNext, line, &pNext) <= 0) return -1;
        if (GetHexLineData(line, &record) != 0) return -1;
        if (record.u8RecordType == zz::keys::record::kDataType) break;
    }
    pData->u32StartAddress = record.u32Address;

    // Every record's data bytes, in the order they arrived. The HEX file is
    // converted one line at a time, so there only data records add bytes.
    pNext = pText;
    while (zz::keys::TakeLine(*this, pNext, line, &pNext) > 0) {
        if (GetHexLineData(line, &record) != 0) {
            fputs("~~ GetHexLineData() return 0000000 \n", stderr);
            return -1;
        }
        if (u16DataBinLen + record.u8ByteCount > AT_DATA_BIN_SIZE) {
            fprintf(stderr, "~~ key image would exceed %d bytes \n", AT_DATA_BIN_SIZE);
            return -1;
        }
        memcpy(btDataBin + u16DataBinLen, record.u8Data, record.u8ByteCount);
        u16DataBinLen = static_cast<uint16_t>(u16DataBinLen + record.u8ByteCount);
    }
    return 0;
}

void AT_CmdManager::WriteDate2BinFile() { zz::keys::WriteImageFile(); }

int AT_CmdManager::GetLine(const char* pText, char* pOut) {
    pOut[0] = '\0';
    const char* pStart = strchr(pText, ':');
    if (pStart == nullptr) return -1;
    const char* pEnd = strstr(pStart, zz::keys::kHexLineEnd);
    if (pEnd == nullptr) return 0;
    size_t length = static_cast<size_t>(pEnd - pStart) + 2;
    // pOut holds kHexTextLineSize bytes; a longer line is no line.
    if (length >= zz::keys::kHexTextLineSize) return 0;
    memcpy(pOut, pStart, length);
    pOut[length] = '\0';
    return static_cast<int>(length);
}

U8 AT_CmdManager::GetFirstByte(const char* pText) {
    return static_cast<U8>(GetHexValue(pText[0]) * 16 + GetHexValue(pText[1]));
}

int AT_CmdManager::GetHexLineData(const char* pLine, HexLinData* pData) {
    using namespace zz::keys::record;
    if (pLine[0] != ':') return -1;
    size_t length = strnlen(pLine, zz::keys::kHexTextLineSize);
    if (length < kDataChar) return -1;
    memset(pData, 0, sizeof *pData);
    pData->u8ByteCount = GetFirstByte(pLine + kCountChar);
    pData->u32Address = static_cast<uint32_t>(GetFirstByte(pLine + kAddressChar)) * 256u +
                        GetFirstByte(pLine + kAddressChar + 2);
    pData->u8RecordType = GetFirstByte(pLine + kTypeChar);
    // The data bytes must fit the record and be present in the line.
    if (pData->u8ByteCount > AT_HEX_LINE_DATA_MAX) return -1;
    if (length < kDataChar + 2u * pData->u8ByteCount) return -1;
    for (unsigned i = 0; i < pData->u8ByteCount; ++i) {
        pData->u8Data[i] = GetFirstByte(pLine + kDataChar + 2 * i);
    }
    return 0;
}

U8 AT_CmdManager::GetHexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<U8>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<U8>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<U8>(c - 'A' + 10);
    return 255;
}
