// Writes the seed corpus of the unpacker fuzz target (fuzz/corpus/unpack) from hand-made
// LZ streams: every construct of the format, solid continuation, a PPM start and a filter
// record. Built on demand only: cmake --build <dir> --target make_unpack_seeds.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/unit/lz_stream_writer.h"

namespace {

using zem::test::LzStreamWriter;
using zem::test::LzTables;

// flags byte, 16-bit length of entry 1, entry 1, entry 2 (see unpack_fuzz.cpp).
bool WriteSeed(const std::string& dir, const char* name, uint8_t flags,
               const std::vector<uint8_t>& first, const std::vector<uint8_t>& second) {
    std::vector<uint8_t> seed{flags, uint8_t(first.size()), uint8_t(first.size() >> 8)};
    seed.insert(seed.end(), first.begin(), first.end());
    seed.insert(seed.end(), second.begin(), second.end());
    std::FILE* file = std::fopen((dir + "/" + name).c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(seed.data(), 1, seed.size(), file) == seed.size();
    return std::fclose(file) == 0 && ok;
}

LzTables Skewed() {
    LzTables tables;
    tables.main.assign(zem::test::kMainCount, 10);
    for (uint32_t c = 'a'; c <= 'z'; c++) tables.main[c] = 6;
    tables.main[' '] = 4;
    for (uint32_t s = 256; s < zem::test::kMainCount; s++) tables.main[s] = 8;
    return tables;
}

void AllConstructs(LzStreamWriter& w) {
    w.Literals("all constructs of the lz format, all constructs of the lz format");
    w.Match(12, 30);
    w.Match(9, 17);
    w.ShortMatch(5);
    w.Match(4, 3);
    w.RepMatch(3, 6);
    w.RepMatch(1, 2);
    w.RepeatLast();
    w.PutMatchLength(4);  // upper slot with a low-distance repeat
    w.Dist(10);
    w.Low(16);
    w.Copy(4, 33);
    w.Match(40, 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_unpack_seeds <corpus dir>\n");
        return 1;
    }
    std::string dir = argv[1];
    bool ok = true;

    LzStreamWriter solid;
    solid.Header(LzTables(), false);
    solid.Literals("solid entries share their window: ");
    solid.Match(10, 20);
    solid.EndEntry(false);
    std::vector<uint8_t> first = solid.TakeEntry();
    solid.Literals("no header here ");
    solid.RepMatch(0, 8);
    solid.EndEntry(true);
    ok &= WriteSeed(dir, "solid-keeps-tables", 0x01 | (3 << 2), first, solid.TakeEntry());

    LzStreamWriter all;
    all.Header(LzTables(), false);
    AllConstructs(all);
    all.EndEntry(true);
    first = all.TakeEntry();
    all.Header(Skewed(), true);
    all.Literals("delta coded tables after the end of an entry");
    all.EndEntry(false);
    std::vector<uint8_t> second = all.TakeEntry();
    ok &= WriteSeed(dir, "constructs-then-delta-tables", 0x01 | (4 << 2), first, second);
    ok &= WriteSeed(dir, "constructs-in-small-pieces", 0x03 | (2 << 2), first, second);

    LzStreamWriter blocks;
    blocks.Header(Skewed(), false);
    blocks.Literals("several blocks in one entry ");
    blocks.NewTables(LzTables(), true);
    blocks.Match(20, 9);
    blocks.NewTables(Skewed(), false);
    blocks.Literals("and back");
    blocks.EndEntry(false);
    ok &= WriteSeed(dir, "new-tables-inside-entry", 0x20 | (5 << 2), blocks.TakeEntry(), {});

    LzStreamWriter ppm;
    ppm.Header(LzTables(), false);
    ppm.Literals("lz before a ppm block");
    ppm.Main(256);
    ppm.bits.Put(1, 1);
    ppm.bits.AlignToByte();
    ppm.bits.Put(0xA51F, 16);
    ok &= WriteSeed(dir, "ppm-block-start", 3 << 2, ppm.TakeEntry(), {0x80, 0x07, 0x00});

    LzStreamWriter filter;
    filter.Header(LzTables(), false);
    filter.Literals("a filter record follows");
    filter.Main(257);
    filter.bits.Put(0x81, 8);
    filter.bits.Put(0, 16);
    ok &= WriteSeed(dir, "filter-record", 3 << 2, filter.TakeEntry(), {});

    LzStreamWriter clipped;
    clipped.Header(LzTables(), false);
    clipped.Literal('z');
    for (int i = 0; i < 300; i++) clipped.Match(258, 1);
    clipped.EndEntry(false);
    ok &= WriteSeed(dir, "output-past-dest-size", 2 << 2, clipped.TakeEntry(), {});

    if (!ok) std::fprintf(stderr, "cannot write the seeds into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
