// Key derivation: the result against a textbook SHA-1 over the same byte stream, the
// in-place rewriting of long password blocks without hands-off (28/29 characters with a
// salt, 32/33 without), the four-slot cache and its keys, empty passwords, old versions and
// passwords beyond 127 UTF-16 units.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypt/key_derivation.h"
#include "crypt_reference.h"

namespace zem::test {
namespace {

// The eight-byte salt that all salted derivations here use.
const CryptBytes kSalt = FromHex("0123456789abcdef");

struct Derived {
    CryptBytes key;
    CryptBytes iv;
    bool operator==(const Derived& other) const { return key == other.key && iv == other.iv; }
};

// Derives through SetKeyFromPassword into a fresh context with the old-version flag off, expects
// kReady, and copies out the derived key and IV; a call counts as a derivation unless the cache
// answers it.
Derived Derive(const std::string& password, const CryptBytes* salt, bool handsOff) {
    CipherContext context;
    EXPECT_EQ(SetKeyFromPassword(context, password.c_str(), salt ? salt->data() : nullptr, handsOff,
                                 false),
              KeySetup::kReady);
    return {CryptBytes(context.derivedKey, context.derivedKey + 16),
            CryptBytes(context.derivedIv, context.derivedIv + 16)};
}

Derived FromReference(const ReferenceKey& r) {
    return {r.key, r.iv};
}

// Repeats 'a'..'z', e.g. Letters(28) is the alphabet followed by "ab". Being ASCII, it gives the
// same UTF-16LE block that AsciiPasswordBlock builds.
std::string Letters(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += char('a' + i % 26);
    return s;
}

// Wiping before and after each test keeps cache hits and count deltas local to that test.
class CryptKey : public ::testing::Test {
protected:
    void SetUp() override { WipeKeyCache(); }
    void TearDown() override { WipeKeyCache(); }
};

// Hands-off derivation must leave the caller's block untouched and equal the reference model with
// no rewriting. The last check shows that "pass1" becomes exactly that UTF-16LE block plus the
// salt.
TEST_F(CryptKey, HandsOffEqualsPlainSha1OverTheStreamAndKeepsTheBlock) {
    CryptBytes block = AsciiPasswordBlock("pass1", kSalt);
    CryptBytes original = block;
    uint8_t key[16], iv[16];
    DeriveKeyFromBlock(block.data(), uint32_t(block.size()), true, key, iv);
    Derived direct{CryptBytes(key, key + 16), CryptBytes(iv, iv + 16)};
    EXPECT_EQ(block, original);
    EXPECT_EQ(direct, FromReference(ReferenceDerivation(original, false)));
    EXPECT_EQ(Derive("pass1", &kSalt, true), direct) << "narrow password to UTF-16 block";
}

// The cases sit on the 64-byte edge: 28 characters plus salt are 56 + 8 = 64 bytes and 29 are 66;
// without salt, 32 characters are 64 bytes and 33 are 66. In the reference, a rewritten 64-byte
// stretch must lie wholly inside the block after the pending fill, which needs a block over 64
// bytes.
TEST_F(CryptKey, WithoutHandsOffOnlyBlocksOverSixtyFourBytesChangeTheKey) {
    struct Case {
        size_t characters;
        bool salted;
        bool rewritten;  // the password block is longer than 64 bytes
    } cases[] = {{28, true, false}, {29, true, true}, {32, false, false}, {33, false, true}};
    for (const Case& c : cases) {
        std::string password = Letters(c.characters);
        const CryptBytes* salt = c.salted ? &kSalt : nullptr;
        Derived handsOff = Derive(password, salt, true);
        Derived inPlace = Derive(password, salt, false);
        if (!c.rewritten) {
            EXPECT_EQ(inPlace, handsOff) << c.characters << " characters";
            continue;
        }
        // Over 64 bytes the in-place path must change the key and match the reference model with
        // rewriting on.
        EXPECT_NE(inPlace.key, handsOff.key) << c.characters << " characters";
        CryptBytes block = AsciiPasswordBlock(password, c.salted ? kSalt : CryptBytes());
        EXPECT_EQ(inPlace, FromReference(ReferenceDerivation(block, true)))
            << c.characters << " characters";
    }
}

// The password bytes (so case counts), the presence of a salt and the hands-off flag each key a
// separate cache slot. The first four calls therefore derive and the repeats all hit.
TEST_F(CryptKey, CacheKeysOnPasswordBytesSaltAndHandsOff) {
    const CryptBytes zeroSalt(8, 0);
    uint32_t start = KeyDerivationCount();
    Derived handsOff = Derive("pass1", &kSalt, true);
    Derived inPlace = Derive("pass1", &kSalt, false);
    Derived upper = Derive("Pass1", &kSalt, true);
    Derived unsalted = Derive("pass1", nullptr, true);
    EXPECT_EQ(KeyDerivationCount() - start, 4u) << "four distinct derivations";
    EXPECT_NE(upper.key, handsOff.key);
    EXPECT_NE(unsalted.key, handsOff.key);
    // Short passwords derive alike either way; the cache still keeps both.
    EXPECT_EQ(inPlace, handsOff);

    EXPECT_EQ(Derive("pass1", &kSalt, true), handsOff);
    EXPECT_EQ(Derive("pass1", &kSalt, false), inPlace);
    EXPECT_EQ(Derive("Pass1", &kSalt, true), upper);
    EXPECT_EQ(Derive("pass1", nullptr, true), unsalted);
    EXPECT_EQ(KeyDerivationCount() - start, 4u) << "all four from the cache";

    // A salt of all zero bytes is still a salt: it takes a new derivation and gives a key
    // different from the unsalted one.
    Derived zeroSalted = Derive("pass1", &zeroSalt, true);
    EXPECT_EQ(KeyDerivationCount() - start, 5u) << "eight zero bytes are a salt";
    EXPECT_NE(zeroSalted.key, unsalted.key);
}

// After a1..e5, the four-slot cache holds b2..e5, so the loop only hits. Re-deriving a1 then
// evicts b2 even though b2 was used after e5: hits do not refresh a slot's age.
TEST_F(CryptKey, FifthDerivationReplacesTheOldestSlot) {
    const char* passwords[] = {"a1", "b2", "c3", "d4", "e5"};
    Derived first = Derive(passwords[0], &kSalt, true);
    for (int i = 1; i < 5; ++i) Derive(passwords[i], &kSalt, true);
    uint32_t count = KeyDerivationCount();
    for (int i : {4, 1, 2, 3}) Derive(passwords[i], &kSalt, true);
    EXPECT_EQ(KeyDerivationCount(), count) << "the four latest are cached";
    EXPECT_EQ(Derive(passwords[0], &kSalt, true), first);
    EXPECT_EQ(KeyDerivationCount(), count + 1) << "the first was replaced by the fifth";
    // That derivation took the slot of the second password; the others stay.
    Derive(passwords[3], &kSalt, true);
    Derive(passwords[4], &kSalt, true);
    EXPECT_EQ(KeyDerivationCount(), count + 1);
    Derive(passwords[1], &kSalt, true);
    EXPECT_EQ(KeyDerivationCount(), count + 2);
}

// A cache hit must leave the context as a derivation would: chain set to the derived IV, and the
// same round keys and derived key.
TEST_F(CryptKey, CacheHitSetsUpTheCipherLikeADerivation) {
    CipherContext fresh, cached;
    ASSERT_EQ(SetKeyFromPassword(fresh, "pass1", kSalt.data(), true, false), KeySetup::kReady);
    uint32_t count = KeyDerivationCount();
    ASSERT_EQ(SetKeyFromPassword(cached, "pass1", kSalt.data(), true, false), KeySetup::kReady);
    EXPECT_EQ(KeyDerivationCount(), count);
    EXPECT_EQ(CryptBytes(cached.chain, cached.chain + 16),
              CryptBytes(fresh.derivedIv, fresh.derivedIv + 16));
    EXPECT_EQ(0, std::memcmp(cached.roundKeys, fresh.roundKeys, sizeof fresh.roundKeys));
    EXPECT_EQ(0, std::memcmp(cached.derivedKey, fresh.derivedKey, 16));
}

TEST_F(CryptKey, WipedCacheDerivesAgain) {
    Derived before = Derive("pass1", &kSalt, true);
    uint32_t count = KeyDerivationCount();
    WipeKeyCache();
    EXPECT_EQ(Derive("pass1", &kSalt, true), before);
    EXPECT_EQ(KeyDerivationCount(), count + 1);
}

// The context is preloaded with a known key and IV so that any write by a failing call would show.
TEST_F(CryptKey, EmptyPasswordAndOldVersionLeaveTheContextAlone) {
    const CryptBytes key = FromHex("000102030405060708090a0b0c0d0e0f");
    const CryptBytes iv = FromHex("f0e0d0c0b0a090807060504030201000");
    CipherContext context;
    std::memcpy(context.derivedKey, key.data(), 16);
    std::memcpy(context.derivedIv, iv.data(), 16);
    AesInit(context, key.data(), iv.data());
    uint32_t roundKeys[kAesRoundKeyWords];
    std::memcpy(roundKeys, context.roundKeys, sizeof roundKeys);
    uint32_t count = KeyDerivationCount();

    struct Case {
        const char* password;
        bool oldVersion;
        KeySetup expected;
    } cases[] = {{"", false, KeySetup::kNoPassword},
                 {nullptr, false, KeySetup::kNoPassword},
                 {"", true, KeySetup::kNoPassword},
                 {"pass1", true, KeySetup::kUnsupportedVersion}};
    // Each failing case must return its status and leave the key, IV, chain and round keys
    // untouched. An empty password with an old version still gives kNoPassword, so the password is
    // checked before the version.
    for (const Case& c : cases) {
        EXPECT_EQ(SetKeyFromPassword(context, c.password, kSalt.data(), true, c.oldVersion),
                  c.expected);
        EXPECT_EQ(CryptBytes(context.derivedKey, context.derivedKey + 16), key);
        EXPECT_EQ(CryptBytes(context.derivedIv, context.derivedIv + 16), iv);
        EXPECT_EQ(CryptBytes(context.chain, context.chain + 16), iv);
        EXPECT_EQ(0, std::memcmp(roundKeys, context.roundKeys, sizeof roundKeys));
    }
    // No failing case counts a derivation.
    EXPECT_EQ(KeyDerivationCount(), count);
    // Versions 29 and 36 are accepted and 20 and 28 are not, matching the boundaries the channel
    // and extract tests use.
    EXPECT_FALSE(IsSupportedCryptVersion(20));
    EXPECT_FALSE(IsSupportedCryptVersion(28));
    EXPECT_TRUE(IsSupportedCryptVersion(29));
    EXPECT_TRUE(IsSupportedCryptVersion(36));
}

// The password room holds 127 UTF-16 units: a longer password derives the key of its
// first 127 units, and, being too long for a cache slot, is derived every time.
TEST_F(CryptKey, PasswordsBeyond127UnitsAreCutThere) {
    // The 127-letter result is checked against a direct derivation of its block.
    Derived cut = Derive(Letters(127), &kSalt, true);
    CryptBytes block = AsciiPasswordBlock(Letters(127), kSalt);
    uint8_t key[16], iv[16];
    DeriveKeyFromBlock(block.data(), uint32_t(block.size()), true, key, iv);
    EXPECT_EQ(cut, (Derived{CryptBytes(key, key + 16), CryptBytes(iv, iv + 16)}));
    uint32_t count = KeyDerivationCount();
    // 128 and 400 letters give the 127-letter key. The count rises by three even though 128
    // repeats, so none of these calls is served from the cache.
    EXPECT_EQ(Derive(Letters(128), &kSalt, true), cut);
    EXPECT_EQ(Derive(Letters(400), &kSalt, true), cut);
    EXPECT_EQ(Derive(Letters(128), &kSalt, true), cut);
    EXPECT_EQ(KeyDerivationCount(), count + 3) << "passwords over 127 bytes are not cached";
}

#ifndef _WIN32
// The host's narrow text is UTF-8; bytes that are no UTF-8 count one unit each.
TEST_F(CryptKey, HostPasswordsAreUtf8AndMalformedBytesCountAsUnits) {
    // Each case pairs a narrow host password with its expected UTF-16LE bytes: a multi-byte
    // sequence becomes one unit, a four-byte one becomes two units, and each malformed byte
    // becomes one unit of its own value.
    struct Case {
        const char* password;
        CryptBytes block;
    } cases[] = {
        {"\xc3\xa9t\xc3\xa9", FromHex("e9007400e900")},
        {"\xf0\x9f\x94\x91", FromHex("3dd811dd")},  // a surrogate pair
        {"\xff\xfe", FromHex("ff00fe00")},
    };
    for (const Case& c : cases) {
        // The expected block gets the salt appended and is derived directly, so only the text
        // conversion can differ.
        CryptBytes block = c.block;
        block.insert(block.end(), kSalt.begin(), kSalt.end());
        uint8_t key[16], iv[16];
        DeriveKeyFromBlock(block.data(), uint32_t(block.size()), true, key, iv);
        EXPECT_EQ(Derive(c.password, &kSalt, true),
                  (Derived{CryptBytes(key, key + 16), CryptBytes(iv, iv + 16)}))
            << c.password;
    }
}
#endif

}  // namespace
}  // namespace zem::test
