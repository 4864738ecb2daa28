// Opening archives: the marker compare, the signature search behind a module, the main
// header checks (damaged, encryption version, encrypted headers) and the comment look-ahead.
#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive_test_support.h"

namespace zem::test {
namespace {

using namespace format;

class ArchiveOpenTest : public ArchiveTest {};

TEST_F(ArchiveOpenTest, MarkerIsComparedWhole) {
    EXPECT_TRUE(Archive::IsMarker(Marker().data()));
    for (size_t i = 0; i < kMarkSize; ++i) {
        Bytes wrong = Marker();
        wrong[i] ^= 0x01;
        EXPECT_FALSE(Archive::IsMarker(wrong.data())) << "byte " << i;
    }
}

Bytes SmallArchive(const std::string& name = "inside.txt") {
    return ArchiveOf({StoredFile(name, FromText("data")), EndBlock()});
}

// Module-like filler that never contains the marker's first byte.
Bytes Filler(size_t size) {
    return Bytes(size, 0x90);
}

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
        EXPECT_TRUE(frontEnd.messages.empty());
        EXPECT_EQ(Errors().GetExitCode(), kSuccess);
        if (!c.found) continue;
        EXPECT_EQ(a.sfxSize, c.sfxSize);
        EXPECT_EQ(a.Tell(), int64_t(c.sfxSize) + kMarkSize + kMainHeaderSize);
        ASSERT_GT(a.ReadHeader(), 0u);
        EXPECT_STREQ(a.fileHeader.name, c.firstName);
    }
}

TEST_F(ArchiveOpenTest, DamagedMainHeaderOpensOnlyWhenBrokenHeadersAreTolerated) {
    Bytes bytes = Marker();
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

TEST_F(ArchiveOpenTest, MainHeaderFlagsAndEncryptionVersion) {
    struct Case {
        uint16_t flags;
        int cryptVersion;
        bool opens;
        std::vector<uint32_t> messages;
        ExitCode code;
    } cases[] = {
        {kMainVolume | kMainSolid | kMainNewNumbering, -1, true, {}, kSuccess},
        {0, 36, true, {}, kSuccess},
        {0, 37, false, {}, kWarning},
        // Encrypted headers cannot be read yet: refused with a message, never misread.
        {kMainEncryptedHeaders, -1, false, {kMsgNotArchive}, kWarning},
        {kMainEncryptedHeaders, 37, false, {}, kWarning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " crypt " << c.cryptVersion);
        Errors().ResetErrors();
        frontEnd.messages.clear();
        Bytes bytes = Marker();
        Append(bytes, MainHeaderBlock(c.flags, false, c.cryptVersion));
        Append(bytes, StoredFile("a", FromText("a")));
        TempFile f(bytes);
        Archive a;
        Open(a, f);
        EXPECT_EQ(a.IsArchive(true), c.opens);
        EXPECT_EQ(MessageIds(), c.messages);
        EXPECT_EQ(Errors().GetExitCode(), c.code);
        if (c.cryptVersion >= 0) {
            EXPECT_EQ(a.mainHeader.cryptVersion, c.cryptVersion);
        }
        if (c.opens) {
            EXPECT_EQ(a.isVolume, (c.flags & kMainVolume) != 0);
            EXPECT_EQ(a.isSolid, (c.flags & kMainSolid) != 0);
        }
    }
}

TEST_F(ArchiveOpenTest, EncryptedHeadersAreReportedOnceByOpenAndCheck) {
    Bytes bytes = Marker();
    Append(bytes, MainHeaderBlock(kMainEncryptedHeaders));
    TempFile f(bytes);
    Archive a;
    EXPECT_FALSE(a.OpenAndCheck(f.Path(), nullptr));
    EXPECT_EQ(frontEnd.messages, (std::vector<LoggedMessage>{{kMsgNotArchive, f.Path()}}));
    EXPECT_EQ(Errors().GetExitCode(), kWarning);
}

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
        EXPECT_EQ(a.Tell(), int64_t(kMarkSize) + main.size()) << "positioned after the main header";
        EXPECT_EQ(a.nextBlockPos, int64_t(kMarkSize) + main.size());
        EXPECT_TRUE(frontEnd.messages.empty());
    }
}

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
