// Decryption in the data channel: reads are decrypted in whole blocks (a short read still
// decrypts up to the next multiple of 16, never past the caller's count), an entry without
// encryption after an encrypted one is passed as it is, and encryptions older than AES
// derive nothing and are reported as unsupported.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "archive/archive.h"
#include "archive/data_channel.h"
#include "archive_test_support.h"
#include "crypt/key_derivation.h"
#include "pack/cbc_encryptor.h"

namespace zem::test {
namespace {

const uint8_t kSalt[kSaltBytes] = {9, 8, 7, 6, 5, 4, 3, 2};

class CryptChannel : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        WipeKeyCache();
        for (size_t i = 0; i < 64; ++i) plain.push_back(uint8_t(i * 29 + 3));
        cipher = plain;
        pack::CbcEncryptor encryptor;
        ASSERT_TRUE(encryptor.InitFromPassword("pass1", kSalt, 29));
        ASSERT_EQ(encryptor.EncryptBlocks(cipher.data(), cipher.size()), cipher.size());
    }
    void TearDown() override {
        WipeKeyCache();
        ArchiveTest::TearDown();
    }
    // Opens an archive whose one entry holds bytes and positions the channel on its data.
    void OpenEntry(const Bytes& bytes) {
        file = std::make_unique<TempFile>(ArchiveOf({StoredFile("e.bin", bytes), EndBlock()}));
        Open(archive, *file);
        ASSERT_TRUE(archive.IsArchive(false));
        ASSERT_GT(archive.ReadHeader(), 0u);
        channel.SetFiles(&archive, nullptr);
        channel.packedLeft = int64_t(bytes.size());
    }

    Bytes plain;
    Bytes cipher;
    std::unique_ptr<TempFile> file;
    Archive archive;
    DataChannel channel;
};

TEST_F(CryptChannel, ReadsDecryptInPiecesWithTheChainCarriedOver) {
    OpenEntry(cipher);
    ASSERT_TRUE(channel.SetDecryption(29, "pass1", false, kSalt));
    EXPECT_EQ(channel.decryptMethod, 29u);
    Bytes got;
    uint8_t buffer[16];
    for (int32_t n; (n = channel.ReadPacked(buffer, 16)) > 0;)
        got.insert(got.end(), buffer, buffer + n);
    EXPECT_EQ(got, plain);
}

TEST_F(CryptChannel, ShortReadDecryptsUpToTheNextWholeBlock) {
    // 20 bytes arrive; the 12 after them in the buffer are decrypted as the rest of the
    // second block.
    OpenEntry(Bytes(cipher.begin(), cipher.begin() + 20));
    ASSERT_TRUE(channel.SetDecryption(29, "pass1", false, kSalt));
    uint8_t buffer[48];
    std::memcpy(buffer, cipher.data(), 48);
    std::memset(buffer, 0xEE, 20);  // overwritten by the read
    EXPECT_EQ(channel.ReadPacked(buffer, 48), 20);
    EXPECT_EQ(Bytes(buffer, buffer + 32), Bytes(plain.begin(), plain.begin() + 32));
    EXPECT_EQ(Bytes(buffer + 32, buffer + 48), Bytes(cipher.begin() + 32, cipher.begin() + 48))
        << "the third block was not part of the read";
}

TEST_F(CryptChannel, CountThatIsNoWholeBlockNeverDecryptsPastIt) {
    OpenEntry(cipher);
    ASSERT_TRUE(channel.SetDecryption(29, "pass1", false, kSalt));
    // Exactly 20 bytes of room: a write past them is caught by the address checks.
    auto buffer = std::make_unique<uint8_t[]>(20);
    EXPECT_EQ(channel.ReadPacked(buffer.get(), 20), 20);
    EXPECT_EQ(Bytes(buffer.get(), buffer.get() + 16), Bytes(plain.begin(), plain.begin() + 16));
    EXPECT_EQ(Bytes(buffer.get() + 16, buffer.get() + 20),
              Bytes(cipher.begin() + 16, cipher.begin() + 20));
}

TEST_F(CryptChannel, PlainEntryAfterAnEncryptedOneIsNotDecrypted) {
    OpenEntry(cipher);
    ASSERT_TRUE(channel.SetDecryption(36, "pass1", true, kSalt));
    ASSERT_TRUE(channel.SetDecryption(0, "pass1", true, nullptr));
    EXPECT_EQ(channel.decryptMethod, 0u);
    uint8_t buffer[64];
    EXPECT_EQ(channel.ReadPacked(buffer, 64), 64);
    EXPECT_EQ(Bytes(buffer, buffer + 64), cipher);
}

TEST_F(CryptChannel, EmptyPasswordTurnsDecryptionOff) {
    OpenEntry(cipher);
    ASSERT_TRUE(channel.SetDecryption(29, "", false, kSalt));
    EXPECT_EQ(channel.decryptMethod, 0u);
    uint8_t buffer[64];
    EXPECT_EQ(channel.ReadPacked(buffer, 64), 64);
    EXPECT_EQ(Bytes(buffer, buffer + 64), cipher);
}

TEST_F(CryptChannel, EncryptionOlderThanAesDerivesNothingAndIsUnsupported) {
    uint32_t count = KeyDerivationCount();
    for (uint32_t version : {15u, 20u, 26u}) {
        EXPECT_FALSE(channel.SetDecryption(version, "pass1", false, kSalt)) << version;
    }
    EXPECT_EQ(KeyDerivationCount(), count);
    EXPECT_TRUE(channel.SetDecryption(29, "pass2", false, kSalt));
    EXPECT_EQ(KeyDerivationCount(), count + 1);
}

}  // namespace
}  // namespace zem::test
