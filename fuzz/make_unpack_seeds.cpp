// Writes the seed corpus of the unpacker fuzz target (fuzz/corpus/unpack) from hand-made
// LZ streams: every construct of the format, solid continuation, a PPM start, and filter
// records (definitions, reuse, chains, kept global data, a standard transform, a rejected
// definition whose run the next solid entry completes). Built on demand only: cmake --build <dir>
// --target make_unpack_seeds.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/unit/filter_record_writer.h"
#include "tests/unit/filter_test_programs.h"
#include "tests/unit/lz_stream_writer.h"

namespace {

using namespace zem::test;

// flags byte, 16-bit length of entry 1, entry 1, entry 2 (see unpack_fuzz.cpp).
bool WriteSeed(const std::string& dir, const char* name, uint8_t flags,
               const std::vector<uint8_t>& first, const std::vector<uint8_t>& second) {
    // The length of entry 1 is stored in two bytes, low byte first, after the flags byte.
    std::vector<uint8_t> seed{flags, uint8_t(first.size()), uint8_t(first.size() >> 8)};
    seed.insert(seed.end(), first.begin(), first.end());
    seed.insert(seed.end(), second.begin(), second.end());
    std::FILE* file = std::fopen((dir + "/" + name).c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(seed.data(), 1, seed.size(), file) == seed.size();
    return std::fclose(file) == 0 && ok;
}

// The default code length is 10. Letters get 6, the space gets 4, and every symbol from 256 up
// gets 8, so these tables differ from the default LzTables().
LzTables Skewed() {
    LzTables tables;
    tables.main.assign(zem::test::kMainCount, 10);
    for (uint32_t c = 'a'; c <= 'z'; c++) tables.main[c] = 6;
    tables.main[' '] = 4;
    for (uint32_t s = 256; s < zem::test::kMainCount; s++) tables.main[s] = 8;
    return tables;
}

void AllConstructs(LzStreamWriter& w) {
    // The text repeats itself, so the matches that follow have earlier output to copy from.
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

    // Only the first entry gets a Header. The second entry is written with no header, so it has to
    // reuse the tables and window the first one left.
    LzStreamWriter solid;
    solid.Header(LzTables(), false);
    solid.Literals("solid entries share their window: ");
    solid.Match(10, 20);
    solid.EndEntry(false);
    std::vector<uint8_t> first = solid.TakeEntry();
    solid.Literals("no header here ");
    solid.RepMatch(0, 8);
    solid.EndEntry(true);
    // Flags here are 0x01 | (3 << 2) = 0x0D.
    ok &= WriteSeed(dir, "solid-keeps-tables", 0x01 | (3 << 2), first, solid.TakeEntry());

    LzStreamWriter all;
    all.Header(LzTables(), false);
    AllConstructs(all);
    all.EndEntry(true);
    first = all.TakeEntry();
    // The second entry starts with a header carrying the skewed tables, after the first entry
    // ended with EndEntry(true).
    all.Header(Skewed(), true);
    all.Literals("delta coded tables after the end of an entry");
    all.EndEntry(false);
    std::vector<uint8_t> second = all.TakeEntry();
    ok &= WriteSeed(dir, "constructs-then-delta-tables", 0x01 | (4 << 2), first, second);
    // The same two entries make two seeds that differ only in their flags: 0x11 and 0x0B.
    ok &= WriteSeed(dir, "constructs-in-small-pieces", 0x03 | (2 << 2), first, second);

    LzStreamWriter blocks;
    blocks.Header(Skewed(), false);
    blocks.Literals("several blocks in one entry ");
    // Tables change twice inside one entry, from skewed to default and back to skewed.
    blocks.NewTables(LzTables(), true);
    blocks.Match(20, 9);
    blocks.NewTables(Skewed(), false);
    blocks.Literals("and back");
    blocks.EndEntry(false);
    // Entry 2 is empty and the flags are 0x20 | (5 << 2) = 0x34.
    ok &= WriteSeed(dir, "new-tables-inside-entry", 0x20 | (5 << 2), blocks.TakeEntry(), {});

    LzStreamWriter ppm;
    ppm.Header(LzTables(), false);
    ppm.Literals("lz before a ppm block");
    // After symbol 256 come a single 1 bit, padding to a byte boundary, and a 16-bit value. The
    // entry is taken without EndEntry, and entry 2 is three raw bytes.
    ppm.Main(256);
    ppm.bits.Put(1, 1);
    ppm.bits.AlignToByte();
    ppm.bits.Put(0xA51F, 16);
    ok &= WriteSeed(dir, "ppm-block-start", 3 << 2, ppm.TakeEntry(), {0x80, 0x07, 0x00});

    LzStreamWriter filter;
    filter.Header(LzTables(), false);
    filter.Literals("a filter record follows");
    // Symbol 257 is followed by the byte 0x81 and a 16-bit zero, with no EndEntry before the entry
    // is taken.
    filter.Main(257);
    filter.bits.Put(0x81, 8);
    filter.bits.Put(0, 16);
    ok &= WriteSeed(dir, "filter-record", 3 << 2, filter.TakeEntry(), {});

    LzStreamWriter records;
    records.Header(LzTables(), false);
    records.Literals("records: ");
    // Three numbered records carry programs: the halving program, AddProgram(1), and the delta
    // program with r0 set to 3.
    PutRecord(records, Record(kNumbered | kLength, 1, 4, 40, HalveProgram()));
    PutRecord(records, Record(kNumbered | kLength, 2, 4, 20, AddProgram(1)));
    PutRecord(records,
              Record(kNumbered | kLength | kRegisters, 3, 50, 30, DeltaProgram()).Regs({{0, 3}}));
    records.Literals("a chain halves this block and adds one; a delta filter follows, ");
    records.Match(30, 40);
    records.EndEntry(false);
    first = records.TakeEntry();
    PutRecord(records, Record(kNumbered | kFar, 2, 0));  // filter 1, remembered length
    // This record carries the four data bytes 1, 2, 3, 4 and is followed by 600 literal 'q' bytes.
    PutRecord(records, Record(kLength | kData, 0, 300, 12).Data({1, 2, 3, 4}));
    records.Literals(std::string(600, 'q'));
    records.EndEntry(false);
    ok &= WriteSeed(dir, "filter-chain-then-solid-reuse", 0x01 | (4 << 2), first,
                    records.TakeEntry());

    LzStreamWriter kept;
    kept.Header(LzTables(), false);
    for (int i = 0; i < 4; i++) {
        // Only the first of the four records defines the counter program with its flags; the later
        // ones carry registers only. The length 4 matches the four literals "wxyz" after each
        // record, and r0 is 4 except in the third record, where it is 0.
        Record counter(i == 0 ? kNumbered | kLength | kRegisters | kData : kRegisters, 1, 0, 4,
                       i == 0 ? CounterProgram() : std::vector<uint8_t>());
        PutRecord(kept, counter.Regs({{0, uint32_t(i == 2 ? 0 : 4)}}).Data({9, 0, 0, 0}));
        kept.Literals("wxyz");
    }
    kept.EndEntry(false);
    ok &= WriteSeed(dir, "filter-kept-global-data", 3 << 2, kept.TakeEntry(), {});

    LzStreamWriter x86;
    x86.Header(LzTables(), false);
    PutRecord(x86, Record(kNumbered | kLength, 1, 0, 200, X86Program(false)));
    // Each pass writes 0xE8, the byte i and the three bytes 10 00 00, five bytes in all. Forty
    // passes give the 200 bytes named as the record's length.
    for (int i = 0; i < 40; i++) {
        x86.Literal(0xE8);
        // The explicit count of 3 keeps the two zero bytes, which a plain C string would cut off.
        x86.Literals(std::string(1, char(i)) + std::string("\x10\x00\x00", 3));
    }
    x86.EndEntry(false);
    ok &= WriteSeed(dir, "filter-x86-program", 0x02 | (3 << 2), x86.TakeEntry(), {});

    LzStreamWriter rejected;
    rejected.Header(LzTables(), false);
    rejected.Literals("rejected: ");
    // This record has a code size of 0. Entry 1 is taken without EndEntry, so the solid entry 2
    // continues straight from it.
    PutRecord(rejected, Record(kNumbered | kLength, 1, 2, 16).CodeSize(0));
    first = rejected.TakeEntry();
    rejected.Literals("the queued run passes this block as it is");
    PutRecord(rejected, Record(kLength, 0, 0, 8));
    rejected.Literals("and this one");
    rejected.EndEntry(false);
    ok &=
        WriteSeed(dir, "filter-rejected-then-solid", 0x01 | (3 << 2), first, rejected.TakeEntry());

    LzStreamWriter clipped;
    clipped.Header(LzTables(), false);
    clipped.Literal('z');
    // One literal and 300 matches of 258 bytes give 1 + 300 * 258 = 77,401 bytes of output; the
    // flags are 2 << 2 = 0x08.
    for (int i = 0; i < 300; i++) clipped.Match(258, 1);
    clipped.EndEntry(false);
    ok &= WriteSeed(dir, "output-past-dest-size", 2 << 2, clipped.TakeEntry(), {});

    // Every seed is attempted even if an earlier write failed; any failure yields exit status 1.
    if (!ok) std::fprintf(stderr, "cannot write the seeds into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
