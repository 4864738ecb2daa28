// The AES-128 tables shared by both cipher directions (S-box, inverse S-box, round
// constants, combined decryption rounds, InvMixColumns for round keys) and the key schedule.
// Words hold four state bytes with row 0 in the low byte.
#pragma once

#include <cstdint>

namespace zem {

struct AesTables {
    uint8_t sbox[256];
    uint8_t inverseSbox[256];
    uint8_t roundConstants[10];
    // Inverse S-box and InvMixColumns in one look-up, one table per row of the state.
    uint32_t decryptRound[4][256];
    // InvMixColumns of a single byte per row: turns encryption round keys into those of
    // the equivalent inverse cipher.
    uint32_t invMixColumns[4][256];
};

constexpr int kAesRounds = 10;
constexpr int kAesRoundKeyWords = 4 * (kAesRounds + 1);

// Fills the tables on the first call; later calls find the S-box filled and return.
void BuildAesTables();
// The tables, built on demand.
const AesTables& GetAesTables();

// The FIPS-197 key expansion of a 128-bit key: 44 words, round key r at words 4r..4r+3.
void ExpandAesKey(const uint8_t key[16], uint32_t roundKeys[kAesRoundKeyWords]);

inline uint32_t LoadAesWord(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void StoreAesWord(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace zem
