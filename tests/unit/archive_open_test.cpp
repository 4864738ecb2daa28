// Opening archives: the marker compare, the signature search behind a module, the main
// header checks (damaged, encryption version), encrypted headers under the header password
// (right, wrong, refused) and the comment look-ahead.
#include <gtest/gtest.h>

#include <cstddef>

#include "archive/archive.h"
#include "archive_test_support.h"
#include "pack/encrypting_sink.h"

namespace zem::test {
namespace {

using namespace format;

// The fixture adds nothing to ArchiveTest; each test builds its own files and Archive objects.
class ArchiveOpenTest : public ArchiveTest {};

// Flipping the lowest bit of any one marker byte must make the compare fail, so no byte of the
// marker is skipped.
TEST_F(ArchiveOpenTest, MarkerIsComparedWhole) {
    EXPECT_TRUE(Archive::IsMarker(Marker().data()));
    for (size_t i = 0; i < kMarkSize; ++i) {
        Bytes wrong = Marker();
        wrong[i] ^= 0x01;
        EXPECT_FALSE(Archive::IsMarker(wrong.data())) << "byte " << i;
    }
}

// The smallest complete archive: marker, main header, one stored file holding "data", and the end
// block.
Bytes SmallArchive(const std::string& name = "inside.txt") {
    return ArchiveOf({StoredFile(name, FromText("data")), EndBlock()});
}

// Module-like filler that never contains the marker's first byte.
Bytes Filler(size_t size) {
    // 0x90 differs from the marker's first byte, so the search can never start inside the filler.
    return Bytes(size, 0x90);
}

// Used to encrypt the blocks and as the typed answer when the right password is wanted.
const char kHeaderPassword[] = "open sesame";

// A block as stored under encrypted headers: its salt, then the header encrypted and padded
// to whole cipher blocks; the last dataSize bytes (the entry's data) follow as they are.
Bytes EncryptedBlock(const Bytes& block, size_t dataSize, uint8_t saltByte,
                     const char* password = kHeaderPassword) {
    uint8_t salt[kSaltSize];
    // The salt bytes count up from saltByte, so each block built with a different start byte gets
    // its own salt.
    for (uint8_t& b : salt) b = saltByte++;
    // Only the header part, without the trailing data bytes, is encrypted.
    Bytes header(block.begin(), block.end() - std::ptrdiff_t(dataSize));
    Bytes image = pack::EncryptHeaderBlock(header, password, salt);
    // The salt plus the header rounded up to 16 bytes: a 37-byte header, for example, gives
    // kSaltSize + 48.
    EXPECT_EQ(image.size(), kSaltSize + (header.size() + 15) / 16 * 16);
    // The entry's data is appended as plain bytes after the padded header.
    image.insert(image.end(), block.end() - std::ptrdiff_t(dataSize), block.end());
    return image;
}

// A comment, a file and the end block, none of them a multiple of the cipher block long.
Bytes EncryptedHeadersArchive() {
    Bytes b = Marker();
    // Encryption version 36 is accepted; 37 is refused in MainHeaderBlocksAndEncryptionVersion.
    Append(b, MainHeaderBlock(kMainEncryptedHeaders, false, 36));
    Append(b, EncryptedBlock(StoredService("CMT", FromText("note")), 4, 0x10));
    Append(b, EncryptedBlock(StoredFile("inside.txt", FromText("data")), 4, 0x20));
    Append(b, EncryptedBlock(EndBlock(), 0, 0x30));
    return b;
}

// sfxSize is where the marker was found. The search covers kSearchLimit bytes, and the marker must
// lie wholly inside them: filler of kSearchLimit - kMarkSize bytes still finds it, one more byte
// does not.
TEST_F(ArchiveOpenTest, SignatureSearchFindsTheFirstMarkerInRange) {
    Bytes almost = Marker();
    almost[6] = 0x01;  // 'Z' and six more bytes that are not the marker
    struct Case {
        const char* what;
        Bytes bytes;
        bool found;
        uint32_t sfxSize;
        const char* firstName;
    } cases[] = {
        {"plain archive", SmallArchive(), true, 0, "inside.txt"},
        {"behind a 450048-byte module",
         [] {
             Bytes b = Filler(450048);
             Append(b, SmallArchive());
             return b;
         }(),
         true, 450048, "inside.txt"},
        {"last start wholly inside the read",
         [] {
             Bytes b = Filler(kSearchLimit - kMarkSize);
             Append(b, SmallArchive());
             return b;
         }(),
         true, kSearchLimit - kMarkSize, "inside.txt"},
        {"start within the last six bytes read",
         [] {
             Bytes b = Filler(kSearchLimit - kMarkSize + 1);
             Append(b, SmallArchive());
             return b;
         }(),
         false, 0, nullptr},
        {"start at 524279",
         [] {
             Bytes b = Filler(kSearchLimit);
             Append(b, SmallArchive());
             return b;
         }(),
         false, 0, nullptr},
        {"first of two wins",
         [&] {
             Bytes b = Filler(1000);
             Append(b, almost);
             Append(b, SmallArchive("first.txt"));
             Append(b, Filler(20));
             Append(b, SmallArchive("second.txt"));
             return b;
         }(),
         true, 1007, "first.txt"},
        {"shorter than a marker", Bytes{'Z', 'e', 'm'}, false, 0, nullptr},
        {"no marker at all", Filler(4096), false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile f(c.bytes);
        Archive a;
        Open(a, f);
        ASSERT_EQ(a.IsArchive(false), c.found);
        // A failed search is silent: no message and no change to the exit code.
        EXPECT_TRUE(frontEnd.messages.empty());
        EXPECT_EQ(Errors().GetExitCode(), kSuccess);
        if (!c.found) continue;
        EXPECT_EQ(a.sfxSize, c.sfxSize);
        // After IsArchive, reading resumes just after the main header: module size, plus marker,
        // plus main header.
        EXPECT_EQ(a.Tell(), int64_t(c.sfxSize) + kMarkSize + kMainHeaderSize);
        ASSERT_GT(a.ReadHeader(), 0u);
        EXPECT_STREQ(a.fileHeader.name, c.firstName);
    }
}

// A main header failing its check is reported but still used when IsArchive is asked to tolerate
// it, and the exit code is not raised. OpenAndCheck instead refuses such a file, adds
// kMsgNotArchive and leaves it closed.
TEST_F(ArchiveOpenTest, DamagedMainHeaderOpensOnlyWhenBrokenHeadersAreTolerated) {
    Bytes bytes = Marker();
    // The second argument builds a main header that fails its check, as the kMsgBadArchiveHeader
    // report below shows.
    Append(bytes, MainHeaderBlock(kMainSolid, true));
    Append(bytes, StoredService("CMT", FromText("script")));
    Append(bytes, StoredFile("x.txt", FromText("x")));
    TempFile f(bytes, "bad-main.zem");
    {
        Archive a;
        Open(a, f);
        EXPECT_TRUE(a.IsArchive(true));
        EXPECT_TRUE(a.isSolid) << "the main header is used as read";
        EXPECT_EQ(frontEnd.messages,
                  (std::vector<LoggedMessage>{{kMsgBadArchiveHeader, f.Path()}}));
        EXPECT_EQ(Errors().GetExitCode(), kSuccess);
    }
    frontEnd.messages.clear();
    Archive b;
    EXPECT_FALSE(b.OpenAndCheck(f.Path(), nullptr));
    EXPECT_FALSE(b.IsOpen());
    EXPECT_EQ(frontEnd.messages, (std::vector<LoggedMessage>{{kMsgBadArchiveHeader, f.Path()},
                                                             {kMsgNotArchive, f.Path()}}));
}

// A cryptVersion of -1 leaves the version unchecked. Version 37 is refused with kWarning and no
// message, even before a password is asked for; with encrypted headers, exactly one password
// question is asked.
TEST_F(ArchiveOpenTest, MainHeaderFlagsAndEncryptionVersion) {
    struct Case {
        uint16_t flags;
        int cryptVersion;
        bool opens;
        std::vector<uint32_t> messages;
        ExitCode code;
        size_t passwordQuestions;
    } cases[] = {
        {kMainVolume | kMainSolid | kMainNewNumbering, -1, true, {}, kSuccess, 0},
        {0, 36, true, {}, kSuccess, 0},
        {0, 37, false, {}, kWarning, 0},
        // The blocks after the main header are read with the header password.
        {kMainEncryptedHeaders, -1, true, {}, kSuccess, 1},
        {kMainEncryptedHeaders, 36, true, {}, kSuccess, 1},
        // Encryption too new is refused before a password is asked for.
        {kMainEncryptedHeaders, 37, false, {}, kWarning, 0},
    };
    // One typed password serves every case. The per-case resets below keep the counts of messages
    // and questions apart.
    frontEnd.typedPassword = kHeaderPassword;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " crypt " << c.cryptVersion);
        Errors().ResetErrors();
        frontEnd.messages.clear();
        frontEnd.passwordQuestions.clear();
        Bytes bytes = Marker();
        Append(bytes, MainHeaderBlock(c.flags, false, c.cryptVersion));
        Bytes file = StoredFile("a", FromText("a"));
        // The block's one trailing byte, "a", stays unencrypted when the header is encrypted.
        Append(bytes, (c.flags & kMainEncryptedHeaders) ? EncryptedBlock(file, 1, 0x40) : file);
        TempFile f(bytes);
        Archive a;
        Open(a, f);
        EXPECT_EQ(a.IsArchive(true), c.opens);
        EXPECT_EQ(MessageIds(), c.messages);
        EXPECT_EQ(Errors().GetExitCode(), c.code);
        EXPECT_EQ(frontEnd.passwordQuestions.size(), c.passwordQuestions);
        if (c.cryptVersion >= 0) {
            EXPECT_EQ(a.mainHeader.cryptVersion, c.cryptVersion);
        }
        if (c.opens) {
            EXPECT_EQ(a.isVolume, (c.flags & kMainVolume) != 0);
            EXPECT_EQ(a.isSolid, (c.flags & kMainSolid) != 0);
            EXPECT_EQ(a.headersEncrypted, (c.flags & kMainEncryptedHeaders) != 0);
            ASSERT_GT(a.ReadHeader(), 0u);
            EXPECT_EQ(a.curHeaderType, kFileHeader);
            EXPECT_STREQ(a.fileHeader.name, "a");
        }
    }
}

// With the right password, OpenAndCheck decrypts the comment header during its look-ahead and then
// returns to the first block. The walk reads comment, file data and end block, and the password is
// asked for only once.
TEST_F(ArchiveOpenTest, EncryptedHeadersAreReadWithThePasswordAskedForOnce) {
    TempFile f(EncryptedHeadersArchive());
    frontEnd.typedPassword = kHeaderPassword;
    Archive a;
    ASSERT_TRUE(a.OpenAndCheck(f.Path(), nullptr));
    EXPECT_TRUE(a.headersEncrypted);
    EXPECT_TRUE(a.hasComment) << "the look-ahead decrypted the comment's header";
    EXPECT_EQ(a.Tell(),
              int64_t(kMarkSize + MainHeaderBlock(kMainEncryptedHeaders, false, 36).size()))
        << "back after the main header";

    ASSERT_GT(a.ReadHeader(), 0u);
    EXPECT_EQ(a.curHeaderType, kServiceHeader);
    EXPECT_STREQ(a.serviceHeader.name, "CMT");
    a.SeekToNext();
    ASSERT_GT(a.ReadHeader(), 0u);
    ASSERT_EQ(a.curHeaderType, kFileHeader);
    EXPECT_STREQ(a.fileHeader.name, "inside.txt");
    uint8_t data[4] = {};
    // The data is plain bytes directly after the padded encrypted header, so the file position
    // must account for the padding.
    ASSERT_EQ(a.Read(data, sizeof data), sizeof data);
    EXPECT_EQ(Bytes(data, data + sizeof data), FromText("data"))
        << "the data starts right after the padded header";
    a.SeekToNext();
    ASSERT_GT(a.ReadHeader(), 0u);
    EXPECT_EQ(a.curHeaderType, kEndOfArchive);

    EXPECT_TRUE(frontEnd.messages.empty());
    EXPECT_EQ(Errors().GetExitCode(), kSuccess);
    using Question = std::pair<PasswordKind, std::string>;
    EXPECT_EQ(frontEnd.passwordQuestions, (std::vector<Question>{{kPasswordForHeaders, f.Path()}}))
        << "one question for every block";
}

// Each wrong password differs from the right one by one character or by case. Each gives exactly
// one kMsgEncryptedCrcFailed report, exit code kCrcError, a closed archive and a single password
// question.
TEST_F(ArchiveOpenTest, WrongHeaderPasswordIsReportedOnceAndClosesTheArchive) {
    TempFile f(EncryptedHeadersArchive());
    for (const char* wrong : {"open sesame!", "Open sesame", "x", "open sesam"}) {
        SCOPED_TRACE(wrong);
        Errors().ResetErrors();
        frontEnd.messages.clear();
        frontEnd.passwordQuestions.clear();
        frontEnd.typedPassword = wrong;
        Archive a;
        EXPECT_FALSE(a.OpenAndCheck(f.Path(), nullptr));
        EXPECT_FALSE(a.IsOpen());
        EXPECT_EQ(frontEnd.messages,
                  (std::vector<LoggedMessage>{{kMsgEncryptedCrcFailed, f.Path()}}))
            << "no message 120 after it";
        EXPECT_EQ(Errors().GetExitCode(), kCrcError);
        EXPECT_EQ(frontEnd.passwordQuestions.size(), 1u);
    }
}

// The process ends with kUserBreak inside OpenAndCheck; EndProcess(0) would only be reached if the
// open returned, and it would give a different code.
TEST_F(ArchiveOpenTest, RefusedHeaderPasswordEndsTheProcessWithUserBreak) {
    TempFile f(EncryptedHeadersArchive());
    EXPECT_EXIT(
        {
            Archive a;
            (void)a.OpenAndCheck(f.Path(), nullptr);
            EndProcess(0);
        },
        testing::ExitedWithCode(kUserBreak), "");
}

// The comment look-ahead passes over other service blocks but stops at the first file header. The
// old-style flag counts as a comment on its own. In every case the position returns to just after
// the main header.
TEST_F(ArchiveOpenTest, CommentLookAheadStopsAtTheFirstOtherBlock) {
    struct Case {
        const char* what;
        std::vector<Bytes> blocks;
        uint16_t mainFlags;
        bool hasComment;
    } cases[] = {
        {"CMT first",
         {StoredService("CMT", FromText("c")), StoredFile("f", FromText("f"))},
         0,
         true},
        {"CMT after another service",
         {StoredService("ACL", FromText("a")), StoredService("CMT", FromText("c"))},
         0,
         true},
        {"CMT after a file header",
         {StoredFile("f", FromText("f")), StoredService("CMT", FromText("c"))},
         0,
         false},
        {"old-style flag", {StoredFile("f", FromText("f"))}, kMainOldComment, true},
        {"no comment", {StoredFile("f", FromText("f"))}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = Marker();
        Bytes main = MainHeaderBlock(c.mainFlags);
        if (c.mainFlags & kMainOldComment) {  // an embedded old-style block after 13 bytes
            Bytes embedded = RawBlock(kOldComment, 0, Bytes(6, 0));
            main.insert(main.end(), embedded.begin(), embedded.end());
            // The enlarged length goes into main[5], and it fits in one byte here. SealBlock then
            // recomputes the check over the first kMainHeaderSize bytes.
            main[5] = uint8_t(main.size());
            SealBlock(main, kMainHeaderSize);
        }
        Append(bytes, main);
        for (const Bytes& b : c.blocks) Append(bytes, b);
        TempFile f(bytes);
        Archive a;
        Open(a, f);
        ASSERT_TRUE(a.IsArchive(false));
        EXPECT_EQ(a.hasComment, c.hasComment);
        // The main header's size includes the embedded old-style block, so both the position and
        // nextBlockPos lie after it.
        EXPECT_EQ(a.Tell(), int64_t(kMarkSize) + main.size()) << "positioned after the main header";
        EXPECT_EQ(a.nextBlockPos, int64_t(kMarkSize) + main.size());
        EXPECT_TRUE(frontEnd.messages.empty());
    }
}

// A file holding only filler is no archive, so CheckOrExit must end the process with kFatalError.
// EndProcess(99) and EndProcess(0) give other codes if the open fails or CheckOrExit returns.
TEST_F(ArchiveOpenTest, CheckOrExitEndsTheProcessWithFatalError) {
    TempFile f(Filler(100));
    EXPECT_EXIT(
        {
            Archive a;
            if (!a.OpenExisting(f.Path(), nullptr, false, false)) EndProcess(99);
            a.CheckOrExit(false);
            EndProcess(0);
        },
        testing::ExitedWithCode(kFatalError), "");
}

}  // namespace
}  // namespace zem::test
