// The decoders on the golden archives of an independent writer: every compressed entry
// of the LZ, filter and PPM fixtures, solid chains, a window wrap, PPM orders 2 to 64, a
// model restart on full memory and PPM mixed with LZ included, unpacks through the
// archive's data channel to its stored CRC and size.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/archive.h"
#include "archive_test_support.h"
#include "conformance_dir.h"
#include "crypt/data_channel.h"
#include "unpack/unpacker.h"

namespace zem::test {
namespace {

struct EntryResult {
    std::string name;
    bool crcMatches;
    bool sizeMatches;
};

// Unpacks every compressed file entry in archive order with one unpacker, as an
// extraction run does (solid entries continue from the state the previous one left).
std::vector<EntryResult> UnpackAll(const std::string& path) {
    std::vector<EntryResult> results;
    Archive archive;
    if (!archive.OpenAndCheck(path.c_str(), nullptr)) return results;
    DataChannel channel;
    Unpacker unpacker;
    unpacker.Create(&channel);
    unpacker.Init();
    for (int guard = 0; guard < 10000 && archive.ReadHeader() != 0; ++guard) {
        if (archive.curHeaderType == format::kEndOfArchive) break;
        const FileHeader& header = archive.fileHeader;
        if (archive.curHeaderType == format::kFileHeader && !IsDirectory(header) &&
            header.method != format::kMethodStore) {
            channel.ResetChannel();
            channel.SetFiles(&archive, nullptr);
            channel.testMode = true;
            channel.showProgress = false;
            channel.packedLeft = header.packedSize;
            archive.Seek(archive.nextBlockPos - header.packedSize, kFromStart);
            unpacker.SetOutputSize(header.unpackedSize);
            unpacker.Unpack(header.unpackVersion, header.HasFlag(format::kFileSolid));
            results.push_back({header.name, ~channel.unpackedCrc == header.dataCrc,
                               channel.unpackedWritten == header.unpackedSize});
        }
        archive.SeekToNext();
    }
    unpacker.Destroy();
    return results;
}

class LzConformanceTest : public ArchiveTest {};

TEST_F(LzConformanceTest, CompressedFixturesUnpackToTheirChecksums) {
    std::string dir = ConformanceDir();
    struct Fixture {
        const char* file;
        size_t compressedEntries;
    };
    const Fixture fixtures[] = {{"lz-basic/lz-basic.zem", 5},
                                {"lz-constructs/lz-constructs.zem", 3},
                                {"lz-far/lz-far.zem", 1},
                                {"lz-solid/lz-solid.zem", 5},
                                {"lz-window-wrap/lz-window-wrap.zem", 1},
                                {"filt-standard/filt-standard.zem", 2},
                                {"filt-interpreted/filt-interpreted.zem", 7},
                                {"filt-records/filt-records.zem", 2},
                                {"ppm-mix/ppm-mix.zem", 6}};
    std::FILE* probe = std::fopen((dir + "/" + fixtures[0].file).c_str(), "rb");
    ASSERT_NE(probe, nullptr) << "no conformance fixtures at " << dir;
    std::fclose(probe);
    for (const Fixture& f : fixtures) {
        const char* fixture = f.file;
        std::vector<EntryResult> results = UnpackAll(dir + "/" + fixture);
        EXPECT_EQ(results.size(), f.compressedEntries) << fixture;
        for (const EntryResult& r : results) {
            EXPECT_TRUE(r.crcMatches) << fixture << ": " << r.name;
            EXPECT_TRUE(r.sizeMatches) << fixture << ": " << r.name;
        }
    }
}

}  // namespace
}  // namespace zem::test
