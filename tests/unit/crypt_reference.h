// Plain, slow reference models for the cryptography tests: a textbook SHA-1 with an
// 80-word schedule, the schedule words a block leaves behind, and the password-block
// derivation with and without the in-place rewriting of long password blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zem::test {

using CryptBytes = std::vector<uint8_t>;

inline CryptBytes FromHex(const std::string& hex) {
    CryptBytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline uint32_t RefRotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// All 80 schedule words of one 64-byte block.
inline void ReferenceSchedule(const uint8_t* block, uint32_t w[80]) {
    for (int t = 0; t < 16; ++t)
        w[t] = (uint32_t(block[4 * t]) << 24) | (uint32_t(block[4 * t + 1]) << 16) |
               (uint32_t(block[4 * t + 2]) << 8) | block[4 * t + 3];
    for (int t = 16; t < 80; ++t) w[t] = RefRotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
}

// What the in-place transform leaves in a block: W[64..79], each little-endian.
inline CryptBytes ReferenceLeftover(const uint8_t* block) {
    uint32_t w[80];
    ReferenceSchedule(block, w);
    CryptBytes out;
    for (int t = 64; t < 80; ++t)
        for (int b = 0; b < 4; ++b) out.push_back(uint8_t(w[t] >> (8 * b)));
    return out;
}

// Incremental textbook SHA-1; Digest() finishes a copy, so hashing can go on afterwards.
class ReferenceSha1 {
public:
    void Add(const uint8_t* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            pending[pendingCount++] = data[i];
            if (pendingCount == 64) {
                Compress(pending);
                pendingCount = 0;
            }
        }
        length += size;
    }
    // The five digest words.
    std::vector<uint32_t> Digest() const {
        ReferenceSha1 copy = *this;
        uint64_t bits = length * 8;
        uint8_t one = 0x80, zero = 0;
        copy.Add(&one, 1);
        while (copy.pendingCount != 56) copy.Add(&zero, 1);
        for (int b = 7; b >= 0; --b) {
            uint8_t byte = uint8_t(bits >> (8 * b));
            copy.Add(&byte, 1);
        }
        return std::vector<uint32_t>(copy.h, copy.h + 5);
    }

private:
    void Compress(const uint8_t* block) {
        uint32_t w[80];
        ReferenceSchedule(block, w);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int t = 0; t < 80; ++t) {
            uint32_t f, k;
            if (t < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999u;
            } else if (t < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1u;
            } else if (t < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDCu;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6u;
            }
            uint32_t temp = RefRotl(a, 5) + f + e + k + w[t];
            e = d;
            d = c;
            c = RefRotl(b, 30);
            b = a;
            a = temp;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }

    uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    uint8_t pending[64] = {};
    size_t pendingCount = 0;
    uint64_t length = 0;
};

struct ReferenceKey {
    CryptBytes key;
    CryptBytes iv;
};

// The derivation modelled byte stream by byte stream. With rewriting, every 64-byte stretch
// of the password block that an update hands to the transform where it lies (it starts
// 64 - fill bytes in, fill being the bytes pending from earlier input, and further ones
// follow every 64 bytes) is replaced by its leftover schedule words after being hashed.
inline ReferenceKey ReferenceDerivation(CryptBytes block, bool rewriteInPlace) {
    ReferenceSha1 sha;
    ReferenceKey result{CryptBytes(16), CryptBytes(16)};
    uint64_t total = 0;
    for (uint32_t i = 0; i < 0x40000; ++i) {
        size_t fill = size_t(total % 64);
        sha.Add(block.data(), block.size());
        total += block.size();
        if (rewriteInPlace && fill + block.size() > 63) {
            for (size_t at = 64 - fill; at + 63 < block.size(); at += 64) {
                CryptBytes leftover = ReferenceLeftover(block.data() + at);
                std::copy(leftover.begin(), leftover.end(), block.begin() + long(at));
            }
        }
        uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
        sha.Add(counter, 3);
        total += 3;
        if (i % 0x4000 == 0) result.iv[i / 0x4000] = uint8_t(sha.Digest()[4]);
    }
    std::vector<uint32_t> digest = sha.Digest();
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b) result.key[4 * w + b] = uint8_t(digest[w] >> (8 * b));
    return result;
}

// The UTF-16LE password block of an ASCII password, with the salt appended when given.
inline CryptBytes AsciiPasswordBlock(const std::string& password, const CryptBytes& salt) {
    CryptBytes block;
    for (char c : password) {
        block.push_back(uint8_t(c));
        block.push_back(0);
    }
    block.insert(block.end(), salt.begin(), salt.end());
    return block;
}

}  // namespace zem::test
