// CRC-32 table and register update. The table is computed, not stored in the image.
#include "crypt/crc32.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZEM_CRC_FOLDING 1
#endif

namespace zem {
namespace {

// crcTables[0] is the byte table; crcTables[k][b] is the register change of byte b followed
// by k zero bytes, so that eight bytes are folded in with eight independent lookups.
uint32_t crcTables[8][256];

inline uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint32_t ByteStep(uint32_t crc, uint8_t b) {
    return (crc >> 8) ^ crcTables[0][(crc ^ b) & 0xFF];
}

#ifdef ZEM_CRC_FOLDING
#define ZEM_FOLD_TARGET __attribute__((target("pclmul,sse2")))

ZEM_FOLD_TARGET inline __m128i Load128(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x multiplied by x^k (the two halves by the two constants of k) plus next.
ZEM_FOLD_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// Carry-less multiplication folds 64 bytes per step, four 128-bit lanes at a time, where
// the tables manage eight bytes per step. The constants are x^k mod P (bit-reflected) for
// the fold distances of four lanes and of one, and for 64 bits, then P and its Barrett
// quotient. Takes size >= 64, a multiple of 16; returns the register after those bytes.
ZEM_FOLD_TARGET uint32_t FoldingUpdate(uint32_t crc, const uint8_t* p, size_t size) {
    const __m128i kFold4 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i kFold1 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i kFold64 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i kPoly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i kLow32 = _mm_set_epi32(0, -1, 0, -1);
    __m128i x1 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(int32_t(crc)));
    __m128i x2 = Load128(p + 16);
    __m128i x3 = Load128(p + 32);
    __m128i x4 = Load128(p + 48);
    p += 64;
    size -= 64;
    for (; size >= 64; p += 64, size -= 64) {
        x1 = Fold(x1, kFold4, Load128(p));
        x2 = Fold(x2, kFold4, Load128(p + 16));
        x3 = Fold(x3, kFold4, Load128(p + 32));
        x4 = Fold(x4, kFold4, Load128(p + 48));
    }
    x1 = Fold(x1, kFold1, x2);
    x1 = Fold(x1, kFold1, x3);
    x1 = Fold(x1, kFold1, x4);
    for (; size >= 16; p += 16, size -= 16) x1 = Fold(x1, kFold1, Load128(p));
    // 128 bits to 64, then 64 to 32 by Barrett reduction.
    __m128i x2r = _mm_clmulepi64_si128(x1, kFold1, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2r);
    x2r = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, kLow32);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, kFold64, 0x00), x2r);
    __m128i t = _mm_and_si128(x1, kLow32);
    t = _mm_clmulepi64_si128(t, kPoly, 0x10);
    t = _mm_and_si128(t, kLow32);
    t = _mm_clmulepi64_si128(t, kPoly, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

bool CanFold() {
    static const bool supported = __builtin_cpu_supports("pclmul") != 0;
    return supported;
}
#endif

}  // namespace

void BuildCrc32Table() {
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crcTables[0][i] = c;
    }
    for (uint32_t k = 1; k < 8; k++) {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = crcTables[k - 1][i];
            crcTables[k][i] = (c >> 8) ^ crcTables[0][c & 0xFF];
        }
    }
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
    if (crcTables[7][1] == 0) BuildCrc32Table();
    const uint8_t* p = static_cast<const uint8_t*>(data);
#ifdef ZEM_CRC_FOLDING
    if (size >= 256 && CanFold()) {
        size_t folded = size & ~size_t(15);
        crc = FoldingUpdate(crc, p, folded);
        p += folded;
        size -= folded;
    }
#endif
    // Single bytes up to an 8-byte boundary, then eight bytes per step, then the tail.
    for (; size > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0; size--, p++)
        crc = ByteStep(crc, *p);
    for (; size >= 8; size -= 8, p += 8) {
        uint32_t low = crc ^ LoadLe32(p);
        uint32_t high = LoadLe32(p + 4);
        crc = crcTables[7][low & 0xFF] ^ crcTables[6][(low >> 8) & 0xFF] ^
              crcTables[5][(low >> 16) & 0xFF] ^ crcTables[4][low >> 24] ^
              crcTables[3][high & 0xFF] ^ crcTables[2][(high >> 8) & 0xFF] ^
              crcTables[1][(high >> 16) & 0xFF] ^ crcTables[0][high >> 24];
    }
    for (; size > 0; size--, p++) crc = ByteStep(crc, *p);
    return crc;
}

uint16_t HeaderChecksum(const uint8_t* header, size_t coveredSize) {
    uint32_t crc = 0xFFFFFFFFu;
    if (coveredSize > 2) crc = Crc32Update(crc, header + 2, coveredSize - 2);
    return uint16_t(~crc & 0xFFFF);
}

}  // namespace zem
