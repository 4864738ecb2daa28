// Encrypted entries end to end through an extraction run: stored data encrypted by the
// writer under versions 29 and 36, with and without salt, with a password long enough for
// version 29's in-place hashing; a wrong password; encryption older than AES; and a plain
// entry after encrypted ones.
#include <gtest/gtest.h>

#include "crypt/key_derivation.h"
#include "extract_test_support.h"
#include "pack/cbc_encryptor.h"

namespace zem::test {
namespace {

using namespace format;

// The eight-byte salt for every salted entry, which the writer also stores in the entry's spec.
const Bytes kSalt = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
// Its 39 characters make a 78-byte UTF-16 block, which is over 64 bytes with or without the salt.
const char kLongPassword[] = "a password of forty characters, for v29";

// A stored entry whose data is encrypted: padded to whole cipher blocks, the CRC over the
// plain data.
Bytes EncryptedStored(const std::string& name, const std::string& text, uint8_t version,
                      const char* password, bool salted) {
    // The spec is built from the unpadded plain data before the padding below is added.
    Bytes data = Data(text);
    EntrySpec e = StoredSpec(name, data);
    e.unpackVersion = version;
    e.flags |= kFileEncrypted;
    if (salted) {
        e.flags |= kFileSalt;
        e.salt = kSalt;
    }
    // Zero padding rounds up to whole 16-byte blocks, e.g. 20 bytes become (20 + 15) / 16 * 16 =
    // 32, and an empty text stays at 0.
    data.resize((data.size() + 15) / 16 * 16, 0);
    pack::CbcEncryptor encryptor;
    // An unsalted entry passes a null salt, so the writer derives its key without one, as the
    // reader must too.
    EXPECT_TRUE(encryptor.InitFromPassword(password, salted ? kSalt.data() : nullptr, version));
    encryptor.EncryptBlocks(data.data(), data.size());
    // The packed size is the padded length, so the reader sees only whole cipher blocks.
    e.packedLow = uint32_t(data.size());
    return WithData(e, data);
}

class CryptExtract : public ExtractTest {
protected:
    // Wiping the cache first keeps cache hits and derivation counts from carrying over between
    // tests.
    void SetUp() override {
        ExtractTest::SetUp();
        WipeKeyCache();
    }
};

TEST_F(CryptExtract, EncryptedEntriesOfBothVersionsComeBack) {
    // The archive mixes both versions, salted and unsalted keys, an unencrypted entry between
    // encrypted ones, and an empty encrypted entry.
    Bytes archive = ArchiveOf({
        EncryptedStored("v29.txt", "version 29 with salt", 29, kLongPassword, true),
        EncryptedStored("v36.txt", "version 36 with salt, over one block", 36, kLongPassword, true),
        EncryptedStored("nosalt.txt", "no salt", 29, kLongPassword, false),
        StoredFile("plain.txt", Data("not encrypted")),
        EncryptedStored("empty.txt", "", 36, kLongPassword, true),
    });
    frontEnd.typedPassword = kLongPassword;
    EXPECT_EQ(Extract(archive), kSuccess);
    EXPECT_EQ(Files(), (Listing{{"empty.txt", ""},
                                {"nosalt.txt", "no salt"},
                                {"plain.txt", "not encrypted"},
                                {"v29.txt", "version 29 with salt"},
                                {"v36.txt", "version 36 with salt, over one block"}}));
    // Only the first encrypted entry triggers a password question, and the answer is reused for
    // every later entry.
    EXPECT_EQ(frontEnd.passwordQuestions, std::vector<std::string>{"v29.txt"})
        << "asked once for the run";
}

// With the wrong password, both encrypted entries fail their CRC and are named in the message,
// while the plain entry still comes out and the run ends with kCrcError.
TEST_F(CryptExtract, WrongPasswordFailsEveryEntryAndLeavesNoFile) {
    Bytes archive = ArchiveOf({
        EncryptedStored("a.txt", "first secret", 29, "right", true),
        EncryptedStored("b.txt", "second secret", 36, "right", false),
        StoredFile("plain.txt", Data("open")),
    });
    frontEnd.typedPassword = "wrong";
    EXPECT_EQ(Extract(archive), kCrcError);
    EXPECT_EQ(Files(), (Listing{{"plain.txt", "open"}}));
    EXPECT_EQ(frontEnd.ArgsOf(kMsgEncryptedCrcFailed),
              (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_TRUE(Outside().empty());
}

TEST_F(CryptExtract, EncryptionOlderThanAesIsAnUnknownMethod) {
    // The data is exactly one block, so a failure cannot come from padding.
    EntrySpec old = StoredSpec("old.txt", Data("0123456789abcdef"));
    old.unpackVersion = 20;
    old.flags |= kFileEncrypted;
    Bytes archive = ArchiveOf(
        {WithData(old, Data("0123456789abcdef")), StoredFile("next.txt", Data("still read"))});
    frontEnd.typedPassword = "pass1";
    // The derivation count must not move: an unsupported version is rejected before any key is
    // derived.
    uint32_t derivations = KeyDerivationCount();
    EXPECT_EQ(Extract(archive), kWarning);
    EXPECT_EQ(Files(), (Listing{{"next.txt", "still read"}}));
    EXPECT_EQ(frontEnd.ArgsOf(kMsgUnknownMethod), std::vector<std::string>{"old.txt"});
    EXPECT_TRUE(frontEnd.ArgsOf(kMsgEncryptedCrcFailed).empty());
    EXPECT_EQ(KeyDerivationCount(), derivations);
}

// A cache hit would leave the count unchanged, so deriving the run's password and salt again must
// cost one derivation.
TEST_F(CryptExtract, RunWipesTheKeyCacheWhenItEnds) {
    Bytes archive = ArchiveOf({EncryptedStored("a.txt", "secret", 36, "pass1", true)});
    frontEnd.typedPassword = "pass1";
    ASSERT_EQ(Extract(archive), kSuccess);
    uint32_t derivations = KeyDerivationCount();
    CipherContext context;
    ASSERT_EQ(SetKeyFromPassword(context, "pass1", kSalt.data(), true, false), KeySetup::kReady);
    EXPECT_EQ(KeyDerivationCount(), derivations + 1) << "the run's key is no longer cached";
}

}  // namespace
}  // namespace zem::test
