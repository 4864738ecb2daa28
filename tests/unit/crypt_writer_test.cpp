// The writer's side of encryption: salts from the system generator, and data encrypted
// under a password reads back through the reader's derivation for both format versions.
#include <gtest/gtest.h>

#include <random>

#include "crypt/key_derivation.h"
#include "crypt_reference.h"
#include "pack/cbc_encryptor.h"
#include "pack/encryption_salt.h"

namespace zem::test {
namespace {

// Two salts drawn one after the other must differ, and the first must not equal a buffer of zero
// bytes, so a generator that hands back the same or an unfilled buffer fails here.
TEST(CryptWriter, SaltsComeFreshFromTheSystem) {
    uint8_t first[kSaltBytes], second[kSaltBytes];
    ASSERT_TRUE(pack::NewEncryptionSalt(first));
    ASSERT_TRUE(pack::NewEncryptionSalt(second));
    EXPECT_NE(CryptBytes(first, first + kSaltBytes), CryptBytes(second, second + kSaltBytes));
    EXPECT_NE(CryptBytes(first, first + kSaltBytes), CryptBytes(kSaltBytes, 0));
}

TEST(CryptWriter, PasswordEncryptedDataDecryptsWithTheReadersKey) {
    // The key cache is wiped before and after, so a key derived in another test cannot answer a
    // derivation here and this test's keys are not left for later tests.
    WipeKeyCache();
    // A fixed seed keeps the plaintext the same on every run, so a failure repeats.
    std::mt19937 random(36);
    CryptBytes plain(160);
    for (uint8_t& b : plain) b = uint8_t(random());
    uint8_t salt[kSaltBytes];
    ASSERT_TRUE(pack::NewEncryptionSalt(salt));
    // 30 characters: a block over 64 bytes, where the two versions derive different keys.
    const char* password = "thirty-characters-of-password!";
    for (uint32_t version : {29u, 36u}) {
        CryptBytes data = plain;
        pack::CbcEncryptor encryptor;
        ASSERT_TRUE(encryptor.InitFromPassword(password, salt, version));
        ASSERT_EQ(encryptor.EncryptBlocks(data.data(), data.size()), data.size());
        CipherContext context;
        // The reader gets its format choice as a flag, true for version 36 and false for 29,
        // matching what the encryptor was given.
        ASSERT_EQ(SetKeyFromPassword(context, password, salt, version >= 36, false),
                  KeySetup::kReady);
        ASSERT_EQ(DecryptBlocks(context, data.data(), int32_t(data.size())), int32_t(data.size()));
        EXPECT_EQ(data, plain) << "version " << version;

        // The flag flipped must give a different 16-byte key, which shows that this password
        // length really separates the versions.
        CipherContext otherVersion;
        ASSERT_EQ(SetKeyFromPassword(otherVersion, password, salt, version < 36, false),
                  KeySetup::kReady);
        EXPECT_NE(CryptBytes(otherVersion.derivedKey, otherVersion.derivedKey + 16),
                  CryptBytes(context.derivedKey, context.derivedKey + 16));
    }
    WipeKeyCache();
}

// An empty or null password and a version below 29 each make InitFromPassword return false.
TEST(CryptWriter, RefusesEmptyPasswordsAndOldVersions) {
    uint8_t salt[kSaltBytes] = {};
    pack::CbcEncryptor encryptor;
    EXPECT_FALSE(encryptor.InitFromPassword("", salt, 29));
    EXPECT_FALSE(encryptor.InitFromPassword(nullptr, salt, 36));
    EXPECT_FALSE(encryptor.InitFromPassword("pass1", salt, 20));
}

}  // namespace
}  // namespace zem::test
