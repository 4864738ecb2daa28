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
#include "tests/unit/pack_round_trip.h"

namespace {

using zem::pack::LzEncoder;
using zem::test::Bytes;
constexpr double kPi = 3.14159265358979323846;

struct Entry {
    Bytes data;
    bool discard = false;  // compressed, then dropped as a stored entry would be
};

struct Result {
    uint64_t packedSize = 0;
    size_t definitions = 0;  // filter definitions the reader holds after the last entry
};

void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}
void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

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

// Code with calls and jumps to a fixed set of functions, as a compiler leaves it.
Bytes Code(size_t size, uint32_t seed, size_t codeStart) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> functions(300);
    for (uint32_t& f : functions) f = uint32_t(codeStart + rng() % size);
    Bytes b(size);
    for (size_t i = 0; i < size;) {
        uint32_t pick = rng() % 6;
        if (pick < 2 && i + 5 <= size) {
            b[i] = pick == 0 ? 0xE8 : 0xE9;
            uint32_t target = functions[rng() % functions.size()];
            Put32(b, i + 1, uint32_t(target - (codeStart + i + 5)));
            i += 5;
        } else {
            static const uint8_t kOps[] = {0x48, 0x89, 0x8B, 0x83, 0xC3, 0x0F, 0x85, 0x74};
            b[i++] = pick == 2 ? uint8_t(rng()) : kOps[rng() % 8];
        }
    }
    return b;
}

// A PE image: headers, one code section of codeSize bytes at 0x400, then data, whose first
// 1200 bytes are declared as the table of function ranges.
Bytes Executable(size_t codeSize, size_t dataSize, uint32_t seed) {
    Bytes pe(0x400, 0);
    pe[0] = 'M';
    pe[1] = 'Z';
    Put32(pe, 0x3C, 0x80);
    Put32(pe, 0x80, 0x00004550);
    Put16(pe, 0x84, 0x8664);
    Put16(pe, 0x86, 3);
    Put16(pe, 0x94, 0xF0);
    size_t table = 0x80 + 24 + 0xF0;
    std::memcpy(&pe[table], ".text", 5);
    Put32(pe, table + 16, uint32_t(codeSize));
    Put32(pe, table + 20, 0x400);
    Put32(pe, table + 36, 0x60000020);
    std::memcpy(&pe[table + 40], ".data", 5);
    Put32(pe, table + 40 + 16, uint32_t(dataSize));
    Put32(pe, table + 40 + 20, uint32_t(0x400 + codeSize));
    Put32(pe, table + 40 + 36, 0xC0000040);
    std::memcpy(&pe[table + 80], ".pdata", 6);
    Put32(pe, table + 80 + 16, uint32_t(std::min<size_t>(dataSize, 1200)));
    Put32(pe, table + 80 + 20, uint32_t(0x400 + codeSize));
    Put32(pe, table + 80 + 36, 0x40000040);
    Bytes code = Code(codeSize, seed, 0x400);
    pe.insert(pe.end(), code.begin(), code.end());
    std::mt19937 rng(seed);
    uint32_t rva = 0x1000;
    for (size_t i = 0; i < dataSize; i += 4) {
        rva += rng() % 300;
        if (i + 4 <= 1200) {
            pe.insert(pe.end(), {uint8_t(rva), uint8_t(rva >> 8), uint8_t(rva >> 16), 0});
        } else {
            for (size_t k = i; k < i + 4 && k < dataSize; k++)
                pe.push_back(uint8_t(k % 64 < 40 ? 0 : rng() % 16));
        }
    }
    return pe;
}

Bytes Wave(uint32_t channels, uint32_t frames) {
    uint32_t dataSize = channels * 2 * frames;
    Bytes w(44, 0);
    std::memcpy(&w[0], "RIFF", 4);
    Put32(w, 4, 36 + dataSize);
    std::memcpy(&w[8], "WAVEfmt ", 8);
    Put32(w, 16, 16);
    Put16(w, 20, 1);
    Put16(w, 22, channels);
    Put32(w, 24, 44100);
    Put32(w, 28, 44100 * channels * 2);
    Put16(w, 32, channels * 2);
    Put16(w, 34, 16);
    std::memcpy(&w[36], "data", 4);
    Put32(w, 40, dataSize);
    std::mt19937 rng(channels);
    for (uint32_t f = 0; f < frames; f++) {
        for (uint32_t c = 0; c < channels; c++) {
            double t = double(f) / 44100.0;
            int32_t s = int32_t(9000 * std::sin(2 * kPi * (220 + 110 * c) * t) +
                                3000 * std::sin(2 * kPi * 1375 * t) + int32_t(rng() % 64) - 32);
            w.push_back(uint8_t(s));
            w.push_back(uint8_t(uint32_t(s) >> 8));
        }
    }
    return w;
}

Bytes Bitmap(uint32_t width, uint32_t height) {
    uint32_t stride = (width * 3 + 3) & ~3u;
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, 54 + stride * height);
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, width);
    Put32(b, 22, height);
    Put16(b, 26, 1);
    Put16(b, 28, 24);
    std::mt19937 rng(width);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < stride; x++) {
            uint32_t c = x % 3;
            double v = 120 + 60 * std::sin(x / 37.0 + c) * std::cos(y / 23.0) + (rng() % 9);
            b.push_back(x < width * 3 ? uint8_t(v) : 0);
        }
    }
    return b;
}

Bytes Random(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(size);
    for (uint8_t& x : b) x = uint8_t(rng());
    return b;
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
