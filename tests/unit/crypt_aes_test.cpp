// AES-128 in CBC mode, both directions against the same published vectors (FIPS-197 C.1 as
// one block under a zero IV, SP 800-38A F.2.1/F.2.2): whole, in pieces of any multiple of
// 16 bytes, partial trailing blocks, empty and negative lengths, re-keying.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "crypt/cipher_context.h"
#include "crypt_reference.h"
#include "pack/cbc_encryptor.h"

namespace zem::test {
namespace {

// One published case: the key, the IV and a matching plaintext/ciphertext pair, so the same pair
// checks decryption and encryption alike.
struct CbcVector {
    const char* name;
    CryptBytes key, iv, plaintext, ciphertext;
};

// Builds fresh copies on each call, and the tests pick by index: entry 0 is a single block under
// an all-zero IV and entry 1 is the four-block, 64-byte stream.
std::vector<CbcVector> Vectors() {
    return {
        {"FIPS-197 C.1", FromHex("000102030405060708090a0b0c0d0e0f"), CryptBytes(16, 0),
         FromHex("00112233445566778899aabbccddeeff"), FromHex("69c4e0d86a7b0430d8cdb78070b4c55a")},
        {"SP 800-38A CBC-AES128", FromHex("2b7e151628aed2a6abf7158809cf4f3c"),
         FromHex("000102030405060708090a0b0c0d0e0f"),
         FromHex("6bc1bee22e409f96e93d7e117393172a"
                 "ae2d8a571e03ac9c9eb76fac45af8e51"
                 "30c81c46a35ce411e5fbc1191a0a52ef"
                 "f69f2445df4f9b17ad2b417be66c3710"),
         FromHex("7649abac8119b246cee98e9b12e9197d"
                 "5086cb9b507219ee95db113a917678b2"
                 "73bed6b8e3c1743b7116e69e22229516"
                 "3ff1caa1681fac09120eca307586e1a7")},
    };
}

// Splits of a 64-byte stream into calls; each part a multiple of 16.
const std::vector<std::vector<int32_t>> kSplits = {
    {64}, {16, 16, 16, 16}, {16, 48}, {48, 16}, {32, 32}};

// Decrypts a copy of the ciphertext in place through a single CipherContext, so the CBC chain
// carries from one call to the next; each call must report exactly its own length as done.
CryptBytes DecryptInParts(const CbcVector& v, const std::vector<int32_t>& parts) {
    CipherContext context;
    AesInit(context, v.key.data(), v.iv.data());
    CryptBytes data = v.ciphertext;
    int32_t at = 0;
    for (int32_t n : parts) {
        // A part that would run past the buffer stops the loop rather than reading out of bounds;
        // the check after the loop then fails the test.
        if (at + n > int32_t(data.size())) break;
        EXPECT_EQ(DecryptBlocks(context, data.data() + at, n), n);
        at += n;
    }
    // The parts must cover the whole ciphertext, so a split that is too long or too short shows up
    // here and not as a silent partial result.
    EXPECT_EQ(at, int32_t(data.size())) << v.name;
    return data;
}

// Mirrors DecryptInParts through pack::CbcEncryptor, which counts lengths in size_t where
// DecryptBlocks takes int32_t.
CryptBytes EncryptInParts(const CbcVector& v, const std::vector<int32_t>& parts) {
    pack::CbcEncryptor encryptor;
    encryptor.Init(v.key.data(), v.iv.data());
    CryptBytes data = v.plaintext;
    size_t at = 0;
    for (int32_t n : parts) {
        if (at + size_t(n) > data.size()) break;
        EXPECT_EQ(encryptor.EncryptBlocks(data.data() + at, size_t(n)), size_t(n));
        at += size_t(n);
    }
    EXPECT_EQ(at, data.size()) << v.name;
    return data;
}

// Each vector is checked whole in both directions; the 64-byte one is then also cut by every split
// in kSplits, e.g. {16, 48} is one block and then three, with the chain carried over.
TEST(CryptAes, PublishedVectorsBothWaysInAnyPieces) {
    for (const CbcVector& v : Vectors()) {
        EXPECT_EQ(DecryptInParts(v, {int32_t(v.ciphertext.size())}), v.plaintext) << v.name;
        EXPECT_EQ(EncryptInParts(v, {int32_t(v.plaintext.size())}), v.ciphertext) << v.name;
        // The 16-byte vector is skipped because every split sums to 64 and would overrun it.
        if (v.plaintext.size() != 64) continue;
        for (const auto& parts : kSplits) {
            EXPECT_EQ(DecryptInParts(v, parts), v.plaintext) << v.name << " " << parts.size();
            EXPECT_EQ(EncryptInParts(v, parts), v.ciphertext) << v.name << " " << parts.size();
        }
    }
}

// 40 bytes are two whole blocks plus 8: only 32 are reported and processed, and the 8 trailing
// bytes are left as they are.
TEST(CryptAes, PartialTrailingBlockIsLeftAndTheStreamGoesOn) {
    const CbcVector v = Vectors()[1];
    CipherContext context;
    AesInit(context, v.key.data(), v.iv.data());
    CryptBytes data = v.ciphertext;
    EXPECT_EQ(DecryptBlocks(context, data.data(), 40), 32);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 32, v.plaintext.begin()));
    EXPECT_TRUE(std::equal(data.begin() + 32, data.begin() + 40, v.ciphertext.begin() + 32))
        << "the last 8 bytes are not touched";
    // This only yields the plaintext if the chain still holds the second block's ciphertext, that
    // is, if the 8 leftover bytes did not advance it.
    EXPECT_EQ(DecryptBlocks(context, data.data() + 32, 32), 32);
    EXPECT_EQ(data, v.plaintext) << "the chain went on from the last whole block";

    pack::CbcEncryptor encryptor;
    encryptor.Init(v.key.data(), v.iv.data());
    data = v.plaintext;
    // The encryptor follows the same rule and returns 32u for a 40-byte request.
    EXPECT_EQ(encryptor.EncryptBlocks(data.data(), 40), 32u);
    EXPECT_TRUE(std::equal(data.begin() + 32, data.begin() + 40, v.plaintext.begin() + 32));
    EXPECT_EQ(encryptor.EncryptBlocks(data.data() + 32, 32), 32u);
    EXPECT_EQ(data, v.ciphertext);
}

// Lengths of zero, below zero, below one block, and a null pointer each return 0 and must change
// neither the data nor the chain.
TEST(CryptAes, EmptyNegativeAndNullLengthsChangeNothing) {
    const CbcVector v = Vectors()[1];
    CipherContext context;
    AesInit(context, v.key.data(), v.iv.data());
    CryptBytes data = v.ciphertext;
    EXPECT_EQ(DecryptBlocks(context, data.data(), 0), 0);
    EXPECT_EQ(DecryptBlocks(context, data.data(), -16), 0);
    EXPECT_EQ(DecryptBlocks(context, nullptr, 64), 0);
    EXPECT_EQ(DecryptBlocks(context, data.data(), 15), 0);
    EXPECT_EQ(data, v.ciphertext);
    // After AesInit the chain holds the IV; it is still the IV here, so none of the rejected calls
    // touched it.
    EXPECT_EQ(CryptBytes(context.chain, context.chain + 16), v.iv) << "the chain is unchanged";
    // A full decryption afterwards must still give the plaintext, which proves the context was not
    // advanced.
    EXPECT_EQ(DecryptBlocks(context, data.data(), 64), 64);
    EXPECT_EQ(data, v.plaintext);
}

// Decrypting one block under vector 0 moves the chain away from its IV first. Each re-init with
// vector 1 must then decrypt the whole stream, so AesInit must replace both the round keys and the
// chain; the second pass re-inits after a stream that has already finished.
TEST(CryptAes, InitAgainRestartsTheChainAndReplacesTheKey) {
    const std::vector<CbcVector> vectors = Vectors();
    CipherContext context;
    AesInit(context, vectors[0].key.data(), vectors[0].iv.data());
    CryptBytes first = vectors[0].ciphertext;
    ASSERT_EQ(DecryptBlocks(context, first.data(), 16), 16);
    for (int pass = 0; pass < 2; ++pass) {
        AesInit(context, vectors[1].key.data(), vectors[1].iv.data());
        CryptBytes data = vectors[1].ciphertext;
        ASSERT_EQ(DecryptBlocks(context, data.data(), 64), 64);
        EXPECT_EQ(data, vectors[1].plaintext) << "pass " << pass;
    }
}

TEST(CryptAes, RandomKeysAndLengthsRoundTrip) {
    std::mt19937 random(29);
    // Lengths are 16 * (random() % 40), so 0 to 624 bytes, always whole blocks.
    for (int round = 0; round < 200; ++round) {
        uint8_t key[16], iv[16];
        for (uint8_t& b : key) b = uint8_t(random());
        for (uint8_t& b : iv) b = uint8_t(random());
        CryptBytes plain(16 * (random() % 40));
        for (uint8_t& b : plain) b = uint8_t(random());
        CryptBytes data = plain;
        pack::CbcEncryptor encryptor;
        encryptor.Init(key, iv);
        ASSERT_EQ(encryptor.EncryptBlocks(data.data(), data.size()), data.size());
        // An empty buffer stays equal after encryption, so only non-empty ones must differ.
        if (!plain.empty()) {
            EXPECT_NE(data, plain);
        }
        CipherContext context;
        AesInit(context, key, iv);
        // Decryption uses a separate CipherContext with the same key and IV, so the round trip
        // checks the encryptor against the decryptor.
        ASSERT_EQ(DecryptBlocks(context, data.data(), int32_t(data.size())), int32_t(data.size()));
        ASSERT_EQ(data, plain) << "round " << round;
    }
}

}  // namespace
}  // namespace zem::test
