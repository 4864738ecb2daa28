// The archive writer read back by the core reader: names in every form, sizes (64-bit
// fields included), attributes, times to 100 ns, comments, and entries that fail midway.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "crypt/crc32.h"
#include "pack/archive_writer.h"
#include "platform/text.h"
#include "report/error_handler.h"

namespace {

namespace fmt = zem::format;
using zem::pack::ArchiveWriter;
using zem::pack::EntryInfo;
using zem::pack::MemorySink;
using zem::pack::MemorySource;
using zem::pack::WriterOptions;
using zem::pack::WriteStatus;

zem::TimeStamp Stamp(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                     uint32_t second, uint32_t ticks) {
    zem::TimeStamp t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.ticks = ticks;
    return t;
}

// Every entry gets the same modified time, so tests that check only names, sizes or data see no
// difference from times; `size` defaults to 0 when the caller does not pass it.
EntryInfo Entry(const std::u16string& name, uint32_t attributes, uint64_t size = 0) {
    EntryInfo info;
    info.name = name;
    info.attributes = attributes;
    info.times.modified = Stamp(2021, 6, 15, 10, 20, 30, 0);
    info.expectedSize = size;
    return info;
}

// One file header as the reader returned it, plus its data.
struct ReadEntry {
    // Copies of the reader's header fields; `data` is filled only for entries whose packed size is
    // under 1 MiB.
    std::string name;
    std::u16string wideName;
    uint16_t flags = 0;
    uint64_t packedSize = 0;
    uint64_t unpackedSize = 0;
    uint32_t crc = 0;
    uint32_t attributes = 0;
    uint8_t host = 0;
    uint8_t method = 0;
    uint8_t version = 0;
    zem::TimeStamp modified, created, accessed;
    std::string data;
};

// `checksumsOk` starts true and is ANDed for each header, so one mismatch keeps it false;
// `reachedEnd` is set only when the end-of-archive header is read.
struct ReadArchive {
    bool opened = false;
    bool reachedEnd = false;
    bool checksumsOk = true;
    std::vector<ReadEntry> entries;
    std::string comment;
    bool commentFound = false;
};

// The static counter gives each call its own file name within the process. If fopen fails, the
// path is still returned, so the open in ReadBack fails and the result stays unopened. An empty
// vector skips fwrite.
std::string WriteTemp(const std::vector<uint8_t>& bytes) {
    static int counter = 0;
    std::string path = testing::TempDir() + "pack_writer_" + std::to_string(++counter) + ".zem";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return path;
    if (!bytes.empty()) {
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
    return path;
}

// The entry's data ends where the next block starts, so it begins at nextBlockPos - packedSize;
// for example, 14 packed bytes before a next block at 120 start at 106. An empty entry does no
// read, because &data[0] would not be usable.
std::string ReadData(zem::Archive& archive, const zem::FileHeader& header) {
    std::string data(static_cast<size_t>(header.packedSize), '\0');
    int64_t dataPos = archive.nextBlockPos - header.packedSize;
    archive.Seek(dataPos, zem::kFromStart);
    if (!data.empty()) archive.Read(&data[0], static_cast<uint32_t>(data.size()));
    return data;
}

// Writes the bytes to a temporary file, opens it with the core Archive, takes the comment, then
// walks the headers. The walk stops when ReadHeader returns 0 or the end-of-archive header
// appears, and file headers are collected in order.
ReadArchive ReadBack(const std::vector<uint8_t>& bytes) {
    ReadArchive result;
    std::string path = WriteTemp(bytes);
    // Held by pointer: Archive's vtable lives in the core, which is built without RTTI.
    std::unique_ptr<zem::Archive> owner(new zem::Archive());
    zem::Archive& archive = *owner;
    // Returns early with `opened` false if the file cannot be opened or is not recognised as an
    // archive.
    if (!archive.OpenExisting(path.c_str(), nullptr, false, false)) return result;
    result.opened = archive.IsArchive(false);
    if (!result.opened) return result;
    zem::GrowArray<uint8_t> comment;
    result.commentFound = archive.GetComment(comment);
    result.comment.assign(reinterpret_cast<const char*>(comment.Data()), comment.Count());
    while (archive.ReadHeader() != 0) {
        // Compares the checksum the reader computed over the header with the one stored in the
        // block.
        result.checksumsOk &= archive.lastHeaderChecksum == archive.baseBlock.blockCheck;
        if (archive.curHeaderType == fmt::kEndOfArchive) {
            result.reachedEnd = true;
            break;
        }
        if (archive.curHeaderType == fmt::kFileHeader) {
            const zem::FileHeader& h = archive.fileHeader;
            ReadEntry e;
            e.name = h.name;
            e.wideName = h.wideName;
            e.flags = h.blockFlags;
            e.packedSize = uint64_t(h.packedSize);
            e.unpackedSize = uint64_t(h.unpackedSize);
            e.crc = h.dataCrc;
            e.attributes = h.attributes;
            e.host = h.hostSystem;
            e.method = h.method;
            e.version = h.unpackVersion;
            e.modified = h.modificationTime;
            e.created = h.creationTime;
            e.accessed = h.accessTime;
            // The 1 MiB limit keeps the forged multi-GiB headers in LargeSizeFieldsReadBack from
            // being read; their data is not in the file.
            if (h.packedSize < (1 << 20)) e.data = ReadData(archive, h);
            result.entries.push_back(e);
        }
        archive.SeekToNext();
    }
    archive.Close();
    std::remove(path.c_str());
    return result;
}

// Compares field by field so that a failure names the field that differs, down to the ticks.
void ExpectSameTime(const zem::TimeStamp& a, const zem::TimeStamp& b) {
    EXPECT_EQ(a.year, b.year);
    EXPECT_EQ(a.month, b.month);
    EXPECT_EQ(a.day, b.day);
    EXPECT_EQ(a.hour, b.hour);
    EXPECT_EQ(a.minute, b.minute);
    EXPECT_EQ(a.second, b.second);
    EXPECT_EQ(a.ticks, b.ticks);
}

// Each test starts with a clean error state and must end with a success exit code. A test that
// expects a warning has to reset the errors itself before TearDown runs.
class PackWriterTest : public testing::Test {
protected:
    void SetUp() override { zem::Errors().ResetErrors(); }
    void TearDown() override { EXPECT_EQ(zem::Errors().GetExitCode(), zem::kSuccess); }
};

TEST_F(PackWriterTest, EntriesReadBackWithNamesSizesAndData) {
    MemorySink sink;
    ArchiveWriter writer(sink);
    const std::string hello = "hello, archive";
    const std::string unicodeData(70000, 'u');
    // Attribute 0x10 marks the directory; the writer's directory flag is checked separately below.
    ASSERT_EQ(writer.AddDirectory(Entry(u"docs", 0x10)), WriteStatus::kOk);
    MemorySource s1(hello.data(), hello.size());
    ASSERT_EQ(writer.AddFile(Entry(u"docs/a.txt", 0x21, hello.size()), s1), WriteStatus::kOk);
    MemorySource s2(unicodeData.data(), unicodeData.size());
    ASSERT_EQ(writer.AddFile(Entry(u"目录\\文件\U0001F600.bin", 0x20), s2), WriteStatus::kOk);
    MemorySource s3(nullptr, 0);
    ASSERT_EQ(writer.AddFile(Entry(u"Привет/empty.txt", 0x20), s3), WriteStatus::kOk);
    ASSERT_EQ(writer.Finish(), WriteStatus::kOk);

    ReadArchive read = ReadBack(sink.Bytes());
    ASSERT_TRUE(read.opened);
    EXPECT_TRUE(read.reachedEnd);
    EXPECT_TRUE(read.checksumsOk);
    EXPECT_FALSE(read.commentFound);
    ASSERT_EQ(read.entries.size(), 4u);

    const ReadEntry& dir = read.entries[0];
    EXPECT_EQ(dir.name, "docs");
    EXPECT_EQ(dir.flags & fmt::kFileDirectoryMask, fmt::kFileDirectoryMask);
    EXPECT_EQ(dir.attributes, 0x10u);
    EXPECT_EQ(dir.unpackedSize, 0u);

    const ReadEntry& a = read.entries[1];
    // The forward slash is stored as a backslash. No wide name is written because the name is
    // plain ASCII.
    EXPECT_EQ(a.name, "docs\\a.txt");
    EXPECT_TRUE(a.wideName.empty());
    EXPECT_EQ(a.flags & fmt::kFileDirectoryMask, 0);
    EXPECT_EQ(a.unpackedSize, hello.size());
    // Packed and unpacked sizes match because the data is stored (kMethodStore).
    EXPECT_EQ(a.packedSize, hello.size());
    EXPECT_EQ(a.crc, zem::Crc32(hello.data(), hello.size()));
    EXPECT_EQ(a.data, hello);
    EXPECT_EQ(a.attributes, 0x21u);
    EXPECT_EQ(a.host, fmt::kHostWindows);
    EXPECT_EQ(a.method, fmt::kMethodStore);
    EXPECT_EQ(a.version, fmt::kVersionCurrent);

    const ReadEntry& u = read.entries[2];
    EXPECT_EQ(u.wideName, u"目录\\文件\U0001F600.bin");
    EXPECT_EQ(u.name, "??\\???.bin");
    EXPECT_EQ(u.data, unicodeData);
    EXPECT_EQ(u.crc, zem::Crc32(unicodeData.data(), unicodeData.size()));

    const ReadEntry& e = read.entries[3];
    EXPECT_EQ(e.wideName, u"Привет\\empty.txt");
    EXPECT_EQ(e.unpackedSize, 0u);
    // An empty file reads back with size 0 and a CRC of 0.
    EXPECT_EQ(e.crc, 0u);
}

TEST_F(PackWriterTest, Utf8NameFormReadsBack) {
    MemorySink sink;
    WriterOptions options;
    options.utf8Names = true;
    ArchiveWriter writer(sink, options);
    MemorySource empty(nullptr, 0);
    ASSERT_EQ(writer.AddFile(Entry(u"utf8/名前\U0001F600.txt", 0x20), empty), WriteStatus::kOk);
    ASSERT_EQ(writer.AddDirectory(Entry(u"plain", 0x10)), WriteStatus::kOk);
    ASSERT_EQ(writer.Finish(), WriteStatus::kOk);
    ReadArchive read = ReadBack(sink.Bytes());
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[0].wideName, u"utf8\\名前\U0001F600.txt");
    // The Unicode-name flag is set on the non-ASCII name only; "plain" keeps the narrow form even
    // with utf8Names on.
    EXPECT_NE(read.entries[0].flags & fmt::kFileUnicodeName, 0);
    EXPECT_EQ(read.entries[1].name, "plain");
    EXPECT_EQ(read.entries[1].flags & fmt::kFileUnicodeName, 0);
    // The field holds the UTF-8 bytes and no zero byte.
    const std::vector<uint8_t>& bytes = sink.Bytes();
    const std::string text = "utf8\\名前\U0001F600.txt";
    const std::vector<uint8_t> utf8(text.begin(), text.end());
    // The raw archive must contain the name as UTF-8 bytes, with the slash already turned into a
    // backslash.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), utf8.begin(), utf8.end()), bytes.end());
}

TEST_F(PackWriterTest, TimesKeepTicksOddSecondsAndOptionalTimes) {
    struct Case {
        zem::TimeStamp modified, created, accessed;
        zem::TimeStamp expectModified;
    };
    // A default TimeStamp stands for an absent time. It must read back as the same default value.
    const zem::TimeStamp none;
    const Case cases[] = {
        // Three, two, one and no sub-second bytes; odd and even seconds.
        {Stamp(2023, 1, 2, 3, 4, 5, 1234567), Stamp(2020, 2, 29, 23, 59, 58, 0x120000),
         Stamp(2107, 12, 31, 23, 59, 59, 0x123400), Stamp(2023, 1, 2, 3, 4, 5, 1234567)},
        {Stamp(1999, 12, 31, 23, 59, 59, 0), none, none, Stamp(1999, 12, 31, 23, 59, 59, 0)},
        {Stamp(2000, 1, 1, 0, 0, 0, 0), none, Stamp(2001, 2, 3, 4, 5, 7, 9999999),
         Stamp(2000, 1, 1, 0, 0, 0, 0)},
        // Before the DOS epoch: clamped, the other times still kept.
        {Stamp(1970, 1, 1, 0, 0, 1, 5), Stamp(2010, 5, 5, 5, 5, 5, 5), none,
         Stamp(1980, 1, 1, 0, 0, 0, 0)},
    };
    // Each case writes its own one-entry archive, so the cases do not affect each other.
    for (const Case& c : cases) {
        MemorySink sink;
        ArchiveWriter writer(sink);
        EntryInfo info = Entry(u"t.txt", 0x20);
        info.times = {c.modified, c.created, c.accessed};
        MemorySource empty(nullptr, 0);
        ASSERT_EQ(writer.AddFile(info, empty), WriteStatus::kOk);
        ASSERT_EQ(writer.Finish(), WriteStatus::kOk);
        ReadArchive read = ReadBack(sink.Bytes());
        ASSERT_EQ(read.entries.size(), 1u);
        EXPECT_TRUE(read.checksumsOk);
        // Only the last case expects a modified time other than the one given: the 1970 time is
        // clamped to 1980-01-01 00:00:00 with no ticks.
        ExpectSameTime(read.entries[0].modified, c.expectModified);
        ExpectSameTime(read.entries[0].created, c.created);
        ExpectSameTime(read.entries[0].accessed, c.accessed);
    }
}

TEST_F(PackWriterTest, LargeSizeFieldsReadBack) {
    // Forced 64-bit fields on a small entry.
    MemorySink sink;
    WriterOptions options;
    options.forceLargeSizes = true;
    ArchiveWriter writer(sink, options);
    const std::string text = "large form";
    MemorySource source(text.data(), text.size());
    ASSERT_EQ(writer.AddFile(Entry(u"small.bin", 0x20), source), WriteStatus::kOk);
    ASSERT_EQ(writer.Finish(), WriteStatus::kOk);
    ReadArchive read = ReadBack(sink.Bytes());
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_NE(read.entries[0].flags & fmt::kFileLarge, 0);
    EXPECT_EQ(read.entries[0].unpackedSize, text.size());
    EXPECT_EQ(read.entries[0].data, text);

    // Sizes at and past 4 GiB, as headers only (the reader does not need the data).
    struct Sizes {
        uint64_t packed, unpacked;
    };
    // 5 GiB packed and 4 GiB unpacked exceed 32 bits. An unpacked size of all ones needs the large
    // form because it would read as unknown. {1, 0} fits the small form.
    const Sizes sizes[] = {{5ull << 30, 1ull << 32}, {0xFFFFFFFFull, 0xFFFFFFFFull}, {1, 0}};
    for (const Sizes& s : sizes) {
        zem::pack::HeaderFields f;
        f.blockType = fmt::kFileHeader;
        f.flags = fmt::kFlagDataFollows;
        f.packedSize = s.packed;
        f.unpackedSize = s.unpacked;
        f.name = {'b', 'i', 'g'};
        f.method = fmt::kMethodStore;
        f.unpackVersion = fmt::kVersionCurrent;
        f.times.modified = Stamp(2022, 1, 1, 0, 0, 0, 0);
        f.large = false;
        bool needsLarge = zem::pack::NeedsLargeForm(s.packed, s.unpacked);
        // With `large` false, BuildFileHeader returns an empty header exactly when the sizes need
        // the large form.
        EXPECT_EQ(zem::pack::BuildFileHeader(f).empty(), needsLarge);
        f.large = true;
        std::vector<uint8_t> bytes;
        // The archive is only the marker, a main header and the file header, with no data and no
        // end header.
        zem::pack::AppendMarker(&bytes);
        std::vector<uint8_t> main = zem::pack::BuildMainHeader(0);
        std::vector<uint8_t> header = zem::pack::BuildFileHeader(f);
        bytes.insert(bytes.end(), main.begin(), main.end());
        bytes.insert(bytes.end(), header.begin(), header.end());
        read = ReadBack(bytes);
        ASSERT_EQ(read.entries.size(), 1u);
        EXPECT_EQ(read.entries[0].packedSize, s.packed);
        EXPECT_EQ(read.entries[0].unpackedSize, s.unpacked);
        EXPECT_TRUE(read.checksumsOk);
    }
    // Those archives end inside data that is not there: the reader warns about that.
    EXPECT_EQ(zem::Errors().GetExitCode(), zem::kWarning);
    // Clears the warning so that TearDown's success check holds.
    zem::Errors().ResetErrors();
    // The unpacked size of all ones in the small form would read as "unknown".
    EXPECT_TRUE(zem::pack::NeedsLargeForm(0, 0xFFFFFFFFull));
    // Only the unpacked field reserves all ones: a packed size of all ones still fits the small
    // form.
    EXPECT_FALSE(zem::pack::NeedsLargeForm(0xFFFFFFFFull, 0xFFFFFFFEull));
}

// The comment's stored bytes (UTF-16LE or the bytes given) and what the reader makes of
// them: the text in the ANSI code page, which is UTF-8 on the host.
TEST_F(PackWriterTest, CommentsInEachForm) {
    struct Case {
        std::string text;
        // `text` is what SetComment receives. `stored` decides the expected stored form and,
        // through WideToNarrow, what the reader should give back.
        std::u16string stored;  // UTF-16 text of a wide comment, empty for a single-byte one
    };
    const Case cases[] = {
        {"Title=Setup\r\nSilent=1\r\n", u""},
        {"Title=安装 ünï \U0001F600\r\n", u"Title=安装 ünï \U0001F600\r\n"},
        {"\xEF\xBB\xBFText=说明", u"Text=说明"},  // byte-order mark dropped
        {"caf\xE9 na\xEFve", u""},                // not UTF-8: single bytes
    };
    for (const Case& c : cases) {
        MemorySink sink;
        ArchiveWriter writer(sink);
        ASSERT_EQ(writer.SetComment(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()),
                  WriteStatus::kOk);
        ASSERT_EQ(writer.AddDirectory(Entry(u"d", 0x10)), WriteStatus::kOk);
        // Once an entry has been written, a comment is refused with kCommentTooLate.
        EXPECT_EQ(writer.SetComment(reinterpret_cast<const uint8_t*>("x"), 1),
                  WriteStatus::kCommentTooLate);
        ASSERT_EQ(writer.Finish(), WriteStatus::kOk);

        bool wide = !c.stored.empty();
        std::string storedBytes = c.text;
        std::string ansi = c.text;
        if (wide) {
            storedBytes.clear();
            for (char16_t unit : c.stored) {
                // UTF-16LE: the low byte of each unit comes first.
                storedBytes.push_back(static_cast<char>(unit & 0xFF));
                storedBytes.push_back(static_cast<char>(unit >> 8));
            }
            // Four bytes per UTF-16 unit plus a terminator is enough for the narrow conversion.
            std::vector<char> narrow(c.stored.size() * 4 + 1);
            ASSERT_TRUE(zem::WideToNarrow(c.stored.c_str(), narrow.data(), narrow.size()));
            ansi = narrow.data();
        }
        // The comment header comes right after the main header, its data right after it.
        const std::vector<uint8_t>& b = sink.Bytes();
        // The comment's service header starts right after the marker and the fixed-size main
        // header.
        size_t cmt = fmt::kMarkSize + fmt::kMainHeaderSize;
        ASSERT_GT(b.size(), cmt + 32);
        EXPECT_EQ(b[cmt + fmt::kOffBlockType], fmt::kServiceHeader);
        // The comment header's attribute byte is 1 for a wide comment and 0 for a single-byte one.
        EXPECT_EQ(b[cmt + fmt::kOffAttributes], wide ? 1 : 0);
        // The block size is a little-endian 16-bit field; the comment data starts that many bytes
        // after the header start.
        size_t dataPos = cmt + (b[cmt + fmt::kOffBlockSize] | b[cmt + fmt::kOffBlockSize + 1] << 8);
        ASSERT_LE(dataPos + storedBytes.size(), b.size());
        EXPECT_EQ(std::string(b.begin() + dataPos, b.begin() + dataPos + storedBytes.size()),
                  storedBytes);

        ReadArchive read = ReadBack(b);
        ASSERT_TRUE(read.commentFound);
        EXPECT_EQ(read.comment, ansi);
        ASSERT_EQ(read.entries.size(), 1u);
    }
}

// Gives some bytes, then fails.
class FailingSource : public zem::pack::ByteSource {
public:
    // The first call fills up to 100 bytes with 'f' and returns that count; every later call
    // returns -1, so an entry fails after it has begun.
    int64_t Read(void* buffer, size_t size) override {
        if (calls++ > 0) return -1;
        std::memset(buffer, 'f', size < 100 ? size : 100);
        return size < 100 ? int64_t(size) : 100;
    }
    int calls = 0;
};

// A failed entry leaves no trace: the archive is byte for byte the one written without it,
// whether the failure comes in the middle or at the end.
TEST_F(PackWriterTest, FailedEntriesAreRolledBack) {
    const std::string one = "first", two = "second";
    // Builds the same archive with and without the failing entries, so the two outputs can be
    // compared byte for byte.
    auto build = [&](bool withFailures) {
        MemorySink sink;
        ArchiveWriter writer(sink);
        MemorySource s1(one.data(), one.size());
        EXPECT_EQ(writer.AddFile(Entry(u"one.txt", 0x20), s1), WriteStatus::kOk);
        if (withFailures) {
            FailingSource bad;
            EXPECT_EQ(writer.AddFile(Entry(u"bad.txt", 0x20), bad), WriteStatus::kSourceFailed);
            // "../evil.txt" is refused as a bad name before any data is read.
            EXPECT_EQ(writer.AddFile(Entry(u"../evil.txt", 0x20), bad), WriteStatus::kBadName);
        }
        MemorySource s2(two.data(), two.size());
        EXPECT_EQ(writer.AddFile(Entry(u"two.txt", 0x20), s2), WriteStatus::kOk);
        if (withFailures) {
            FailingSource bad;
            EXPECT_EQ(writer.AddFile(Entry(u"bad2.txt", 0x20), bad), WriteStatus::kSourceFailed);
        }
        EXPECT_EQ(writer.Finish(), WriteStatus::kOk);
        // A second Finish only reports kFinished.
        EXPECT_EQ(writer.Finish(), WriteStatus::kFinished);
        return sink.Bytes();
    };
    std::vector<uint8_t> clean = build(false);
    // The failed entries, one in the middle and one last, must leave the archive identical to the
    // one written without them.
    EXPECT_EQ(build(true), clean);
    ReadArchive read = ReadBack(clean);
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[1].data, two);
}

// Slashes become backslashes. Empty, absolute, drive-relative, dot, dot-dot, doubled-separator and
// trailing-separator names are refused, and so is a 1024-character name.
TEST(PackEntryNames, NormalizedOrRefused) {
    struct Case {
        std::u16string in;
        const char16_t* out;  // null: refused
    };
    const Case cases[] = {
        {u"a/b\\c.txt", u"a\\b\\c.txt"},
        {u"dir", u"dir"},
        {u"", nullptr},
        {u"/abs", nullptr},
        {u"\\abs", nullptr},
        {u"a//b", nullptr},
        {u"a/", nullptr},
        {u"../x", nullptr},
        {u"a/./b", nullptr},
        {u"C:x", nullptr},
        {std::u16string(1024, u'a'), nullptr},
    };
    for (const Case& c : cases) {
        std::u16string out;
        bool ok = zem::pack::NormalizeEntryName(c.in, &out);
        EXPECT_EQ(ok, c.out != nullptr);
        // The output is compared only when the name was accepted.
        if (ok && c.out != nullptr) {
            EXPECT_EQ(out, c.out);
        }
    }
}

}  // namespace
