// The vault key: 32 bytes that the operator keeps in a file only its owner
// can read. Key images are sealed under it (libsodium's secretbox) and
// opened only in memory.
#ifndef ZUZUZIZEZAZ_INV_VAULT_H
#define ZUZUZIZEZAZ_INV_VAULT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace zz::pc::inventory {

constexpr size_t kVaultKeyBytes = 32;

class Vault {
public:
    Vault();
    ~Vault();
    Vault(const Vault&) = delete;
    Vault& operator=(const Vault&) = delete;

    // Reads a vault key file: a regular file of exactly 32 bytes that
    // neither group nor others can read or write.
    bool Load(const std::string& path, std::string* pError);
    // Takes the key from memory (tests, a key that came another way).
    void SetKey(const uint8_t (&key)[kVaultKeyBytes]);
    bool Loaded() const { return m_loaded; }

    // A new random vault key in a new file of mode 0600; refuses to replace
    // an existing file.
    static bool CreateFile(const std::string& path, std::string* pError);

    // The text that proves which vault key an inventory was sealed under,
    // without telling anything of the key.
    std::string CheckValue() const;
    // A keyed digest of a key image's identity lines: the inventory finds
    // an image by what the TV reports without keeping that text in the clear.
    std::string IdentityDigest(const std::string& kind, const std::vector<std::string>& lines) const;

    // A random nonce and the sealed bytes, both as base64.
    void Seal(const std::vector<uint8_t>& plain, std::string* pNonce, std::string* pSealed) const;
    // False when the sealed text was not made under this key or was changed.
    bool Open(const std::string& nonce, const std::string& sealed, std::vector<uint8_t>* pPlain) const;

private:
    std::string KeyedDigest(const std::string& message) const;

    uint8_t* m_pKey;  // in memory that is locked and wiped on release
    bool m_loaded = false;
};

// Wipes bytes that held a secret.
void Wipe(std::vector<uint8_t>* pBytes);
void Wipe(std::string* pText);

}  // namespace zz::pc::inventory

#endif
