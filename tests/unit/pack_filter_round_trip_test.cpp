// The LZ compressor with filters against the project's decoder: executables (generated and
// real), PCM audio, 24-bit pictures and tables of no known format come back byte for byte,
// their filters are in the stream and pay; blocks cross the window end; solid runs reuse
// definitions; a dropped entry leaves the reader's filter state as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "pack/lz_encoder.h"
#include "tests/unit/filter_sample_files.h"
#include "tests/unit/pack_round_trip.h"

namespace {

using zem::pack::LzEncoder;
using zem::test::Bitmap;
using zem::test::Bytes;
using zem::test::Executable;
using zem::test::Put16;
using zem::test::Put32;
using zem::test::Random;
using zem::test::Wave;

struct Entry {
    Bytes data;
    bool discard = false;  // compressed, then dropped as a stored entry would be
};

struct Result {
    uint64_t packedSize = 0;
    size_t definitions = 0;  // filter definitions the reader holds after the last entry
};

// Compresses the entries and decodes the kept ones in order with one unpacker; fails the
// test on any difference.
Result RoundTrip(int level, bool filters, const std::vector<Entry>& entries, bool solid) {
    LzEncoder encoder(level);
    encoder.EnableFilters(filters);
    zem::test::EntryDecoder decoder;
    Result result;
    bool continuing = false;
    for (size_t e = 0; e < entries.size(); e++) {
        SCOPED_TRACE(e);
        Bytes packed = zem::test::EncodeEntry(encoder, entries[e].data, continuing, 70000);
        if (entries[e].discard) {
            continuing = encoder.DiscardEntry() && continuing;
            continue;
        }
        result.packedSize += packed.size();
        EXPECT_TRUE(decoder.DecodesTo(packed, entries[e].data, continuing));
        continuing = solid;
    }
    result.definitions = decoder.unpacker.filters.Count();
    return result;
}

TEST(PackFilterRoundTrip, GeneratedFilesComeBackAndTheirFiltersPay) {
    const std::vector<Bytes> files = {Executable(600000, 50000, 1), Wave(2, 150000), Wave(1, 40000),
                                      Bitmap(640, 400), Bitmap(332, 101)};
    for (size_t i = 0; i < files.size(); i++) {
        SCOPED_TRACE(i);
        Result plain = RoundTrip(3, false, {{files[i]}}, false);
        Result filtered = RoundTrip(3, true, {{files[i]}}, false);
        EXPECT_EQ(plain.definitions, 0u);
        EXPECT_GE(filtered.definitions, 1u);
        EXPECT_LT(filtered.packedSize, plain.packedSize);
    }
}

TEST(PackFilterRoundTrip, EveryLevelAndSmallPieces) {
    std::vector<Entry> entries = {{Executable(300000, 1000, 2)}, {Wave(2, 30000)}};
    for (int level = LzEncoder::kMinLevel; level <= LzEncoder::kMaxLevel; level++) {
        SCOPED_TRACE(level);
        RoundTrip(level, true, entries, level % 2 == 0);
    }
}

TEST(PackFilterRoundTrip, NoiseAndFakeHeadersAreLeftAlone) {
    Bytes fake = Random(100000, 4);
    fake[0] = 'M';
    fake[1] = 'Z';  // no PE header behind it
    Result r = RoundTrip(2, true, {{fake}, {Bytes()}, {Bytes{'M', 'Z'}}, {Random(10, 5)}}, true);
    EXPECT_EQ(r.definitions, 0u);
}

// Data of no known format: records with steadily growing fields and headerless samples are
// filtered and shrink; a text table with the same rhythm, which the compressor's repeats
// take better, and noise are left alone.
TEST(PackFilterRoundTrip, DataOfUnknownFormatIsFilteredOnlyWhereItPays) {
    std::mt19937 rng(12);
    Bytes records;
    uint32_t counter = 0, stamp = 1700000000, level = 1000;
    for (int i = 0; i < 60000; i++) {
        counter += 1 + rng() % 4;
        stamp += rng() % 3;
        level += rng() % 5 - 2;
        Bytes r(12);
        Put32(r, 0, counter);
        Put32(r, 4, stamp);
        Put16(r, 8, level);
        Put16(r, 10, rng() % 4);
        records.insert(records.end(), r.begin(), r.end());
    }
    Bytes wave = Wave(2, 100000);
    Bytes samples(wave.begin() + 44, wave.end());
    // Rows of 1000 bytes break the RGB filter's rhythm: the pixels are unknown data.
    for (const Bytes& data : {records, samples, Bitmap(333, 150)}) {
        Result plain = RoundTrip(3, false, {{data}}, false);
        Result filtered = RoundTrip(3, true, {{data}}, false);
        EXPECT_GE(filtered.definitions, 1u);
        EXPECT_LT(double(filtered.packedSize), 0.9 * double(plain.packedSize));
    }
    std::string table;
    for (uint32_t code = 0x4E00; table.size() < 200000; code += 1 + rng() % 6) {
        char line[16];
        std::snprintf(line, sizeof line, "<U%04X>\n", code);
        table += line;
    }
    Result text =
        RoundTrip(3, true, {{Bytes(table.begin(), table.end())}, {Random(200000, 13)}}, false);
    EXPECT_EQ(text.definitions, 0u);
}

// A block of code that lies across the end of the reader's 4 MiB window, and one code
// section longer than the window.
TEST(PackFilterRoundTrip, BlocksAcrossTheWindowEnd) {
    std::vector<Entry> entries = {{Random((4u << 20) - 100000, 6)}, {Executable(400000, 0, 7)}};
    RoundTrip(1, true, entries, true);
    RoundTrip(1, true, {{Executable(5u << 20, 1000, 8)}}, false);
}

// Solid runs keep the definitions: the reader ends with one per filter type in use. A
// dropped entry's definitions never reach the reader, so the next entry defines its own.
TEST(PackFilterRoundTrip, SolidRunsReuseDefinitionsAndDroppedEntriesLeaveNoTrace) {
    std::vector<Entry> entries = {{Executable(100000, 0, 9)}, {Executable(100000, 0, 10)},
                                  {Wave(2, 20000), true},     {Bitmap(200, 100), true},
                                  {Wave(1, 20000)},           {Executable(70000, 500, 11)}};
    Result r = RoundTrip(3, true, entries, true);
    EXPECT_GE(r.definitions, 2u);  // x86 and the sample (or table) filters
    EXPECT_LE(r.definitions, 3u);
}

std::vector<std::filesystem::path> SystemDlls(size_t count) {
    std::vector<std::filesystem::path> found;
    const char* folders[] = {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
                             "/usr/lib/x86_64-linux-gnu/wine/i386-windows",
                             "/usr/x86_64-w64-mingw32/lib"};
    const char* names[] = {"cabinet.dll", "msacm32.dll", "version.dll", "zlib1.dll",
                           "libwinpthread-1.dll"};
    for (const char* folder : folders) {
        for (const char* name : names) {
            std::filesystem::path p = std::filesystem::path(folder) / name;
            std::error_code ec;
            if (found.size() < count && std::filesystem::is_regular_file(p, ec)) found.push_back(p);
        }
    }
    return found;
}

TEST(PackFilterRoundTrip, RealWindowsLibraries) {
    std::vector<std::filesystem::path> dlls = SystemDlls(3);
    if (dlls.empty()) GTEST_SKIP() << "no Windows DLLs on this machine";
    std::vector<Entry> entries;
    for (const auto& path : dlls) {
        std::ifstream in(path, std::ios::binary);
        entries.push_back({Bytes(std::istreambuf_iterator<char>(in), {})});
    }
    Result plain = RoundTrip(3, false, entries, true);
    Result filtered = RoundTrip(3, true, entries, true);
    EXPECT_GE(filtered.definitions, 1u);
    EXPECT_LT(filtered.packedSize, plain.packedSize);
}

}  // namespace
