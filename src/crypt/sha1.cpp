// SHA-1: the compression step unrolled five steps at a time (the working words change roles
// instead of moving), the byte-count bookkeeping and padding of the archive format's hash.
#include "crypt/sha1.h"

#include <cstring>

#include "crypt/secure_wipe.h"

namespace zem {
namespace {

inline uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

inline uint32_t LoadBigEndian(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void StoreLittleEndian(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The 16-word circular schedule: W[t] for t >= 16 replaces W[t - 16] in place.
inline uint32_t Schedule(uint32_t* w, int t) {
    uint32_t next = Rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
    w[t & 15] = next;
    return next;
}

inline uint32_t Choose(uint32_t b, uint32_t c, uint32_t d) {
    return d ^ (b & (c ^ d));
}
inline uint32_t Parity(uint32_t b, uint32_t c, uint32_t d) {
    return b ^ c ^ d;
}
inline uint32_t Majority(uint32_t b, uint32_t c, uint32_t d) {
    return (b & c) | (d & (b | c));
}

constexpr uint32_t kK0 = 0x5A827999u;
constexpr uint32_t kK1 = 0x6ED9EBA1u;
constexpr uint32_t kK2 = 0x8F1BBCDCu;
constexpr uint32_t kK3 = 0xCA62C1D6u;

// One step: the word in the role of e becomes the new a, and b turns into the new c.
#define ZEM_SHA1_STEP(f, k, a, b, c, d, e, word)     \
    do {                                             \
        e += Rotl(a, 5) + f(b, c, d) + (k) + (word); \
        b = Rotl(b, 30);                             \
    } while (0)

// Five steps bring the roles back to where they started.
#define ZEM_SHA1_FIVE(f, k, t, word)                       \
    do {                                                   \
        ZEM_SHA1_STEP(f, k, a, b, c, d, e, word(t));       \
        ZEM_SHA1_STEP(f, k, e, a, b, c, d, word((t) + 1)); \
        ZEM_SHA1_STEP(f, k, d, e, a, b, c, word((t) + 2)); \
        ZEM_SHA1_STEP(f, k, c, d, e, a, b, word((t) + 3)); \
        ZEM_SHA1_STEP(f, k, b, c, d, e, a, word((t) + 4)); \
    } while (0)

}  // namespace

void Sha1Transform(uint32_t state[5], uint8_t block[64], bool handsOff) {
    uint32_t w[16];
    for (int t = 0; t < 16; ++t) w[t] = LoadBigEndian(block + 4 * t);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

#define ZEM_W_LOADED(t) w[t]
#define ZEM_W_NEXT(t) Schedule(w, t)
    ZEM_SHA1_FIVE(Choose, kK0, 0, ZEM_W_LOADED);
    ZEM_SHA1_FIVE(Choose, kK0, 5, ZEM_W_LOADED);
    ZEM_SHA1_FIVE(Choose, kK0, 10, ZEM_W_LOADED);
    ZEM_SHA1_STEP(Choose, kK0, a, b, c, d, e, w[15]);
    ZEM_SHA1_STEP(Choose, kK0, e, a, b, c, d, Schedule(w, 16));
    ZEM_SHA1_STEP(Choose, kK0, d, e, a, b, c, Schedule(w, 17));
    ZEM_SHA1_STEP(Choose, kK0, c, d, e, a, b, Schedule(w, 18));
    ZEM_SHA1_STEP(Choose, kK0, b, c, d, e, a, Schedule(w, 19));
    for (int t = 20; t < 40; t += 5) ZEM_SHA1_FIVE(Parity, kK1, t, ZEM_W_NEXT);
    for (int t = 40; t < 60; t += 5) ZEM_SHA1_FIVE(Majority, kK2, t, ZEM_W_NEXT);
    for (int t = 60; t < 80; t += 5) ZEM_SHA1_FIVE(Parity, kK3, t, ZEM_W_NEXT);
#undef ZEM_W_LOADED
#undef ZEM_W_NEXT

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    // Without hands-off the schedule lived in the caller's block, which keeps W[64..79].
    if (!handsOff)
        for (int k = 0; k < 16; ++k) StoreLittleEndian(block + 4 * k, w[k]);
    SecureWipe(w, sizeof w);
}

#undef ZEM_SHA1_FIVE
#undef ZEM_SHA1_STEP

void Sha1Init(Sha1Context& context) {
    context.state[0] = 0x67452301u;
    context.state[1] = 0xEFCDAB89u;
    context.state[2] = 0x98BADCFEu;
    context.state[3] = 0x10325476u;
    context.state[4] = 0xC3D2E1F0u;
    context.countLow = 0;
    context.countHigh = 0;
}

void Sha1Update(Sha1Context& context, uint8_t* data, uint32_t length, bool handsOff) {
    uint32_t j = (context.countLow >> 3) & 63;
    uint32_t before = context.countLow;
    context.countLow += length << 3;
    if (context.countLow < before) context.countHigh++;
    context.countHigh += length >> 29;
    uint32_t i = 0;
    if (j + length > 63) {
        i = 64 - j;
        std::memcpy(context.buffer + j, data, i);
        Sha1Transform(context.state, context.buffer, handsOff);
        // Whole blocks of the caller's data go through the transform where they lie.
        for (; i + 63 < length; i += 64) Sha1Transform(context.state, data + i, handsOff);
        j = 0;
    }
    if (length > i) std::memcpy(context.buffer + j, data + i, length - i);
}

void Sha1Final(Sha1Context& context, uint32_t digest[5], bool handsOff) {
    uint8_t count[8];
    for (int k = 0; k < 4; ++k) {
        count[k] = uint8_t(context.countHigh >> (24 - 8 * k));
        count[4 + k] = uint8_t(context.countLow >> (24 - 8 * k));
    }
    uint8_t pad = 0x80;
    Sha1Update(context, &pad, 1, handsOff);
    while ((context.countLow & 0x1F8) != 0x1C0) {
        pad = 0;
        Sha1Update(context, &pad, 1, handsOff);
    }
    Sha1Update(context, count, 8, handsOff);
    for (int k = 0; k < 5; ++k) digest[k] = context.state[k];
    SecureWipe(&context, sizeof context);
    SecureWipe(count, sizeof count);
}

}  // namespace zem
