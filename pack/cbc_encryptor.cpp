// AES-128 encryption with four combined forward round tables (S-box, ShiftRows,
// MixColumns), built once from the shared S-box, and CBC chaining.
#include "cbc_encryptor.h"

#include <cstring>

#include "crypt/cipher_context.h"
#include "crypt/key_derivation.h"
#include "crypt/secure_wipe.h"

namespace zem::pack {
namespace {

// Four 256-entry tables, one per state row, filled on the first call of GetEncryptTables; built
// marks that they hold data.
struct EncryptTables {
    bool built = false;
    uint32_t round[4][256];
};
EncryptTables encryptTables;

// Multiplies a byte by 2 in the AES field: shift left and, when the top bit falls out, reduce by
// 0x1B.
uint8_t Times2(uint8_t b) {
    return uint8_t((b << 1) ^ ((b & 0x80) ? 0x1B : 0));
}

const EncryptTables& GetEncryptTables() {
    if (!encryptTables.built) {
        const AesTables& shared = GetAesTables();
        for (int i = 0; i < 256; ++i) {
            uint8_t s = shared.sbox[i];
            uint8_t s2 = Times2(s);
            // MixColumns column of a row-0 byte: 2s, s, s, 3s.
            uint32_t column = uint32_t(s2) | (uint32_t(s) << 8) | (uint32_t(s) << 16) |
                              (uint32_t(uint8_t(s2 ^ s)) << 24);
            encryptTables.round[0][i] = column;
            // The tables of rows 1 to 3 are row 0's column rotated left by 8, 16 or 24 bits, so
            // each product lands in the row the output word expects.
            for (int row = 1; row < 4; ++row)
                encryptTables.round[row][i] = (column << (8 * row)) | (column >> (32 - 8 * row));
        }
        encryptTables.built = true;
    }
    return encryptTables;
}

// Row r of the output column c comes from column c + r (ShiftRows).
inline uint32_t EncryptColumn(const EncryptTables& t, const uint32_t s[4], int c) {
    return t.round[0][s[c] & 0xFF] ^ t.round[1][(s[(c + 1) & 3] >> 8) & 0xFF] ^
           t.round[2][(s[(c + 2) & 3] >> 16) & 0xFF] ^ t.round[3][s[(c + 3) & 3] >> 24];
}

// The final round has no MixColumns, so each output byte is only the S-box of the shifted byte,
// packed into a column word.
inline uint32_t LastColumn(const uint8_t* sbox, const uint32_t s[4], int c) {
    return uint32_t(sbox[s[c] & 0xFF]) | (uint32_t(sbox[(s[(c + 1) & 3] >> 8) & 0xFF]) << 8) |
           (uint32_t(sbox[(s[(c + 2) & 3] >> 16) & 0xFF]) << 16) |
           (uint32_t(sbox[s[(c + 3) & 3] >> 24]) << 24);
}

}  // namespace

// Clears the round keys and the chaining block, which holds the last ciphertext block or the IV.
CbcEncryptor::~CbcEncryptor() {
    SecureWipe(roundKeys, sizeof roundKeys);
    SecureWipe(chain, sizeof chain);
}

void CbcEncryptor::Init(const uint8_t key[16], const uint8_t iv[16]) {
    ExpandAesKey(key, roundKeys);
    std::memmove(chain, iv, 16);
}

bool CbcEncryptor::InitFromPassword(const char* password, const uint8_t* salt, uint32_t version) {
    CipherContext derived;
    KeySetup setup =
        SetKeyFromPassword(derived, password, salt, version >= kFirstHandsOffCryptVersion,
                           !IsSupportedCryptVersion(version));
    if (setup != KeySetup::kReady) return false;
    Init(derived.derivedKey, derived.derivedIv);
    return true;
}

size_t CbcEncryptor::EncryptBlocks(uint8_t* buffer, size_t length) {
    if (buffer == nullptr) return 0;
    const EncryptTables& t = GetEncryptTables();
    const uint8_t* sbox = GetAesTables().sbox;
    size_t blocks = length / 16;
    for (size_t i = 0; i < blocks; ++i) {
        uint8_t* block = buffer + 16 * i;
        // CBC: the plaintext is XORed with the previous ciphertext block, or with the IV for the
        // first block.
        for (int k = 0; k < 16; ++k) block[k] ^= chain[k];
        const uint32_t* rk = roundKeys;
        uint32_t s[4], next[4];
        for (int c = 0; c < 4; ++c) s[c] = LoadAesWord(block + 4 * c) ^ rk[c];
        // Full rounds write into next because every output column reads all four input columns;
        // updating s in place would mix old and new words.
        for (int round = 1; round < kAesRounds; ++round) {
            rk += 4;
            for (int c = 0; c < 4; ++c) next[c] = EncryptColumn(t, s, c) ^ rk[c];
            std::memcpy(s, next, sizeof s);
        }
        rk += 4;
        for (int c = 0; c < 4; ++c) StoreAesWord(block + 4 * c, LastColumn(sbox, s, c) ^ rk[c]);
        // This ciphertext block chains the next one, also across calls.
        std::memcpy(chain, block, 16);
    }
    return blocks * 16;
}

}  // namespace zem::pack
