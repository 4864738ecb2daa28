// Archive comments and the service-data reader behind them: where the "CMT" header is
// found, single-byte and UTF-16 text, and the failures that give no comment.
#include <gtest/gtest.h>

#include <string>

#include "archive/archive.h"
#include "archive/service_data.h"
#include "archive_test_support.h"
#include "tests/unit/lz_stream_writer.h"

namespace zem::test {
namespace {

using namespace format;

class CommentTest : public ArchiveTest {
protected:
    // GetComment on an archive of these blocks; the comment text, or nullopt-like "<none>".
    std::string CommentOf(const std::vector<Bytes>& blocks, uint16_t mainFlags = 0) {
        TempFile f(ArchiveOf(blocks, mainFlags));
        Archive a;
        Open(a, f);
        if (!a.IsArchive(false)) return "<not an archive>";
        // The position is taken after IsArchive, so the check below covers only what GetComment's
        // search moves.
        int64_t position = a.Tell();
        GrowArray<uint8_t> bytes;
        bool found = a.GetComment(bytes);
        EXPECT_EQ(a.Tell(), position) << "the file position is kept";
        // A failed lookup must also leave the buffer empty, not partly filled.
        if (!found) {
            EXPECT_EQ(bytes.Count(), 0u);
            return "<none>";
        }
        return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
    }
};

// Each code unit goes out through Put16 and no terminating zero unit is added, so "ab" gives four
// bytes.
Bytes Utf16(const std::u16string& text) {
    Bytes b;
    for (char16_t c : text) Put16(b, c);
    return b;
}

// The comment is found right after the main header and after other service blocks. It is not found
// in a CMT block placed after the end block, in one with a broken checksum, or in one with empty
// text.
TEST_F(CommentTest, WhereTheCommentIsFound) {
    Bytes script = FromText("Title=Setup\r\nPath=.\\App\r\n");
    struct Case {
        const char* what;
        std::vector<Bytes> blocks;
        std::string expected;
    } cases[] = {
        {"right after the main header",
         {StoredService("CMT", script), EndBlock()},
         "Title=Setup\r\nPath=.\\App\r\n"},
        {"after other services",
         {StoredService("ACL", FromText("acl")), StoredService("CMT", script)},
         "Title=Setup\r\nPath=.\\App\r\n"},
        {"after the end of the archive",
         {StoredService("ACL", FromText("a")), EndBlock(), StoredService("CMT", script)},
         "<none>"},
        {"with a wrong checksum", {StoredService("CMT", script, 0, true)}, "<none>"},
        {"empty text", {StoredService("CMT", Bytes{})}, "<none>"},
        {"no comment at all", {StoredFile("f.txt", FromText("f"))}, "<none>"},
    };
    // SCOPED_TRACE puts the case's label on any failure inside the loop, since all cases share one
    // EXPECT line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CommentOf(c.blocks), c.expected);
    }
}

// IsArchive only looks at the blocks before the first file header; GetComment itself
// searches past file headers once the archive is known to have a comment.
TEST_F(CommentTest, SearchWalksOverFileHeadersAndTheirData) {
    TempFile f(ArchiveOf({StoredService("CMT", FromText("first")), StoredFile("a", FromText("aa")),
                          StoredService("XYZ", FromText("other"))}));
    Archive a;
    Open(a, f);
    ASSERT_TRUE(a.IsArchive(false));
    // The search passes over file header "a" and its two data bytes to reach XYZ. It leaves
    // fileHeader holding the last file header it passed.
    ASSERT_GT(a.SearchServiceHeader("XYZ"), 0u);
    EXPECT_STREQ(a.serviceHeader.name, "XYZ");
    EXPECT_STREQ(a.fileHeader.name, "a");
    // Rewinding to just past the marker and main header makes the search start at the first block
    // again. A name that no block has then gives 0.
    a.Seek(kMarkSize + kMainHeaderSize, kFromStart);
    EXPECT_EQ(a.SearchServiceHeader("NOPE"), 0u);
}

// The expected text goes through WideToNarrow as well, so the comparison holds for whatever ANSI
// code page the test runs under.
TEST_F(CommentTest, Utf16TextComesOutInTheAnsiCodePage) {
    struct Case {
        const char* what;
        Bytes data;
        std::u16string expected;
    } cases[] = {
        {"ASCII", Utf16(u"Title=Setup\r\n"), u"Title=Setup\r\n"},
        {"Chinese", Utf16(u"Title=\u5B89\u88C5 1"), u"Title=\u5B89\u88C5 1"},
        {"odd last byte dropped",
         [] {
             Bytes b = Utf16(u"ab");
             b.push_back('c');
             return b;
         }(),
         u"ab"},
        {"ends at a zero unit", Utf16(std::u16string(u"ab\0cd", 5)), u"ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char expected[256];
        ASSERT_TRUE(WideToNarrow(c.expected.c_str(), expected, sizeof expected));
        EXPECT_EQ(CommentOf({StoredService("CMT", c.data, kCommentIsUtf16)}), expected);
    }
}

// An old-style comment block sits inside the main header. The archive reports hasComment, yet
// GetComment gives no text, even though a new-style CMT block follows.
TEST_F(CommentTest, OldStyleCommentGivesNoText) {
    Bytes bytes = Marker();
    Bytes main = MainHeaderBlock(kMainOldComment);
    Append(main, RawBlock(kOldComment, 0, FromText("old comment text")));
    // The main header grew by the appended block, so its length byte is rewritten and the block is
    // sealed again over the new contents.
    main[5] = uint8_t(main.size());
    SealBlock(main, kMainHeaderSize);
    Append(bytes, main);
    Append(bytes, StoredService("CMT", FromText("new style")));
    TempFile f(bytes);
    Archive a;
    Open(a, f);
    ASSERT_TRUE(a.IsArchive(false));
    ASSERT_TRUE(a.hasComment);
    GrowArray<uint8_t> text;
    EXPECT_FALSE(a.GetComment(text));
    EXPECT_EQ(text.Count(), 0u);
}

// Opens an archive of one service block plus the end block. Reads exactly one header so the
// archive stands at that service block for ReadServiceData. The members keep file and archive
// alive between calls; each ReadService replaces both.
class ServiceDataTest : public ArchiveTest {
protected:
    // Opens an archive whose first block is this service header and reads it.
    void ReadService(const Bytes& block) {
        file = std::make_unique<TempFile>(ArchiveOf({block, EndBlock()}));
        archive = std::make_unique<Archive>();
        Open(*archive, *file);
        ASSERT_TRUE(archive->IsArchive(false));
        ASSERT_GT(archive->ReadHeader(), 0u);
        ASSERT_EQ(archive->curHeaderType, kServiceHeader);
    }
    std::unique_ptr<TempFile> file;
    std::unique_ptr<Archive> archive;
};

// Forces the service type and the data-follows flag, and sets the packed size to the data length.
// It names the block "ACL" unless a name is given, then appends the data after the header.
Bytes ServiceBlock(EntrySpec e, const Bytes& data) {
    e.type = kServiceHeader;
    e.flags = uint16_t(e.flags | kFlagDataFollows);
    e.packedLow = uint32_t(data.size());
    if (e.nameField.empty()) e.nameField = FromText("ACL");
    Bytes b = EntryBlock(e);
    Append(b, data);
    return b;
}

// Each case also fixes how ReadServiceData treats the caller's buffer. A successful read replaces
// it, and a CRC failure empties it. A refusal before reading (method, version, encryption) leaves
// the old 3 bytes, as does an entry with no packed data.
TEST_F(ServiceDataTest, OutcomesOfReadServiceData) {
    Bytes data = FromText("descriptor bytes");
    uint32_t crc = Crc32(data.data(), data.size());
    struct Case {
        const char* what;
        EntrySpec spec;
        Bytes data;
        bool result;
        size_t bytesAfter;  // starting from 3 bytes of old content
        ExitCode code;
    };
    EntrySpec stored;
    stored.unpackedLow = uint32_t(data.size());
    stored.dataCrc = crc;
    EntrySpec badCrc = stored;
    badCrc.dataCrc = crc ^ 1;
    LzStreamWriter lz;
    // A packed stream holding the same 16 text bytes as literals, so "compressed" must unpack to
    // data exactly.
    lz.Header(LzTables(), false);
    lz.Literals("descriptor bytes");
    lz.EndEntry(false);
    Bytes packed = lz.Bytes();
    EntrySpec compressed = stored;
    compressed.method = kMethodBest;
    EntrySpec compressedBadCrc = compressed;
    compressedBadCrc.dataCrc = crc ^ 0x80000000u;
    EntrySpec badMethod = stored;
    badMethod.method = '6';
    EntrySpec newVersion = stored;
    newVersion.unpackVersion = 37;
    EntrySpec encrypted = stored;
    encrypted.flags = kFileEncrypted;
    EntrySpec empty;
    empty.unpackedLow = 5;
    EntrySpec tooLong = stored;  // more packed bytes than the memory block takes
    tooLong.unpackedLow = 4;
    Case cases[] = {
        {"stored", stored, data, true, data.size(), kSuccess},
        {"CRC mismatch empties the bytes", badCrc, data, false, 0, kCrcError},
        {"compressed", compressed, packed, true, data.size(), kSuccess},
        {"compressed, CRC mismatch", compressedBadCrc, packed, false, 0, kCrcError},
        {"method beyond '5'", badMethod, data, false, 3, kSuccess},
        {"version above 36", newVersion, data, false, 3, kSuccess},
        {"encrypted without password", encrypted, data, false, 3, kSuccess},
        {"no packed data", empty, Bytes{}, true, 3, kSuccess},
        {"unpacked size smaller than the data", tooLong, data, false, 0, kCrcError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Errors are cleared per case so each expected exit code belongs to that case alone.
        Errors().ResetErrors();
        ReadService(ServiceBlock(c.spec, c.data));
        GrowArray<uint8_t> bytes;
        bytes.SetCount(3);
        EXPECT_EQ(ReadServiceData(*archive, &bytes, nullptr), c.result);
        EXPECT_EQ(bytes.Count(), c.bytesAfter);
        EXPECT_EQ(Errors().GetExitCode(), c.code);
        // Contents are compared only where the case expects the full data back.
        if (c.result && c.bytesAfter == data.size()) {
            EXPECT_EQ(Bytes(bytes.Data(), bytes.Data() + bytes.Count()), data);
        }
    }
}

// The header's check is broken, yet ReadHeader still returns it. The error state is cleared after
// reading, so kCrcError here comes from ReadServiceData's own refusal.
TEST_F(ServiceDataTest, DamagedServiceHeaderIsRefusedWithCrcError) {
    EntrySpec e;
    e.breakCheck = true;
    ReadService(ServiceBlock(e, FromText("x")));
    Errors().ResetErrors();
    GrowArray<uint8_t> bytes;
    EXPECT_FALSE(ReadServiceData(*archive, &bytes, nullptr));
    EXPECT_EQ(Errors().GetExitCode(), kCrcError);
}

TEST_F(ServiceDataTest, StoredDataIntoAFile) {
    // 70000 bytes whose values repeat every 256 positions, large enough that a mistake in offset
    // or length shows in the file.
    Bytes data(70000, 0);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    EntrySpec e;
    e.nameField = FromText("STM");
    e.unpackedLow = uint32_t(data.size());
    e.dataCrc = Crc32(data.data(), data.size());
    ReadService(ServiceBlock(e, data));
    TempFile out(Bytes{});
    DiskFile stream;
    ASSERT_TRUE(stream.CreateEmpty(out.Path(), nullptr));
    // A null buffer with a stream sends the stored data into the file.
    EXPECT_TRUE(ReadServiceData(*archive, nullptr, &stream));
    // The stream is closed before the file is read back, so all written bytes are in it.
    ASSERT_TRUE(stream.Close());
    EXPECT_EQ(out.Contents(), data);
}

}  // namespace
}  // namespace zem::test
