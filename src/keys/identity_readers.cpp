// Identity readers: each takes the identity that a fixed part of a key file
// carries and prints it as a tagged line.
#include <stdio.h>
#include <string.h>

#include <memory>
#include <new>

#include "KSrv_Control.h"
#include "keys/KeyStore.h"
#include "zz_console_texts.h"
#include "zz_os.h"

namespace {

// The readers' error texts, each a line of its own.
constexpr auto kKeyFileMissingLine = zz::text::Join(zz::text::kKeyFileMissing, "\n");
constexpr auto kKeyFileEmptyLine = zz::text::Join(zz::text::kKeyFileEmpty, "\n");
constexpr auto kPvrKeyEmptyLine = zz::text::Join(zz::text::kPvrKeyEmpty, "\n");
constexpr const auto& kErrorKeyFileMissing = kKeyFileMissingLine.chars;
constexpr const auto& kErrorKeyFileEmpty = kKeyFileEmptyLine.chars;
constexpr const auto& kErrorPvrKeyEmpty = kPvrKeyEmptyLine.chars;
const char kTextLine[] = "%s\n";

// Capacity of each identity text: the longest text its reader writes,
// error texts included, with the terminating zero.
const size_t kPvrTextBytes = 129;
const size_t kCiplusSerialTextBytes = 12;
const size_t kCiplusHostTextBytes = 17;
const size_t kHdcp2TextBytes = 28;
const size_t kWidevineTextBytes = 33;
const size_t kNetflixTextBytes = 33;

// The identity texts live as long as the process, so as long as any manager.
char g_pvrText[kPvrTextBytes];
char g_ciplusSerialText[kCiplusSerialTextBytes];
char g_ciplusHostText[kCiplusHostTextBytes];
char g_hdcp2Text[kHdcp2TextBytes];
char g_widevineText[kWidevineTextBytes];
char g_netflixText[kNetflixTextBytes];  // shared by the Netflix and DTCP-IP readers

enum class KeyFileRead { Missing, Unreadable, Ok };

// Reads at most the first kKeyFileReadSize bytes of an open key file into
// a cleared buffer and closes the file, so bytes beyond the end of a short
// file read as zero. Unreadable: nothing was read.
KeyFileRead ReadOpenKeyFile(FILE* pFile, uint8_t* pBuffer, size_t* pCount) {
    memset(pBuffer, 0, zz::keys::kKeyFileReadSize);
    *pCount = fread(pBuffer, 1, zz::keys::kKeyFileReadSize, pFile);
    fclose(pFile);
    return *pCount < 1 ? KeyFileRead::Unreadable : KeyFileRead::Ok;
}

KeyFileRead ReadKeyFile(const char* pPath, uint8_t* pBuffer, size_t* pCount) {
    *pCount = 0;
    FILE* pFile = zz::os::OpenFile(pPath, "rb");
    if (pFile == nullptr) return KeyFileRead::Missing;
    return ReadOpenKeyFile(pFile, pBuffer, pCount);
}

std::unique_ptr<uint8_t[]> NewReadBuffer() {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[zz::keys::kKeyFileReadSize]());
}

// The manager's identity text: placed in its storage on first use, cleared.
char* IdentityText(AT_CmdManager& m, char* AT_CmdManager::*text, char* pStorage, size_t capacityBytes) {
    if (m.*text == nullptr) m.*text = pStorage;
    memset(m.*text, 0, capacityBytes);
    return m.*text;
}

void CopyText(char* pText, size_t capacityBytes, const char* pSource) {
    snprintf(pText, capacityBytes, "%s", pSource);
}

// Bytes as upper-case hexadecimal digit pairs.
void FormatHex(char* pText, size_t capacityBytes, const uint8_t* pBytes, size_t countBytes) {
    for (size_t i = 0; i < countBytes && 2 * i + 2 < capacityBytes; ++i) {
        snprintf(pText + 2 * i, capacityBytes - 2 * i, "%02X", pBytes[i]);
    }
}

// Bytes taken as characters; a zero byte ends the text.
void FormatChars(char* pText, size_t capacityBytes, const uint8_t* pBytes, size_t countBytes) {
    size_t i = 0;
    for (; i < countBytes && i + 1 < capacityBytes && pBytes[i] != 0; ++i)
        pText[i] = static_cast<char>(pBytes[i]);
    pText[i] = '\0';
}

struct IdentityRow {
    const char* path;
    size_t offset;
    size_t length;
    bool asChars;
    const char* line;  // printed with the identity text
    char* AT_CmdManager::*text;
    char* storage;
    size_t capacity;
    bool printMissing;         // the error text is printed when the file is missing
    const char* lengthFormat;  // printed with the count of bytes read, or null
    bool repeatText;           // the text is printed once more on its own line
};

enum IdentityIndex { kCiplusHost, kCiplusSerial, kWidevine, kNetflix, kDtcp };

constexpr IdentityRow kIdentities[] = {
    {ZZ_KEY_CIPLUS, 72, 8, false, "ciph %s\n", &AT_CmdManager::m_pCIPlusHostId, g_ciplusHostText,
     kCiplusHostTextBytes, true, nullptr, false},
    {ZZ_KEY_CIPLUS, 68, 4, false, "cip %s\n", &AT_CmdManager::m_pCIPlusSerial, g_ciplusSerialText,
     kCiplusSerialTextBytes, true, nullptr, false},
    {ZZ_KEY_WIDEVINE, 76, 16, true, "wdv %s\n", &AT_CmdManager::m_pWidevineId, g_widevineText,
     kWidevineTextBytes, false, nullptr, false},
    {ZZ_KEY_NETFLIX, 76, 16, true, "nfx %s\n", &AT_CmdManager::m_pNetflixESN, g_netflixText,
     kNetflixTextBytes, false, nullptr, false},
    {ZZ_KEY_DTCP, 60, 5, false, "dip %s\n", &AT_CmdManager::m_pNetflixESN, g_netflixText, kNetflixTextBytes,
     false, "dtcp-ip len = %d \n", true},
};

void ReadIdentity(AT_CmdManager& m, const IdentityRow& row) {
    char* pText = IdentityText(m, row.text, row.storage, row.capacity);
    std::unique_ptr<uint8_t[]> buffer = NewReadBuffer();
    if (!buffer) return;
    size_t count = 0;
    KeyFileRead read = ReadKeyFile(row.path, buffer.get(), &count);
    if (read == KeyFileRead::Missing) {
        CopyText(pText, row.capacity, kErrorKeyFileMissing);
        if (row.printMissing) fprintf(stderr, kTextLine, pText);
        return;
    }
    if (row.lengthFormat != nullptr) fprintf(stderr, row.lengthFormat, static_cast<int>(count));
    if (read == KeyFileRead::Unreadable) {
        CopyText(pText, row.capacity, kErrorKeyFileEmpty);
        fprintf(stderr, kTextLine, pText);
        return;
    }
    if (row.asChars) {
        FormatChars(pText, row.capacity, buffer.get() + row.offset, row.length);
    } else {
        FormatHex(pText, row.capacity, buffer.get() + row.offset, row.length);
    }
    fprintf(stderr, row.line, pText);
    if (row.repeatText) fprintf(stderr, kTextLine, pText);
}

// The HDCP 2 identities: receiver identity and key identity.
const size_t kHdcp2ReceiveIdOffset = 90;
const size_t kHdcp2KeyIdOffset = 71;
const size_t kHdcp2IdLength = 5;
// A receiver identity text is at most an error text without its zero byte.
const size_t kReceiveIdTextMax = sizeof kErrorKeyFileMissing - 1;

const size_t kPvrIdLength = 16;

}  // namespace

void AT_CmdManager::FactoryGetMACAddress() { KSrv_Control::GetInstance()->GetMACFromFactory(); }

void AT_CmdManager::GetCIPlusHostID() { ReadIdentity(*this, kIdentities[kCiplusHost]); }

void AT_CmdManager::GetCIPlusSerialNumber() { ReadIdentity(*this, kIdentities[kCiplusSerial]); }

void AT_CmdManager::GetWidevineDeviceID() { ReadIdentity(*this, kIdentities[kWidevine]); }

void AT_CmdManager::GetNetflixESN() { ReadIdentity(*this, kIdentities[kNetflix]); }

void AT_CmdManager::GetDHCP_IP() { ReadIdentity(*this, kIdentities[kDtcp]); }

void AT_CmdManager::GetPVRId() {
    char* pText = IdentityText(*this, &AT_CmdManager::m_pPVRId, g_pvrText, kPvrTextBytes);
    std::unique_ptr<uint8_t[]> buffer = NewReadBuffer();
    if (!buffer) return;
    size_t count = 0;
    // The count is not looked at: an empty file reads as sixteen zero bytes.
    KeyFileRead read = ReadKeyFile(ZZ_KEY_PVR, buffer.get(), &count);
    static const uint8_t kZero[kPvrIdLength] = {0};
    if (read == KeyFileRead::Missing) {
        CopyText(pText, kPvrTextBytes, kErrorKeyFileMissing);
    } else if (memcmp(buffer.get(), kZero, kPvrIdLength) == 0) {
        CopyText(pText, kPvrTextBytes, kErrorPvrKeyEmpty);
    } else {
        snprintf(pText, kPvrTextBytes, "pvr %lx",
                 static_cast<unsigned long>(zz::keys::Crc32(buffer.get(), kPvrIdLength)));
    }
    fprintf(stderr, "%s \n", pText);
}

void AT_CmdManager::GetHDCP20_ReceiveID(char* pOut) {
    std::unique_ptr<uint8_t[]> buffer = NewReadBuffer();
    if (!buffer) return;
    char text[32] = {0};
    size_t count = 0;
    KeyFileRead read = ReadKeyFile(ZZ_KEY_HDCP2, buffer.get(), &count);
    if (read == KeyFileRead::Missing) {
        CopyText(text, sizeof text, kErrorKeyFileMissing);
    } else if (read == KeyFileRead::Unreadable) {
        CopyText(text, sizeof text, kErrorKeyFileEmpty);
        fprintf(stderr, kTextLine, text);
    } else {
        m_bHDCP2KeyValid = 1;
        FormatHex(text, sizeof text, buffer.get() + kHdcp2ReceiveIdOffset, kHdcp2IdLength);
        fprintf(stderr, "hc2r %s\n", text);
    }
    if (pOut != nullptr) memcpy(pOut, text, strnlen(text, kReceiveIdTextMax));
}

void AT_CmdManager::GetHDCP20() {
    char receiveId[20] = {0};
    GetHDCP20_ReceiveID(receiveId);
    char* pText = IdentityText(*this, &AT_CmdManager::m_pHDCP2Id, g_hdcp2Text, kHdcp2TextBytes);
    std::unique_ptr<uint8_t[]> buffer = NewReadBuffer();
    if (!buffer) return;

    FILE* pKey = zz::os::OpenFile(ZZ_KEY_HDCP2, "rb");
    if (pKey == nullptr) {
        fprintf(stderr, "%s \n", zz::text::kHdcp2Missing);
        CopyText(pText, kHdcp2TextBytes, kErrorKeyFileMissing);
        return;
    }

    m_bHDCP2KeyValid = 0;
    FILE* pHmacKey = zz::os::OpenFile(ZZ_KEY_HDCP2_KEY, "rb");
    if (pHmacKey != nullptr) {
        m_bHDCP2KeyValid =
            KSrv_Control_common::GetKSrvPreSharedKey()->CheckHmac(ZZ_KEY_HDCP2_KEY, 0) != 0 ? 1 : 0;
        fclose(pHmacKey);
    }

    size_t count = 0;
    if (ReadOpenKeyFile(pKey, buffer.get(), &count) != KeyFileRead::Ok) {
        fputs("~~ /AA 5/\n", stderr);
        CopyText(pText, kHdcp2TextBytes, kErrorKeyFileEmpty);
        fprintf(stderr, kTextLine, pText);
        return;
    }
    FormatHex(pText, kHdcp2TextBytes, buffer.get() + kHdcp2KeyIdOffset, kHdcp2IdLength);
    fprintf(stderr, "hc2s %s\n", pText);
}
