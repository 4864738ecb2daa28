// CbcEncryptor: the writer's side of the archive cipher, AES-128 encryption in CBC mode in
// place, with the key and IV derived from a password exactly as the reader derives them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypt/aes_tables.h"

namespace zem::pack {

class CbcEncryptor {
public:
    CbcEncryptor() = default;
    ~CbcEncryptor();
    CbcEncryptor(const CbcEncryptor&) = delete;
    CbcEncryptor& operator=(const CbcEncryptor&) = delete;

    void Init(const uint8_t key[16], const uint8_t iv[16]);
    // Key and IV of password (ANSI code page) and salt (8 bytes or null), as the reader
    // derives them for data of the given format version; false when the password is empty
    // or the version is older than the AES encryption.
    [[nodiscard]] bool InitFromPassword(const char* password, const uint8_t* salt,
                                        uint32_t version);
    // Encrypts length / 16 whole blocks in place, chaining on from the previous call;
    // returns their byte count. A trailing partial block is left as it is.
    size_t EncryptBlocks(uint8_t* buffer, size_t length);

private:
    uint32_t roundKeys[kAesRoundKeyWords] = {};
    uint8_t chain[16] = {};
};

}  // namespace zem::pack
