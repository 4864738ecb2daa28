// Builds the AES tables from GF(2^8) arithmetic modulo x^8 + x^4 + x^3 + x + 1 with
// exponent and logarithm tables to the base 3, and expands 128-bit keys.
#include "crypt/aes_tables.h"

namespace zem {
namespace {

AesTables tables;

inline uint32_t RotateLeft(uint32_t x, int bits) {
    return (x << bits) | (x >> (32 - bits));
}

struct GaloisField {
    uint8_t power[256];  // 3^i
    uint8_t log[256];    // log[0] unused

    GaloisField() {
        uint8_t x = 1;
        for (int i = 0; i < 255; ++i) {
            power[i] = x;
            log[x] = uint8_t(i);
            // x * 3 = x * 2 + x
            x = uint8_t(x ^ (x << 1) ^ ((x & 0x80) ? 0x1B : 0));
        }
        power[255] = power[0];
        log[0] = 0;
    }
    uint8_t Multiply(uint8_t a, uint8_t b) const {
        if (a == 0 || b == 0) return 0;
        return power[(log[a] + log[b]) % 255];
    }
    uint8_t Inverse(uint8_t a) const { return a == 0 ? 0 : power[(255 - log[a]) % 255]; }
};

uint8_t Affine(uint8_t b) {
    uint32_t x = b;
    uint32_t r = x ^ (x << 1) ^ (x << 2) ^ (x << 3) ^ (x << 4);
    return uint8_t((r ^ (r >> 8)) ^ 0x63);
}

// The column a byte in row 0 contributes, as one word: m0 * b in row 0, ..., m3 * b in row 3.
uint32_t Column(const GaloisField& field, uint8_t b, uint8_t m0, uint8_t m1, uint8_t m2,
                uint8_t m3) {
    return uint32_t(field.Multiply(b, m0)) | (uint32_t(field.Multiply(b, m1)) << 8) |
           (uint32_t(field.Multiply(b, m2)) << 16) | (uint32_t(field.Multiply(b, m3)) << 24);
}

}  // namespace

void BuildAesTables() {
    if (tables.sbox[0] != 0) return;
    GaloisField field;
    for (int i = 0; i < 256; ++i) {
        uint8_t s = Affine(field.Inverse(uint8_t(i)));
        tables.inverseSbox[s] = uint8_t(i);
        // Written last, with every other entry: sbox[0] is the "built" mark.
        if (i != 0) tables.sbox[i] = s;
    }
    uint8_t rc = 1;
    for (int r = 0; r < 10; ++r) {
        tables.roundConstants[r] = rc;
        rc = field.Multiply(rc, 2);
    }
    for (int i = 0; i < 256; ++i) {
        uint32_t combined = Column(field, tables.inverseSbox[i], 0x0E, 0x09, 0x0D, 0x0B);
        uint32_t mix = Column(field, uint8_t(i), 0x0E, 0x09, 0x0D, 0x0B);
        for (int row = 0; row < 4; ++row) {
            tables.decryptRound[row][i] = row == 0 ? combined : RotateLeft(combined, 8 * row);
            tables.invMixColumns[row][i] = row == 0 ? mix : RotateLeft(mix, 8 * row);
        }
    }
    tables.sbox[0] = Affine(field.Inverse(0));
}

const AesTables& GetAesTables() {
    BuildAesTables();
    return tables;
}

void ExpandAesKey(const uint8_t key[16], uint32_t roundKeys[kAesRoundKeyWords]) {
    const AesTables& t = GetAesTables();
    for (int i = 0; i < 4; ++i) roundKeys[i] = LoadAesWord(key + 4 * i);
    for (int i = 4; i < kAesRoundKeyWords; ++i) {
        uint32_t word = roundKeys[i - 1];
        if (i % 4 == 0) {
            // RotWord moves byte 1 to byte 0; then SubWord and the round constant.
            word = (word >> 8) | (word << 24);
            word = uint32_t(t.sbox[word & 0xFF]) | (uint32_t(t.sbox[(word >> 8) & 0xFF]) << 8) |
                   (uint32_t(t.sbox[(word >> 16) & 0xFF]) << 16) |
                   (uint32_t(t.sbox[word >> 24]) << 24);
            word ^= t.roundConstants[i / 4 - 1];
        }
        roundKeys[i] = roundKeys[i - 4] ^ word;
    }
}

}  // namespace zem
