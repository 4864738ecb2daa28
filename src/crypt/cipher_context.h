// CipherContext: AES-128 decryption in CBC mode, in place, for archive data and headers.
// The chaining block carries over from call to call, so one stream may be decrypted in
// pieces of any multiple of 16 bytes. Key material is wiped when the context goes away.
#pragma once

#include <cstdint>

#include "crypt/aes_tables.h"

namespace zem {

enum class CipherDirection : uint32_t { kDecrypt = 0 };

struct CipherContext {
    CipherContext();
    ~CipherContext();
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;

    CipherDirection direction = CipherDirection::kDecrypt;
    uint8_t chain[16] = {};  // the IV after AesInit, then the last ciphertext block
    // Round keys of the equivalent inverse cipher: 1 to 9 went through InvMixColumns.
    uint32_t roundKeys[kAesRoundKeyWords] = {};
    uint8_t derivedKey[16] = {};  // written by the key derivation
    uint8_t derivedIv[16] = {};
};

void AesInit(CipherContext& context, const uint8_t key[16], const uint8_t iv[16]);
// Decrypts length / 16 whole blocks of buffer in place and returns their byte count; a
// trailing partial block is left as it is. A null buffer or a length <= 0 does nothing.
int32_t DecryptBlocks(CipherContext& context, uint8_t* buffer, int32_t length);

}  // namespace zem
