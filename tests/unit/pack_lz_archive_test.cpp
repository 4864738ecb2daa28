// Compressed archives from the archive writer, read back by the core reader and decoded
// entry after entry as an extraction does: methods and flags of solid and non-solid
// archives, entries that do not compress stored instead, and entries that fail or cannot
// be stored again leaving the solid stream intact for the entries after them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "crypt/crc32.h"
#include "pack/archive_writer.h"
#include "pack/data_encoder.h"
#include "report/error_handler.h"
#include "tests/unit/lz_stream_writer.h"
#include "tests/unit/pack_round_trip.h"
#include "unpack/unpacker.h"

namespace {

namespace fmt = zem::format;
using zem::pack::ArchiveWriter;
using zem::pack::EntryInfo;
using zem::pack::LzDataEncoder;
using zem::pack::MemorySink;
using zem::pack::MemorySource;
using zem::pack::WriterOptions;
using zem::pack::WriteStatus;
using zem::test::Bytes;
using zem::test::RandomBytes;

// Letters a to p at random: half the size packed, and every stretch of a few bytes rare
// enough that even the fastest level finds its earlier copy.
Bytes Text(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(size);
    for (uint8_t& b : out) b = uint8_t('a' + random() % 16);
    return out;
}

// A source that cannot be read twice, and optionally fails after some bytes.
class OneWaySource : public zem::pack::ByteSource {
public:
    OneWaySource(const Bytes& data, size_t failAt = SIZE_MAX) : bytes(data), failAfter(failAt) {}
    int64_t Read(void* buffer, size_t size) override {
        if (at >= failAfter) return -1;
        size_t n = std::min({size, bytes.size() - at, size_t(7777)});
        if (n != 0) std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return int64_t(n);
    }

private:
    const Bytes& bytes;
    size_t failAfter;
    size_t at = 0;
};

struct Entry {
    std::string name;
    uint16_t flags;
    uint8_t method;
    uint8_t version;
    uint64_t packedSize;
    uint32_t crc;
    Bytes data;  // decoded (or copied) as an extraction would
};

struct Archive {
    bool opened = false;
    bool solidFlag = false;
    std::vector<Entry> entries;
};

// Walks the archive with the core reader; one unpacker decodes every compressed entry in
// order, solid or not as its header says.
Archive ReadAndDecode(const Bytes& bytes) {
    Archive result;
    std::string path = testing::TempDir() + "pack_lz_archive.zem";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return result;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::unique_ptr<zem::Archive> owner(new zem::Archive());
    zem::Archive& archive = *owner;
    zem::test::MemoryIo io;
    zem::Unpacker unpacker;
    unpacker.Create(&io);
    unpacker.Init();
    if (!archive.OpenExisting(path.c_str(), nullptr, false, false)) return result;
    result.opened = archive.IsArchive(false);
    result.solidFlag = archive.isSolid;
    while (result.opened && archive.ReadHeader() != 0) {
        if (archive.curHeaderType == fmt::kEndOfArchive) break;
        if (archive.curHeaderType == fmt::kFileHeader) {
            const zem::FileHeader& h = archive.fileHeader;
            Entry e{
                h.name, h.blockFlags, h.method, h.unpackVersion, uint64_t(h.packedSize), h.dataCrc,
                {}};
            Bytes packed(size_t(h.packedSize));
            archive.Seek(archive.nextBlockPos - h.packedSize, zem::kFromStart);
            if (!packed.empty()) archive.Read(packed.data(), uint32_t(packed.size()));
            if ((h.blockFlags & fmt::kFileDirectoryMask) == fmt::kFileDirectoryMask) {
            } else if (h.method == fmt::kMethodStore) {
                e.data = packed;
            } else {
                io.input = packed;
                io.readPos = 0;
                io.output.clear();
                unpacker.SetOutputSize(h.unpackedSize);
                unpacker.Unpack(h.unpackVersion, (h.blockFlags & fmt::kFileSolid) != 0);
                e.data.assign(io.output.begin(), io.output.end());
            }
            result.entries.push_back(e);
        }
        archive.SeekToNext();
    }
    archive.Close();
    std::remove(path.c_str());
    return result;
}

EntryInfo Info(const std::string& name, uint32_t attributes = 0x20) {
    EntryInfo info;
    info.name.assign(name.begin(), name.end());
    info.attributes = attributes;
    info.times.modified.year = 2024;
    info.times.modified.month = 5;
    info.times.modified.day = 6;
    return info;
}

// Each file's bytes are back, with the CRC of the header.
void ExpectContents(const Archive& read, const std::vector<std::pair<std::string, Bytes>>& files) {
    ASSERT_EQ(read.entries.size(), files.size());
    for (size_t i = 0; i < files.size(); i++) {
        const Entry& e = read.entries[i];
        EXPECT_EQ(e.name, files[i].first);
        EXPECT_TRUE(e.data == files[i].second) << e.name;
        EXPECT_EQ(e.crc, zem::Crc32(files[i].second.data(), files[i].second.size())) << e.name;
    }
}

class PackLzArchiveTest : public testing::Test {
protected:
    void SetUp() override { zem::Errors().ResetErrors(); }
    void TearDown() override { EXPECT_EQ(zem::Errors().GetExitCode(), zem::kSuccess); }
};

// A solid archive: the first compressed entry starts the stream, every compressed entry
// after it continues it, also across a folder and entries that were stored because they
// did not get smaller (random data, empty files).
TEST_F(PackLzArchiveTest, SolidArchiveContinuesAcrossFoldersAndStoredEntries) {
    Bytes text = Text(150000, 1);
    Bytes noise = RandomBytes(40000, 2);
    Bytes later(text.begin() + 5000, text.begin() + 120000);
    std::vector<std::pair<std::string, Bytes>> files = {
        {"empty0", {}}, {"text", text},   {"folder", {}}, {"noise", noise},
        {"empty", {}},  {"later", later}, {"one", {'x'}}, {"more", Text(20000, 3)},
    };
    for (int level = 1; level <= 5; level++) {
        MemorySink sink;
        WriterOptions options;
        options.mainFlags = fmt::kMainSolid;
        LzDataEncoder encoder(level, true);
        ArchiveWriter writer(sink, options, &encoder);
        for (const auto& file : files) {
            if (file.first == "folder") {
                ASSERT_EQ(writer.AddDirectory(Info(file.first, 0x10)), WriteStatus::kOk);
                continue;
            }
            MemorySource source(file.second.data(), file.second.size());
            ASSERT_EQ(writer.AddFile(Info(file.first), source), WriteStatus::kOk);
        }
        ASSERT_EQ(writer.Finish(), WriteStatus::kOk);

        Archive read = ReadAndDecode(sink.Bytes());
        ASSERT_TRUE(read.opened);
        EXPECT_TRUE(read.solidFlag);
        ExpectContents(read, files);
        const uint8_t method = uint8_t('0' + level);
        struct Want {
            uint8_t method;
            bool solid;
        };
        const Want want[] = {{'0', false}, {method, false}, {'0', false}, {'0', false},
                             {'0', false}, {method, true},  {'0', false}, {method, true}};
        for (size_t i = 0; i < files.size(); i++) {
            const Entry& e = read.entries[i];
            if (i == 2) continue;  // the folder
            EXPECT_EQ(e.method, want[i].method) << "level " << level << " " << e.name;
            EXPECT_EQ((e.flags & fmt::kFileSolid) != 0, want[i].solid) << e.name;
            EXPECT_EQ(e.version, fmt::kVersionCurrent);
        }
        // "later" is all in the window already: a few bytes per copy.
        EXPECT_LT(read.entries[5].packedSize, later.size() / 50) << "level " << level;
    }
}

TEST_F(PackLzArchiveTest, NonSolidArchiveStartsEveryEntryAfresh) {
    std::vector<std::pair<std::string, Bytes>> files = {{"a", Text(30000, 4)},
                                                        {"b", Text(30000, 4)},
                                                        {"r", RandomBytes(5000, 5)},
                                                        {"c", Text(9, 6)}};
    for (int level : {1, 3, 5}) {
        MemorySink sink;
        LzDataEncoder encoder(level, false);
        ArchiveWriter writer(sink, WriterOptions(), &encoder);
        for (const auto& file : files) {
            MemorySource source(file.second.data(), file.second.size());
            ASSERT_EQ(writer.AddFile(Info(file.first), source), WriteStatus::kOk);
        }
        ASSERT_EQ(writer.Finish(), WriteStatus::kOk);
        Archive read = ReadAndDecode(sink.Bytes());
        ASSERT_TRUE(read.opened);
        EXPECT_FALSE(read.solidFlag);
        ExpectContents(read, files);
        for (const Entry& e : read.entries) EXPECT_EQ(e.flags & fmt::kFileSolid, 0) << e.name;
        EXPECT_EQ(read.entries[0].method, '0' + level);
        // The same text again costs as much as the first time: nothing is shared.
        EXPECT_EQ(read.entries[0].packedSize, read.entries[1].packedSize);
        EXPECT_EQ(read.entries[2].method, fmt::kMethodStore);
        EXPECT_EQ(read.entries[3].method, fmt::kMethodStore);
    }
}

// A source that fails midway is left out; one that cannot be read again keeps its packed
// form even when it is larger. Either way the solid stream goes on correctly.
TEST_F(PackLzArchiveTest, FailedAndUnrepeatableEntriesKeepTheSolidStreamIntact) {
    Bytes text = Text(100000, 7);
    Bytes noise = RandomBytes(30000, 8);
    Bytes next(text.begin() + 100, text.begin() + 60000);
    for (int level : {1, 2, 4, 5}) {
        MemorySink sink;
        WriterOptions options;
        options.mainFlags = fmt::kMainSolid;
        LzDataEncoder encoder(level, true);
        ArchiveWriter writer(sink, options, &encoder);
        MemorySource s1(text.data(), text.size());
        ASSERT_EQ(writer.AddFile(Info("text"), s1), WriteStatus::kOk);
        OneWaySource failing(noise, 20000);
        ASSERT_EQ(writer.AddFile(Info("failing"), failing), WriteStatus::kSourceFailed);
        OneWaySource once(noise);
        ASSERT_EQ(writer.AddFile(Info("once"), once), WriteStatus::kOk);
        OneWaySource failingText(text, 50000);
        ASSERT_EQ(writer.AddFile(Info("failing text"), failingText), WriteStatus::kSourceFailed);
        MemorySource s2(next.data(), next.size());
        ASSERT_EQ(writer.AddFile(Info("next"), s2), WriteStatus::kOk);
        ASSERT_EQ(writer.Finish(), WriteStatus::kOk);

        Archive read = ReadAndDecode(sink.Bytes());
        ASSERT_TRUE(read.opened);
        ExpectContents(read, {{"text", text}, {"once", noise}, {"next", next}});
        EXPECT_EQ(read.entries[1].method, '0' + level);
        EXPECT_GE(read.entries[1].packedSize, noise.size());
        EXPECT_NE(read.entries[2].flags & fmt::kFileSolid, 0);
    }
}

// An entry long enough to slide the compressor's window cannot be taken back: when it is
// stored, the next entry starts a new stream (not solid), which still decodes.
TEST_F(PackLzArchiveTest, StoredEntryThatSlidTheWindowRestartsTheStream) {
    Bytes text = Text(50000, 9);
    Bytes noise = RandomBytes(13u << 20, 10);
    MemorySink sink;
    WriterOptions options;
    options.mainFlags = fmt::kMainSolid;
    LzDataEncoder encoder(1, true);
    ArchiveWriter writer(sink, options, &encoder);
    MemorySource s1(text.data(), text.size());
    ASSERT_EQ(writer.AddFile(Info("text"), s1), WriteStatus::kOk);
    MemorySource s2(noise.data(), noise.size());
    ASSERT_EQ(writer.AddFile(Info("noise"), s2), WriteStatus::kOk);
    MemorySource s3(text.data(), text.size());
    ASSERT_EQ(writer.AddFile(Info("again"), s3), WriteStatus::kOk);
    ASSERT_EQ(writer.Finish(), WriteStatus::kOk);
    Archive read = ReadAndDecode(sink.Bytes());
    ASSERT_TRUE(read.opened);
    ExpectContents(read, {{"text", text}, {"noise", noise}, {"again", text}});
    EXPECT_EQ(read.entries[1].method, fmt::kMethodStore);
    EXPECT_EQ(read.entries[2].flags & fmt::kFileSolid, 0);
}

}  // namespace
