// AES-128 decryption with four combined round tables per round and CBC chaining.
#include <cstring>

#include "crypt/cipher_context.h"
#include "crypt/secure_wipe.h"

namespace zem {
namespace {

// Applies InvMixColumns to a round-key word: each byte indexes its row's table and the four
// resulting columns are XORed together.
inline uint32_t InvMixWord(const AesTables& t, uint32_t w) {
    return t.invMixColumns[0][w & 0xFF] ^ t.invMixColumns[1][(w >> 8) & 0xFF] ^
           t.invMixColumns[2][(w >> 16) & 0xFF] ^ t.invMixColumns[3][w >> 24];
}

// Row r of the output column c comes from column c - r (InvShiftRows).
inline uint32_t DecryptColumn(const AesTables& t, const uint32_t s[4], int c) {
    // Each lookup combines the inverse S-box with InvMixColumns, so an inner round costs four
    // lookups and three XORs per column.
    return t.decryptRound[0][s[c] & 0xFF] ^ t.decryptRound[1][(s[(c + 3) & 3] >> 8) & 0xFF] ^
           t.decryptRound[2][(s[(c + 2) & 3] >> 16) & 0xFF] ^
           t.decryptRound[3][s[(c + 1) & 3] >> 24];
}

inline uint32_t LastColumn(const AesTables& t, const uint32_t s[4], int c) {
    // The last round has no InvMixColumns, so the plain inverse S-box bytes are packed back into a
    // word with row 0 in the low byte.
    return uint32_t(t.inverseSbox[s[c] & 0xFF]) |
           (uint32_t(t.inverseSbox[(s[(c + 3) & 3] >> 8) & 0xFF]) << 8) |
           (uint32_t(t.inverseSbox[(s[(c + 2) & 3] >> 16) & 0xFF]) << 16) |
           (uint32_t(t.inverseSbox[s[(c + 1) & 3] >> 24]) << 24);
}

void DecryptBlock(const AesTables& t, const uint32_t* roundKeys, const uint8_t in[16],
                  uint8_t out[16]) {
    // Starts at the last round key (words 40..43) and steps back four words per round, so the
    // final XOR uses round key 0 unchanged.
    const uint32_t* rk = roundKeys + 4 * kAesRounds;
    uint32_t s[4], next[4];
    for (int c = 0; c < 4; ++c) s[c] = LoadAesWord(in + 4 * c) ^ rk[c];
    for (int round = kAesRounds - 1; round >= 1; --round) {
        rk -= 4;
        for (int c = 0; c < 4; ++c) next[c] = DecryptColumn(t, s, c) ^ rk[c];
        // Columns go to next first because each output column reads three other input columns,
        // which writing into s would overwrite.
        std::memcpy(s, next, sizeof s);
    }
    rk -= 4;
    for (int c = 0; c < 4; ++c) StoreAesWord(out + 4 * c, LastColumn(t, s, c) ^ rk[c]);
}

}  // namespace

CipherContext::CipherContext() {
    BuildAesTables();
}

CipherContext::~CipherContext() {
    SecureWipe(chain, sizeof chain);
    SecureWipe(roundKeys, sizeof roundKeys);
    SecureWipe(derivedKey, sizeof derivedKey);
    SecureWipe(derivedIv, sizeof derivedIv);
}

void AesInit(CipherContext& context, const uint8_t key[16], const uint8_t iv[16]) {
    const AesTables& t = GetAesTables();
    context.direction = CipherDirection::kDecrypt;
    std::memmove(context.chain, iv, 16);
    ExpandAesKey(key, context.roundKeys);
    // Only round keys 1 to 9 (words 4..39) go through InvMixColumns; the first and last stay as
    // expanded.
    for (int i = 4; i < 4 * kAesRounds; ++i)
        context.roundKeys[i] = InvMixWord(t, context.roundKeys[i]);
}

int32_t DecryptBlocks(CipherContext& context, uint8_t* buffer, int32_t length) {
    if (buffer == nullptr || length <= 0) return 0;
    const AesTables& t = GetAesTables();
    int32_t blocks = length / 16;
    uint8_t ciphertext[16];
    for (int32_t i = 0; i < blocks; ++i) {
        uint8_t* block = buffer + 16 * i;
        // The ciphertext is saved before the in-place decryption overwrites it, because it becomes
        // the next chain value; for length 40, two blocks are done, 32 is returned and 8 bytes
        // stay as they are.
        std::memcpy(ciphertext, block, 16);
        DecryptBlock(t, context.roundKeys, ciphertext, block);
        for (int k = 0; k < 16; ++k) block[k] ^= context.chain[k];
        std::memcpy(context.chain, ciphertext, 16);
    }
    return blocks * 16;
}

}  // namespace zem
