// The decoders on the golden archives of an independent writer: every compressed entry of
// the LZ, filter and PPM fixtures (solid chains, a window wrap, PPM orders 2 to 64, a model
// restart on full memory and PPM mixed with LZ included) unpacks through the archive's data
// channel to the bytes the manifest gives (SHA-256 and size) and to its stored CRC.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/data_channel.h"
#include "archive_test_support.h"
#include "conformance_manifest.h"
#include "sha256.h"
#include "unpack/unpacker.h"

namespace zem::test {
namespace {

struct UnpackedEntry {
    std::string name;  // '/'-separated, as the manifest names files
    bool compressed;
    bool crcMatches;
    int64_t size;
    std::string sha256;
};

// Every file entry in archive order; the compressed ones unpacked into memory with one
// unpacker, as an extraction run does (solid entries continue from the state the previous
// one left). False when the archive does not open.
bool UnpackAll(const std::string& path, std::vector<UnpackedEntry>& entries) {
    Archive archive;
    if (!archive.OpenAndCheck(path.c_str(), nullptr)) return false;
    DataChannel channel;
    Unpacker unpacker;
    unpacker.Create(&channel);
    unpacker.Init();
    for (int guard = 0; guard < 10000 && archive.ReadHeader() != 0; ++guard) {
        if (archive.curHeaderType == format::kEndOfArchive) break;
        const FileHeader& header = archive.fileHeader;
        if (archive.curHeaderType == format::kFileHeader && !IsDirectory(header)) {
            UnpackedEntry entry{header.name, header.method != format::kMethodStore, false, 0, ""};
            for (char& c : entry.name) c = c == '\\' ? '/' : c;
            // Fixtures are small; a size beyond this is a misread header, not data.
            if (entry.compressed && header.unpackedSize <= (64 << 20)) {
                std::vector<uint8_t> output(size_t(header.unpackedSize) + 1);
                channel.ResetChannel();
                channel.SetFiles(&archive, nullptr);
                channel.SetMemoryOutput(output.data(), uint32_t(header.unpackedSize));
                channel.showProgress = false;
                channel.packedLeft = header.packedSize;
                archive.Seek(archive.nextBlockPos - header.packedSize, kFromStart);
                unpacker.SetOutputSize(header.unpackedSize);
                unpacker.Unpack(header.unpackVersion, header.HasFlag(format::kFileSolid));
                entry.crcMatches = ~channel.unpackedCrc == header.dataCrc;
                entry.size = channel.unpackedWritten;
                size_t kept = size_t(channel.toMemoryPos - output.data());
                entry.sha256 = Sha256Hex(output.data(), kept);
            }
            entries.push_back(entry);
        }
        archive.SeekToNext();
    }
    unpacker.Destroy();
    return true;
}

struct ManifestFile {
    std::string sha256;
    int64_t size;
};

std::map<std::string, ManifestFile> FilesOf(const Json& fixture) {
    std::map<std::string, ManifestFile> files;
    for (const Json& f : fixture["files"].items) {
        files[f["name"].text] = {f["sha256"].text, int64_t(f["size"].number)};
    }
    return files;
}

// Entries a full extraction decodes without writing them (solid archives keep their state).
std::set<std::string> SkippedOf(const Json& fixture) {
    std::set<std::string> skipped;
    for (const Json& v : fixture["verdicts"].items) {
        if (v["verdict"].text != "solid_skipped") continue;
        std::string name = v["name"].text;
        for (char& c : name) c = c == '\\' ? '/' : c;
        skipped.insert(name);
    }
    return skipped;
}

class LzConformanceTest : public ArchiveTest {};

TEST_F(LzConformanceTest, CompressedEntriesUnpackToTheManifestsBytes) {
    Json manifest;
    ASSERT_TRUE(LoadManifest(manifest));
    int fixtures = 0;
    for (const char* group : {"lz", "lz-big", "filters", "ppm"}) {
        for (const Json* fixture : FixturesOfGroup(manifest, group)) {
            const std::string file = (*fixture)["file"].text;
            SCOPED_TRACE(file);
            ++fixtures;
            std::vector<UnpackedEntry> entries;
            ASSERT_TRUE(UnpackAll(ConformanceDir() + "/" + file, entries));
            std::map<std::string, ManifestFile> wanted = FilesOf(*fixture);
            std::set<std::string> skipped = SkippedOf(*fixture);
            int compressed = 0;
            for (const UnpackedEntry& e : entries) {
                if (!e.compressed) continue;
                ++compressed;
                EXPECT_TRUE(e.crcMatches) << e.name;
                if (skipped.count(e.name) != 0) continue;
                auto it = wanted.find(e.name);
                if (it == wanted.end()) {
                    ADD_FAILURE() << e.name << " is no file of the manifest";
                    continue;
                }
                EXPECT_EQ(e.size, it->second.size) << e.name;
                EXPECT_EQ(e.sha256, it->second.sha256) << e.name;
            }
            EXPECT_GT(compressed, 0) << "no compressed entry";
            // Every file the manifest promises is an entry of the archive.
            for (const auto& w : wanted) {
                bool present = false;
                for (const UnpackedEntry& e : entries) present = present || e.name == w.first;
                EXPECT_TRUE(present) << w.first << " is missing from the archive";
            }
        }
    }
    EXPECT_GE(fixtures, 9) << "the LZ, big LZ, filter and PPM fixtures must all be found";
}

}  // namespace
}  // namespace zem::test
