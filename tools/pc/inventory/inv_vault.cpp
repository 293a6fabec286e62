/*
 * Holds the vault key and does the cryptography that needs it. The key comes from Load or SetKey
 * into memory from sodium_malloc; after that Seal and Open encrypt and decrypt bytes, while
 * CheckValue and IdentityDigest derive keyed digests. Nonces, sealed bytes and digests leave as
 * base64 or hex text, so they can be stored in text columns. The operations do not test for a key
 * themselves: callers ask Loaded first.
 */
#include "inv_vault.h"

#include <errno.h>
#include <fcntl.h>
#include <sodium.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace zz::pc::inventory {

namespace {

// Fixed texts the keyed digests are made of; each use its own.
constexpr char kCheckText[] = "zuzuzizezaz inventory vault check v1";
// Hashed in front of every identity, so an identity digest and the check value have different
// input under the same key. Changing either text would stop stored digests from matching.
constexpr char kIdentityText[] = "zuzuzizezaz inventory identity v1";

// sodium_init may be called repeatedly and returns a negative value only on failure, so each entry
// point can call this for itself.
void InitSodium() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

std::string ToBase64(const uint8_t* pData, size_t n) {
    // The encoded length counts a terminating zero: 24 bytes need 32 characters plus one. The
    // resize below cuts it off again.
    std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(&out[0], out.size(), pData, n, sodium_base64_VARIANT_ORIGINAL);
    out.resize(strlen(out.c_str()));
    return out;
}

bool FromBase64(const std::string& text, std::vector<uint8_t>* pOut) {
    // Decoded data is shorter than its base64 text, so the text's size is room enough; the resize
    // then trims to the true length.
    pOut->assign(text.size(), 0);
    size_t n = 0;
    if (sodium_base642bin(pOut->data(), pOut->size(), text.data(), text.size(), nullptr, &n, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    pOut->resize(n);
    return true;
}

std::string ModeText(mode_t mode) {
    char text[8];
    // The mask drops the file type and keeps the permission bits: 0100644 prints as 0644.
    snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

Vault::Vault() {
    InitSodium();
    m_pKey = static_cast<uint8_t*>(sodium_malloc(kVaultKeyBytes));
    if (m_pKey == nullptr) throw std::runtime_error("no memory for the vault key");
}

Vault::~Vault() { sodium_free(m_pKey); }

bool Vault::Load(const std::string& path, std::string* pError) {
    m_loaded = false;
    // O_NOFOLLOW refuses a symbolic link as the last part of the path. The checks below use the
    // open descriptor, so the file tested is the file read.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        *pError = "cannot read vault key " + path + ": " + strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = false;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *pError = "vault key " + path + " is not a regular file";
    } else if ((st.st_mode & 077) != 0) {
        *pError = "vault key " + path + " can be read or written by group or others (mode " +
                  ModeText(st.st_mode) + "): refused; chmod 600 it";
    } else if (st.st_size != static_cast<off_t>(kVaultKeyBytes)) {
        *pError = "vault key " + path + " must hold exactly 32 bytes, it holds " + std::to_string(st.st_size);
    } else {
        ssize_t n = read(fd, m_pKey, kVaultKeyBytes);
        ok = n == static_cast<ssize_t>(kVaultKeyBytes);
        if (!ok) *pError = "cannot read vault key " + path;
    }
    close(fd);
    // A failed load also clears any key held from before, so the vault never keeps an old key
    // after an error.
    if (!ok) sodium_memzero(m_pKey, kVaultKeyBytes);
    m_loaded = ok;
    return ok;
}

void Vault::SetKey(const uint8_t (&key)[kVaultKeyBytes]) {
    memcpy(m_pKey, key, kVaultKeyBytes);
    m_loaded = true;
}

bool Vault::CreateFile(const std::string& path, std::string* pError) {
    InitSodium();
    // O_EXCL makes the test for an existing file and the creation one step.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *pError = errno == EEXIST ? path + " exists: a vault key is never overwritten"
                                  : "cannot create " + path + ": " + strerror(errno);
        return false;
    }
    uint8_t key[kVaultKeyBytes];
    randombytes_buf(key, sizeof key);
    // The umask may have taken bits away, never added them; make it exact.
    bool ok = fchmod(fd, 0600) == 0 && write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key) &&
              fsync(fd) == 0;
    sodium_memzero(key, sizeof key);
    // A write error may surface only at close, so it counts as a failure too.
    if (close(fd) != 0) ok = false;
    if (!ok) {
        *pError = "cannot write " + path + ": " + strerror(errno);
        // A partly written file would make the next attempt stop at EEXIST.
        unlink(path.c_str());
    }
    return ok;
}

std::string Vault::KeyedDigest(const std::string& message) const {
    uint8_t digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const uint8_t*>(message.data()),
                       message.size(), m_pKey, kVaultKeyBytes);
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

std::string Vault::CheckValue() const { return KeyedDigest(kCheckText); }

std::string Vault::IdentityDigest(const std::string& kind, const std::vector<std::string>& lines) const {
    // A zero byte stands before the kind and each line, so the lines AB, C and A, BC give
    // different digests. The order of the lines matters as well.
    std::string message = std::string(kIdentityText) + '\0' + kind;
    for (const std::string& line : lines) message += '\0' + line;
    return KeyedDigest(message);
}

void Vault::Seal(const std::vector<uint8_t>& plain, std::string* pNonce, std::string* pSealed) const {
    uint8_t nonce[crypto_secretbox_NONCEBYTES];
    // A fresh nonce each time means that sealing the same bytes twice gives different text; Open
    // needs the nonce that belongs to it.
    randombytes_buf(nonce, sizeof nonce);
    std::vector<uint8_t> sealed(plain.size() + crypto_secretbox_MACBYTES);
    crypto_secretbox_easy(sealed.data(), plain.data(), plain.size(), nonce, m_pKey);
    *pNonce = ToBase64(nonce, sizeof nonce);
    *pSealed = ToBase64(sealed.data(), sealed.size());
}

bool Vault::Open(const std::string& nonceText, const std::string& sealedText,
                 std::vector<uint8_t>* pPlain) const {
    std::vector<uint8_t> nonce;
    std::vector<uint8_t> sealed;
    // The sizes are checked before use: the library reads a full nonce, and the subtraction below
    // would wrap for a text shorter than the authentication tag.
    if (!FromBase64(nonceText, &nonce) || nonce.size() != crypto_secretbox_NONCEBYTES ||
        !FromBase64(sealedText, &sealed) || sealed.size() < crypto_secretbox_MACBYTES)
        return false;
    pPlain->assign(sealed.size() - crypto_secretbox_MACBYTES, 0);
    if (crypto_secretbox_open_easy(pPlain->data(), sealed.data(), sealed.size(), nonce.data(), m_pKey) != 0) {
        pPlain->clear();
        return false;
    }
    return true;
}

void Wipe(std::vector<uint8_t>* pBytes) {
    // Clearing alone leaves the bytes in the buffer, so they are overwritten first, while the size
    // is still known.
    if (!pBytes->empty()) sodium_memzero(pBytes->data(), pBytes->size());
    pBytes->clear();
}

void Wipe(std::string* pText) {
    if (!pText->empty()) sodium_memzero(&(*pText)[0], pText->size());
    pText->clear();
}

}  // namespace zz::pc::inventory
