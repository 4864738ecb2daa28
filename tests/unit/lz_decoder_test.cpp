// The LZ decoder on hand-made bit streams: literals, matches, distance slots and bonuses,
// repeated and short distances, low-distance repeats, block ends and table deltas, solid
// entries, clipped output, truncated and hostile input. Expected bytes come from the
// stream writer's model of what each written construct means.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/lz_format.h"
#include "tests/unit/lz_stream_writer.h"
#include "unpack/unpacker.h"

namespace zem {
namespace {

using test::LzStreamWriter;
using test::LzTables;
using test::MemoryIo;

class LzDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        unpacker.Create(&io);
        unpacker.Init();
    }
    void TearDown() override { unpacker.Destroy(); }

    std::string Decode(const std::vector<uint8_t>& stream, int64_t destSize, bool solid = false,
                       uint32_t version = 29) {
        io.input = stream;
        io.readPos = 0;
        io.output.clear();
        unpacker.SetOutputSize(destSize);
        unpacker.Unpack(version, solid);
        EXPECT_FALSE(io.badRequest) << "a read request was not a multiple of 16";
        return io.output;
    }
    std::string DecodeAll(const LzStreamWriter& w) {
        return Decode(w.Bytes(), int64_t(w.expected.size()) + 4096);
    }

    MemoryIo io;
    Unpacker unpacker;
};

void RandomLiterals(LzStreamWriter& w, size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    for (size_t i = 0; i < count; i++) w.Literal(uint8_t(random()));
}

TEST(LzTables, DistanceSlotsHaveThePublishedBases) {
    const lz::DistanceSlotTable& t = lz::kDistanceSlotTable;
    const uint32_t firstBases[] = {0, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96};
    const uint32_t firstBits[] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
    for (uint32_t s = 0; s < 14; s++) {
        EXPECT_EQ(t.base[s], firstBases[s]) << s;
        EXPECT_EQ(t.bits[s], firstBits[s]) << s;
    }
    EXPECT_EQ(t.base[33], 98304u);
    EXPECT_EQ(t.bits[33], 15);
    for (uint32_t s = 34; s < 48; s++) {
        EXPECT_EQ(t.base[s], 131072u + 65536u * (s - 34)) << s;
        EXPECT_EQ(t.bits[s], 16) << s;
    }
    for (uint32_t s = 48; s < 60; s++) {
        EXPECT_EQ(t.base[s], 1048576u + 262144u * (s - 48)) << s;
        EXPECT_EQ(t.bits[s], 18) << s;
    }
    EXPECT_EQ(t.base[59] + (1u << t.bits[59]), 4194304u);
}

TEST_F(LzDecoderTest, LiteralsUpToTheEndOfTheEntry) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    w.Literals("Hello, window");
    w.EndEntry(false);
    w.Literals("after the end");
    EXPECT_EQ(Decode(w.Bytes(), 1000), "Hello, window");
    EXPECT_EQ(unpacker.writtenSize, 13);
    EXPECT_TRUE(unpacker.tablesRead);
}

TEST_F(LzDecoderTest, EveryCodedMatchLength) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    w.Literals("abcdefghijk");
    for (uint32_t length = 3; length <= 258; length++) w.Match(length, 1 + length % 11);
    w.EndEntry(false);
    EXPECT_EQ(DecodeAll(w), w.expected);
}

TEST_F(LzDecoderTest, DistanceBonusesAddOneAndTwoBytes) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    RandomLiterals(w, 300000, 1);
    struct Case {
        uint32_t distance, codedLength, outputLength;
    };
    const Case cases[] = {{1, 5, 5},      {8191, 5, 5},   {8192, 5, 6},       {8193, 3, 4},
                          {262143, 5, 6}, {262144, 5, 7}, {299999, 258, 260}, {12, 4, 4}};
    for (const Case& c : cases) {
        w.PutMatchLength(c.codedLength);
        w.PutDistance(c.distance);
        w.Copy(c.outputLength, c.distance);
    }
    w.EndEntry(false);
    EXPECT_EQ(DecodeAll(w), w.expected);
}

// More than 4 MiB through the window: runs whose destination and whose source cross the
// window end, then the smallest and largest distance of every slot, flushes on the way.
TEST_F(LzDecoderTest, WindowWrapAndEveryDistanceSlot) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    RandomLiterals(w, 65536, 2);
    std::mt19937 random(3);
    while (w.expected.size() < kWindowSize - 300) {
        w.Match(250, 1 + random() % uint32_t(w.expected.size()));
    }
    while (w.expected.size() < kWindowSize - 100) w.Literal(uint8_t(random()));
    w.Match(250, 70000);  // destination crosses the end
    uint32_t pastEnd = uint32_t(w.expected.size()) - kWindowSize;
    w.Match(200, pastEnd + 30);  // source starts 30 bytes before the end
    for (uint32_t slot = 0; slot < 60; slot++) {
        uint32_t first = w.slots.base[slot] + 1;
        uint32_t last = w.slots.base[slot] + (1u << w.slots.bits[slot]);
        w.Match(6, first);
        w.Match(7, last);
    }
    w.EndEntry(false);
    std::string out = DecodeAll(w);
    ASSERT_EQ(out.size(), w.expected.size());
    EXPECT_TRUE(out == w.expected);
}

// Copies that read the window's oldest bytes, just ahead of the write position, followed by
// literals that overwrite those bytes: each copy must have read them first. Distances around
// half the window too, where copies start to be held back until the next one is decoded.
TEST_F(LzDecoderTest, FarCopiesReadTheOldestBytesBeforeLiteralsFollow) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    RandomLiterals(w, 65536, 11);
    std::mt19937 random(12);
    while (w.expected.size() < kWindowSize + 5000) {
        w.Match(250, 1 + random() % uint32_t(w.expected.size()));
    }
    const uint32_t distances[] = {
        kWindowSize,         kWindowSize - 1, kWindowSize - 5,     kWindowSize - 300,
        kWindowSize / 2 + 1, kWindowSize / 2, kWindowSize / 2 - 1, 70000};
    for (uint32_t distance : distances) {
        for (uint32_t length : {5u, 20u, 255u}) {
            w.Match(length, distance);
            for (int i = 0; i < 300; i++) w.Literal(uint8_t(random()));
            w.Match(length, distance);
            w.Match(length, 3);
            w.Literal(uint8_t(random()));
        }
    }
    w.EndEntry(false);
    std::string out = DecodeAll(w);
    ASSERT_EQ(out.size(), w.expected.size());
    EXPECT_TRUE(out == w.expected);
}

// Every shape of copy the window sees, against the byte-by-byte meaning of a match: sources
// just behind the destination (repeating patterns), far behind, just ahead (the longest
// distances, whose bytes the copy must read before it overwrites them), and runs crossing
// the window end. Bytes around each run must stay as they were.
TEST(LzWindowCopy, EveryShapeMatchesTheByteModel) {
    std::vector<uint8_t> window(kWindowSize);
    std::mt19937 random(11);
    for (uint8_t& b : window) b = uint8_t(random());
    std::vector<uint8_t> model = window;
    test::MemoryIo io;
    Unpacker unpacker;
    unpacker.Create(&io);
    unpacker.Init(window.data());

    const uint32_t destinations[] = {1000, 70000, kWindowSize - 300, kWindowSize - 9};
    std::vector<uint32_t> distances;
    for (uint32_t d = 1; d <= 40; d++) distances.push_back(d);
    for (uint32_t d : {100u, 5000u, 300000u}) distances.push_back(d);
    for (uint32_t d = kWindowSize - 40; d <= kWindowSize; d++) distances.push_back(d);
    const uint32_t lengths[] = {2,  3,  4,  5,  7,  8,  9,   15,  16,  17,
                                20, 31, 32, 33, 40, 64, 100, 257, 258, 259};
    constexpr uint32_t kAround = 32;
    for (uint32_t dest : destinations) {
        for (uint32_t distance : distances) {
            for (uint32_t length : lengths) {
                for (uint32_t i = 0; i < length; i++) {
                    model[(dest + i) & kWindowMask] = model[(dest - distance + i) & kWindowMask];
                }
                unpacker.unpPos = dest;
                unpacker.CopyMatch(length, distance);
                ASSERT_EQ(unpacker.unpPos, (dest + length) & kWindowMask);
                for (uint32_t i = 0; i < length + 2 * kAround; i++) {
                    uint32_t at = (dest - kAround + i) & kWindowMask;
                    ASSERT_EQ(window[at], model[at])
                        << "destination " << dest << " distance " << distance << " length "
                        << length << " byte " << int64_t(i) - int64_t(kAround);
                }
            }
        }
    }
    unpacker.Destroy();
}

// Copies one after the other, as decoding makes them, twice around the window: every run
// holds the bytes of the byte-by-byte model, also where the longest distances read the
// bytes just ahead of the previous run.
TEST(LzWindowCopy, ConsecutiveCopiesMatchTheByteModel) {
    std::vector<uint8_t> window(kWindowSize);
    std::mt19937 random(12);
    for (uint8_t& b : window) b = uint8_t(random());
    std::vector<uint8_t> model = window;
    test::MemoryIo io;
    Unpacker unpacker;
    unpacker.Create(&io);
    unpacker.Init(window.data());
    uint32_t dest = 12345;
    unpacker.unpPos = dest;
    for (uint64_t written = 0; written < 2ull * kWindowSize;) {
        uint32_t pick = random() % 4;
        uint32_t distance = pick == 0   ? 1 + random() % 40
                            : pick == 1 ? 1 + random() % 1000000
                                        : kWindowSize - random() % 48;
        uint32_t length = 2 + random() % (pick == 3 ? 258 : 20);
        for (uint32_t i = 0; i < length; i++) {
            model[(dest + i) & kWindowMask] = model[(dest - distance + i) & kWindowMask];
        }
        unpacker.CopyMatch(length, distance);
        for (uint32_t i = 0; i < length; i++) {
            uint32_t at = (dest + i) & kWindowMask;
            ASSERT_EQ(window[at], model[at]) << "after " << written << " bytes, distance "
                                             << distance << " length " << length << " byte " << i;
        }
        dest = (dest + length) & kWindowMask;
        written += length;
    }
    unpacker.Destroy();
}

TEST_F(LzDecoderTest, RepeatedDistancesRotate) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    RandomLiterals(w, 64, 4);
    w.Match(3, 10);        // oldDist 10
    w.Match(4, 20);        // 20 10
    w.Match(5, 30);        // 30 20 10
    w.Match(6, 40);        // 40 30 20 10
    w.RepMatch(3, 7, 10);  // 10 40 30 20
    w.RepMatch(3, 3, 20);  // 20 10 40 30
    w.RepMatch(2, 4, 40);  // 40 20 10 30
    w.RepMatch(1, 5, 20);  // 20 40 10 30
    w.RepMatch(0, 6, 20);  // unchanged
    w.RepMatch(3, 8, 30);  // 30 20 40 10
    w.RepeatLast();        // 8 bytes at 30
    w.ShortMatch(5);       // 5 30 20 40
    w.RepMatch(3, 9, 40);  // 40 5 30 20
    w.RepMatch(2, 10, 30);
    for (uint32_t length = 2; length <= 257; length++) w.RepMatch(0, length, 30);
    w.EndEntry(false);
    EXPECT_EQ(DecodeAll(w), w.expected);
}

TEST_F(LzDecoderTest, RepeatLastMatchSymbol) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    w.Literals("ab");
    w.RepeatLast();  // no match yet: nothing
    w.Literals("c");
    RandomLiterals(w, 9000, 5);
    w.ShortMatch(7);
    w.RepeatLast();     // length 2 at 7
    w.Match(10, 8192);  // coded as 9, one bonus byte
    w.RepeatLast();     // the full 10 bytes again
    w.EndEntry(false);
    std::string out = DecodeAll(w);
    EXPECT_EQ(out.substr(0, 3), "abc");
    EXPECT_EQ(out, w.expected);
}

TEST_F(LzDecoderTest, ShortDistancesOfEverySlot) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    RandomLiterals(w, 300, 6);
    for (uint32_t distance :
         {1u, 4u, 5u, 8u, 9u, 16u, 17u, 32u, 33u, 64u, 65u, 128u, 129u, 192u, 193u, 256u}) {
        w.ShortMatch(distance);
    }
    w.EndEntry(false);
    EXPECT_EQ(DecodeAll(w), w.expected);
}

// Distance slots above 9 take their low four bits from the low-distance table; symbol 16
// there repeats the previous low part for this and the next 15 such distances.
TEST_F(LzDecoderTest, LowDistanceRepeats) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    RandomLiterals(w, 5000, 7);
    auto upper = [&w](uint32_t slot, uint32_t direct, int32_t low, uint32_t distance) {
        w.PutMatchLength(4);
        w.Dist(slot);
        uint32_t bits = w.slots.bits[slot];
        if (bits > 4) w.bits.Put(direct, bits - 4);
        if (low >= 0) w.Low(uint32_t(low));
        w.Copy(4, distance);
    };
    upper(10, 0, 7, 33 + 7);             // slot 10: base 32, all four bits from the table
    upper(12, 1, 16, 65 + 16 + 7);       // repeat starts: low part 7
    for (uint32_t i = 0; i < 15; i++) {  // the next 15 upper distances read no low symbol
        if (i == 5) w.Match(3, 20);      // slots up to 9 do not count
        if (i == 6) w.ShortMatch(3);
        upper(20, i, -1, 1025 + (i << 4) + 7);
    }
    upper(11, 0, 3, 49 + 3);          // counted out: a symbol again
    upper(21, 2, 16, 1537 + 32 + 3);  // a repeat of 3
    upper(10, 0, -1, 33 + 3);
    // A new block header ends the repeat and forgets the low part.
    w.NewTables(LzTables(), true);
    upper(12, 0, 9, 65 + 9);
    upper(12, 0, 16, 65 + 9);
    w.EndEntry(false);
    EXPECT_EQ(DecodeAll(w), w.expected);
}

TEST_F(LzDecoderTest, NewTablesInsideAnEntryAndDeltaCodedLengths) {
    LzTables skewed;
    skewed.main.assign(test::kMainCount, 10);
    skewed.main['e'] = 3;
    for (uint32_t s = 256; s < test::kMainCount; s++) skewed.main[s] = 9;
    skewed.dist.assign(test::kDistCount, 7);
    skewed.rep.assign(test::kRepCount, 6);
    skewed.rep[0] = 1;
    LzStreamWriter w;
    w.Header(LzTables(), false);
    w.Literals("uniform ");
    w.NewTables(skewed, true);  // lengths sent as deltas to the uniform set
    w.Literals("eerie here ");
    w.Match(5, 6);
    w.RepMatch(0, 2, 6);
    w.NewTables(LzTables(), false);  // absolute lengths again
    w.Literals("back");
    w.NewTables(skewed, false);
    w.Literals("eee");
    w.EndEntry(false);
    EXPECT_EQ(DecodeAll(w), w.expected);
}

// Code-length codes with the escape forms (15 z = z + 2 zeros, 15 0 = length 15) and the run
// symbols 16..19, including a repeat as the first length (it repeats zero) and a zero run that
// runs past the last of the 404 lengths.
TEST_F(LzDecoderTest, HeaderWithRunsAndEscapes) {
    LzStreamWriter w;
    w.bits.Put(0, 2);  // LZ block, absolute lengths
    // Lengths of symbols 0..19: 3 for 0, 5, 6, 9, 16, 17, 18 and 15 for 19.
    for (uint32_t nibble : {3u, 15u, 2u, 3u, 3u, 0u, 0u, 3u, 15u, 4u, 3u, 3u, 3u, 15u, 0u}) {
        w.bits.Put(nibble, 4);
    }
    std::vector<uint8_t> bitLengths = {3, 0, 0, 0, 0, 3, 3, 0, 0, 3, 0, 0, 0, 0, 0, 0, 3, 3, 3, 15};
    std::vector<test::Code> codes = test::CanonicalCodes(bitLengths);
    auto put = [&](uint32_t symbol, uint32_t extraBits = 0, uint32_t extra = 0) {
        w.bits.Put(codes[symbol].bits, codes[symbol].length);
        if (extraBits != 0) w.bits.Put(extra, extraBits);
    };
    // Main: symbols 0..2 none (a leading repeat copies zero), 3..255 length 9, 256..298
    // length 9; then distances 6, low 5, repeat lengths 5, with the last 8 zero.
    put(16, 3, 0);    // 3 times the "previous" length: zero
    put(9);           // symbol 3: 9
    put(17, 7, 127);  // 138 more
    put(17, 7, 127);  // 138 more: up to symbol 279
    put(16, 3, 7);    // 10 more: 289
    put(16, 3, 6);    // 9 more: up to symbol 298
    put(6);           // dist 0
    put(17, 7, 48);   // 59 more
    put(5);           // low 0
    put(16, 3, 7);    // 10
    put(16, 3, 3);    // 6: 17 low lengths
    put(5);           // rep 0
    put(17, 7, 8);    // 19 more: 20 repeat lengths
    put(19, 7, 127);  // 138 zeros, stopping after the last length
    LzTables tables;
    tables.main.assign(test::kMainCount, 9);
    tables.main[0] = tables.main[1] = tables.main[2] = 0;
    for (uint32_t i = 20; i < test::kRepCount; i++) tables.rep[i] = 0;
    w.Use(tables);
    w.Literals("with runs");
    w.Match(5, 4);
    w.RepMatch(0, 3, 4);
    w.EndEntry(false);
    EXPECT_EQ(DecodeAll(w), w.expected);
}

// Entry 1 ends with both bits clear: the next solid entry has no header and decodes with
// the same tables, distances and window. Entry 2 ends asking for new tables: entry 3 starts
// with a header (delta-coded against entry 1's lengths). Entry 4, not solid, starts afresh.
TEST_F(LzDecoderTest, SolidEntriesKeepTablesDistancesAndWindow) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    w.Literals("first entry, ");
    w.Match(6, 13);
    w.EndEntry(false);
    std::string expected1 = w.expected;
    std::vector<uint8_t> entry1 = w.TakeEntry();

    w.RepMatch(0, 4, 13);  // the distance of entry 1's match
    w.RepeatLast();        // this repeat's 4 bytes again
    w.Match(5, 19);        // reaches back into entry 1
    w.Literals("!");
    w.EndEntry(true);
    std::string expected2 = w.expected.substr(expected1.size());
    std::vector<uint8_t> entry2 = w.TakeEntry();

    LzTables other;
    other.main.assign(test::kMainCount, 10);
    other.main['x'] = 2;
    w.Header(other, true);
    w.Literals("xx-x");
    w.RepMatch(1, 3, 13);  // oldDist is 19 13 ...
    w.EndEntry(false);
    std::string expected3 = w.expected.substr(expected1.size() + expected2.size());
    std::vector<uint8_t> entry3 = w.TakeEntry();

    EXPECT_EQ(Decode(entry1, 1000), expected1);
    EXPECT_TRUE(unpacker.tablesRead);
    EXPECT_EQ(Decode(entry2, 1000, true), expected2);
    EXPECT_FALSE(unpacker.tablesRead);
    EXPECT_EQ(Decode(entry3, 1000, true), expected3);

    // Not solid: tables are read again and repeated distances start from zero.
    LzStreamWriter fresh;
    fresh.Header(LzTables(), false);
    fresh.Literals("new");
    fresh.EndEntry(false);
    EXPECT_EQ(Decode(fresh.Bytes(), 1000), "new");
    EXPECT_EQ(unpacker.unpPos, 3u);
    EXPECT_EQ(unpacker.oldDist[0], 0u);
}

TEST_F(LzDecoderTest, OutputIsClippedToDestSizeWhileWrittenSizeCountsOn) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    w.Literals("Hello, window");
    w.Match(20, 8);
    w.EndEntry(false);
    EXPECT_EQ(Decode(w.Bytes(), 5), "Hello");
    EXPECT_EQ(unpacker.writtenSize, 33);
    EXPECT_EQ(Decode(w.Bytes(), 0), "");
    EXPECT_EQ(unpacker.writtenSize, 0);  // nothing counted once destSize is reached
    EXPECT_EQ(io.writeCalls, 1u);        // only the first decode wrote
}

TEST_F(LzDecoderTest, WriteDataClipsAtDestSize) {
    struct Case {
        int64_t written, dest;
        uint32_t size;
        size_t passed;
        int64_t writtenAfter;
    };
    const Case cases[] = {{0, 10, 4, 4, 4},   {8, 10, 4, 2, 12}, {10, 10, 4, 0, 10},
                          {12, 10, 4, 0, 12}, {0, 0, 0, 0, 0},   {3, 10, 0, 0, 3}};
    uint8_t data[4] = {'a', 'b', 'c', 'd'};
    for (const Case& c : cases) {
        io.output.clear();
        unpacker.writtenSize = c.written;
        unpacker.SetOutputSize(c.dest);
        unpacker.WriteData(data, c.size);
        EXPECT_EQ(io.output, std::string("abcd", c.passed)) << c.written << "/" << c.dest;
        EXPECT_EQ(unpacker.writtenSize, c.writtenAfter) << c.written << "/" << c.dest;
    }
}

// The unread tail moves to the front only once more than half of the buffer is consumed;
// requests are rounded down to multiples of 16, so a nearly full buffer asks for nothing.
TEST_F(LzDecoderTest, FillInputCompactsPastHalfAndAsksInSixteens) {
    struct Case {
        int32_t readTop, pos;
        int32_t request;  // -1: no read at all
        int32_t posAfter, readTopAfter;
        bool ok;
    };
    const Case cases[] = {
        {32768, 16385, 16384, 0, 16383 + 16384, true},  // compacts, then fills up
        {32768, 32768, 32768, 0, 32768, true},          // nothing unread: compacts to empty
        {32760, 16384, 0, 16384, 32760, true},          // not past half: 8 bytes free, asks 0
        {20000, 100, 12768, 100, 32768, true},          // not past half: fills the rest
        {100, 101, -1, 101, 100, false},                // read past the valid bytes
    };
    io.input.assign(40000, 0x5A);
    for (const Case& c : cases) {
        unpacker.reader.Reset();
        for (int32_t i = 0; i < kInputBufferSize; i++) unpacker.reader.buffer[i] = uint8_t(i / 128);
        unpacker.readTop = c.readTop;
        unpacker.reader.pos = c.pos;
        uint8_t firstUnread = unpacker.reader.buffer[c.pos < kInputBufferSize ? c.pos : 0];
        io.readPos = 0;
        io.lastRequest = -1;
        EXPECT_EQ(unpacker.FillInput(), c.ok) << c.readTop << "/" << c.pos;
        EXPECT_EQ(io.lastRequest, c.request) << c.readTop << "/" << c.pos;
        EXPECT_EQ(unpacker.reader.pos, c.posAfter) << c.readTop << "/" << c.pos;
        if (!c.ok) continue;
        EXPECT_EQ(unpacker.readTop, c.readTopAfter) << c.readTop << "/" << c.pos;
        EXPECT_EQ(unpacker.readBorder, c.readTopAfter - 30);
        if (c.pos < c.readTop) {
            EXPECT_EQ(unpacker.reader.buffer[c.posAfter], firstUnread);
        }
    }
    io.failReads = true;
    unpacker.readTop = 1000;
    unpacker.reader.pos = 0;
    EXPECT_FALSE(unpacker.FillInput());
    EXPECT_EQ(unpacker.readTop, 1000);
}

// The window is the output buffer: the first flush comes once fewer than 260 bytes are free
// ahead of unpPos. When that flush takes writtenSize past destSize, decoding ends there.
TEST_F(LzDecoderTest, EntryLongerThanItsSizeStopsAtTheFirstFlush) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    w.Literal('a');
    for (int i = 0; i < 20000; i++) w.Match(250, 1);
    w.EndEntry(false);
    // unpPos after k matches is 1 + 250k; the first pass that finds unpPos above
    // 4194304 - 260 flushes: k = 16777.
    EXPECT_EQ(Decode(w.Bytes(), 100), std::string(100, 'a'));
    EXPECT_EQ(unpacker.writtenSize, 1 + 250 * 16777);
    EXPECT_EQ(unpacker.unpPos, uint32_t(1 + 250 * 16777));
}

TEST_F(LzDecoderTest, StreamsAcrossManyRefills) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    RandomLiterals(w, 40000, 8);
    std::mt19937 random(9);
    for (int i = 0; i < 30000; i++) {
        if (random() % 3 == 0) {
            w.Match(5 + random() % 40, 1 + random() % 40000);
        } else {
            w.Literal(uint8_t(random()));
        }
    }
    w.EndEntry(false);
    ASSERT_GT(w.Bytes().size(), size_t(3 * kInputBufferSize));
    for (int32_t piece : {16, 100, 4096, 1 << 30}) {
        io.piece = piece;
        std::string out = DecodeAll(w);
        EXPECT_TRUE(out == w.expected) << "pieces of " << piece;
    }
}

// Cut anywhere, a stream still decodes every construct that lies wholly before the cut,
// and decoding ends (whatever the zero bytes behind the cut decode to).
TEST_F(LzDecoderTest, TruncatedInputKeepsTheCompletePrefix) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    std::mt19937 random(10);
    RandomLiterals(w, 20, 11);
    for (uint32_t distance : {3u, 7u, 1u, 12u}) w.Match(4, distance);
    for (int i = 0; i < 120; i++) {
        uint32_t kind = random() % 10;
        if (kind < 3) {
            w.Literal(uint8_t(random()));
        } else if (kind < 5) {
            w.Match(3 + random() % 256, 1 + random() % 20);
        } else if (kind < 7) {
            w.ShortMatch(1 + random() % 20);
        } else if (kind < 9) {
            w.RepMatch(random() % 4, 2 + random() % 30);
        } else {
            w.NewTables(LzTables(), true);
        }
    }
    w.EndEntry(false);
    std::vector<uint8_t> stream = w.Bytes();
    for (size_t cut = 0; cut <= stream.size(); cut++) {
        std::vector<uint8_t> part(stream.begin(), stream.begin() + long(cut));
        size_t complete = 0;
        for (const auto& mark : w.marks) {
            if (mark.first <= cut * 8) complete = mark.second;
        }
        std::memset(unpacker.reader.buffer, 0, kInputBufferSize);
        std::string out = Decode(part, int64_t(w.expected.size()) + 100000);
        ASSERT_GE(out.size(), complete) << "cut at " << cut;
        ASSERT_EQ(out.substr(0, complete), w.expected.substr(0, complete)) << "cut at " << cut;
    }
}

TEST_F(LzDecoderTest, ChannelFailureStopsDecoding) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    RandomLiterals(w, 200, 12);
    w.EndEntry(false);
    io.failReads = true;
    EXPECT_EQ(Decode(w.Bytes(), 1000), "");
    EXPECT_EQ(io.writeCalls, 0u);
    io.failReads = false;

    // Failing on the second read: what was decoded from the first 400 bytes is written. The
    // header takes 263 of them and a literal 9 bits; decoding asks for more 30 bytes early.
    io.piece = 400;
    io.failFromCall = 2;
    io.readCalls = 0;
    std::string out = Decode(w.Bytes(), 1000);
    EXPECT_GE(out.size(), (370u - 263u) * 8 / 9);
    EXPECT_LE(out.size(), (400u - 263u) * 8 / 9);
    EXPECT_EQ(out, w.expected.substr(0, out.size()));
}

TEST_F(LzDecoderTest, PpmBlockThatCannotStartStopsTheEntry) {
    // At the start, continuing a model that does not exist: nothing decoded, nothing written.
    EXPECT_EQ(Decode({0x80, 0x12, 0x34, 0x56, 0x78}, 1000), "");
    EXPECT_EQ(io.writeCalls, 0u);
    EXPECT_EQ(unpacker.blockType, kBlockPpm);

    // After an LZ block ending with "new tables", a new model of order 1: the LZ output is
    // kept.
    LzStreamWriter w;
    w.Header(LzTables(), false);
    w.Literals("before ppm");
    w.Main(256);
    w.bits.Put(1, 1);
    w.bits.AlignToByte();
    w.bits.Put(0xA0, 8);
    w.Literals("never");
    EXPECT_EQ(Decode(w.Bytes(), 1000), "before ppm");

    // A later entry that is not solid decodes normally.
    LzStreamWriter next;
    next.Header(LzTables(), false);
    next.Literals("lz again");
    next.EndEntry(false);
    EXPECT_EQ(Decode(next.Bytes(), 1000), "lz again");
}

TEST_F(LzDecoderTest, FilterRecordStopsTheEntry) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    w.Literals("before the filter");
    w.Main(257);
    w.bits.Put(0x80, 8);
    w.Literals("never");
    EXPECT_EQ(Decode(w.Bytes(), 1000), "before the filter");
}

TEST_F(LzDecoderTest, OtherUnpackVersionsDoNothing) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    w.Literals("abc");
    w.EndEntry(false);
    EXPECT_EQ(Decode(w.Bytes(), 100), "abc");
    EXPECT_EQ(Decode(w.Bytes(), 100, false, 36), "abc");
    int32_t reads = io.readCalls;
    for (uint32_t version : {0u, 15u, 20u, 26u, 28u, 30u, 35u, 37u, 255u}) {
        EXPECT_EQ(Decode(w.Bytes(), 100, false, version), "") << version;
    }
    EXPECT_EQ(io.readCalls, reads);
    EXPECT_EQ(unpacker.unpPos, 3u);
    EXPECT_EQ(unpacker.writtenSize, 3);
}

}  // namespace
}  // namespace zem
