// SHA-1: the published FIPS 180-1 digests in one piece and in pieces around the block
// size, with and without hands-off, and what the in-place transform leaves in the caller's
// data (exactly the stretches handed to it, holding their last 16 schedule words).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypt/sha1.h"
#include "crypt_reference.h"

namespace zem::test {
namespace {

std::vector<uint32_t> DigestOf(const std::string& text, size_t piece, bool handsOff) {
    CryptBytes data(text.begin(), text.end());
    Sha1Context context;
    Sha1Init(context);
    for (size_t at = 0; at < data.size(); at += piece) {
        size_t n = data.size() - at < piece ? data.size() - at : piece;
        Sha1Update(context, data.data() + at, uint32_t(n), handsOff);
    }
    uint32_t digest[5];
    Sha1Final(context, digest, handsOff);
    return std::vector<uint32_t>(digest, digest + 5);
}

struct Sha1Vector {
    const char* name;
    std::string message;
    std::vector<uint32_t> digest;
};

TEST(CryptSha1, PublishedDigestsInAnyPiecesWithAndWithoutHandsOff) {
    const Sha1Vector vectors[] = {
        {"abc", "abc", {0xA9993E36, 0x4706816A, 0xBA3E2571, 0x7850C26C, 0x9CD0D89D}},
        {"two blocks",
         "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         {0x84983E44, 0x1C3BD26E, 0xBAAE4AA1, 0xF95129E5, 0xE54670F1}},
        {"million a",
         std::string(1000000, 'a'),
         {0x34AA973C, 0xD4C4DAA4, 0xF61EEB2B, 0xDBAD2731, 0x6534016F}},
        {"empty", "", {0xDA39A3EE, 0x5E6B4B0D, 0x3255BFEF, 0x95601890, 0xAFD80709}},
    };
    for (const Sha1Vector& v : vectors) {
        for (size_t piece : {size_t(1), size_t(3), size_t(63), size_t(64), size_t(65), size_t(1000),
                             size_t(1000000)}) {
            if (piece == 1 && v.message.size() > 100000) continue;  // slow, and no new case
            for (bool handsOff : {true, false}) {
                EXPECT_EQ(DigestOf(v.message, piece, handsOff), v.digest)
                    << v.name << " in pieces of " << piece << " handsOff " << handsOff;
            }
        }
    }
}

TEST(CryptSha1, FinalWipesTheContext) {
    Sha1Context context;
    Sha1Init(context);
    uint8_t data[100];
    for (int i = 0; i < 100; ++i) data[i] = uint8_t(i + 1);
    Sha1Update(context, data, 100, true);
    uint32_t digest[5];
    Sha1Final(context, digest, true);
    Sha1Context zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof zero), 0);
}

TEST(CryptSha1, TransformLeavesTheLastScheduleWordsOnlyWithoutHandsOff) {
    uint8_t block[64];
    for (int i = 0; i < 64; ++i) block[i] = uint8_t(i * 37 + 11);
    CryptBytes original(block, block + 64);
    uint32_t withCopy[5] = {1, 2, 3, 4, 5};
    uint32_t inPlace[5] = {1, 2, 3, 4, 5};

    Sha1Transform(withCopy, block, true);
    EXPECT_EQ(CryptBytes(block, block + 64), original) << "hands-off leaves the block alone";
    Sha1Transform(inPlace, block, false);
    EXPECT_EQ(CryptBytes(block, block + 64), ReferenceLeftover(original.data()));
    EXPECT_EQ(std::vector<uint32_t>(inPlace, inPlace + 5),
              std::vector<uint32_t>(withCopy, withCopy + 5))
        << "the result of the transform is the same either way";
}

// An update with `fill` bytes pending hands stretches at 64 - fill, 128 - fill, ... of its
// data to the transform in place while a whole 64 bytes remain there.
TEST(CryptSha1, UpdateRewritesExactlyTheStretchesTransformedWhereTheyLie) {
    struct Case {
        uint32_t fill;
        uint32_t length;
        std::vector<uint32_t> rewritten;  // offsets of rewritten stretches
    } cases[] = {
        {0, 64, {}},          // the only block goes through the buffer
        {0, 127, {}},         // the second block is not whole
        {0, 128, {64}},       //
        {0, 200, {64, 128}},  //
        {10, 117, {}},        // 54 + 64 = 118 > 117
        {10, 118, {54}},      //
        {62, 66, {2}},        // a 29-character password with salt, two bytes pending
        {63, 65, {1}},        //
        {63, 64, {}},         // at most 64 bytes are never rewritten
        {5, 3, {}},           // stays in the buffer
    };
    for (const Case& c : cases) {
        CryptBytes prefix(c.fill, 0x5A);
        CryptBytes data(c.length);
        for (uint32_t i = 0; i < c.length; ++i) data[i] = uint8_t(i * 7 + c.fill);
        CryptBytes expected = data;
        for (uint32_t at : c.rewritten) {
            CryptBytes leftover = ReferenceLeftover(data.data() + at);
            std::copy(leftover.begin(), leftover.end(), expected.begin() + at);
        }
        Sha1Context inPlace, copied;
        Sha1Init(inPlace);
        Sha1Init(copied);
        CryptBytes prefixCopy = prefix;
        Sha1Update(inPlace, prefix.data(), c.fill, false);
        Sha1Update(copied, prefixCopy.data(), c.fill, true);
        const CryptBytes original = data;
        CryptBytes untouched = data;
        Sha1Update(inPlace, data.data(), c.length, false);
        Sha1Update(copied, untouched.data(), c.length, true);
        EXPECT_EQ(data, expected) << "fill " << c.fill << " length " << c.length;
        EXPECT_EQ(untouched, original) << "hands-off leaves the data alone";

        uint32_t a[5], b[5];
        Sha1Final(inPlace, a, false);
        Sha1Final(copied, b, true);
        EXPECT_EQ(std::vector<uint32_t>(a, a + 5), std::vector<uint32_t>(b, b + 5))
            << "one update hashes the bytes as they were given";
    }
}

}  // namespace
}  // namespace zem::test
