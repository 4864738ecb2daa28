// The LZ compressor against the project's decoder: every level, entries of generated data
// (random, text-like, runs, far repeats, empty, one byte, longer than the window), solid
// runs that go on with or renew the decoder state, and the window-flush trap of 260-byte
// copies.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pack/lz_encoder.h"
#include "tests/unit/pack_round_trip.h"

namespace {

using zem::pack::LzEncoder;
using zem::test::Bytes;
using zem::test::EncodeEntry;
using zem::test::RandomBytes;

// One entry as the archive would hold it.
struct Packed {
    Bytes stream;
    bool solid;
};

std::vector<Packed> Compress(int level, const std::vector<Bytes>& entries, bool solid,
                             size_t piece = 100000) {
    LzEncoder encoder(level);
    std::vector<Packed> packed;
    for (size_t e = 0; e < entries.size(); e++) {
        bool entrySolid = solid && e != 0;
        packed.push_back({EncodeEntry(encoder, entries[e], entrySolid, piece), entrySolid});
    }
    return packed;
}

// True when every entry gave back exactly its bytes.
::testing::AssertionResult RoundTrips(int level, const std::vector<Bytes>& entries, bool solid,
                                      size_t piece = 100000) {
    std::vector<Packed> packed = Compress(level, entries, solid, piece);
    zem::test::EntryDecoder decoder;
    for (size_t e = 0; e < entries.size(); e++) {
        ::testing::AssertionResult same =
            decoder.DecodesTo(packed[e].stream, entries[e], packed[e].solid);
        if (!same) return same << " (level " << level << ", entry " << e << ")";
    }
    return ::testing::AssertionSuccess();
}

// Words of a small vocabulary with skewed frequencies, lines and punctuation.
Bytes TextLike(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::string> words;
    for (int i = 0; i < 2000; i++) {
        std::string w;
        size_t len = 2 + random() % 9;
        for (size_t k = 0; k < len; k++) w.push_back(char('a' + random() % 26));
        words.push_back(w);
    }
    Bytes out;
    while (out.size() < size) {
        // Squaring a uniform value favours the first words, as in real text.
        double u = std::uniform_real_distribution<double>(0, 1)(random);
        const std::string& w = words[size_t(u * u * u * double(words.size()))];
        out.insert(out.end(), w.begin(), w.end());
        uint32_t r = random() % 20;
        out.push_back(r == 0 ? '\n' : r == 1 ? ',' : ' ');
    }
    out.resize(size);
    return out;
}

// Runs of one byte of all lengths, between short random stretches.
Bytes Runs(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < size) {
        size_t run = random() % 5 == 0 ? random() % 3000 : random() % 300;
        out.insert(out.end(), run, uint8_t(random() % 4));
        for (uint32_t k = random() % 6; k > 0; k--) out.push_back(uint8_t(random()));
    }
    out.resize(size);
    return out;
}

// Pieces of earlier data repeated from far away (up to the whole window and beyond), with
// small changes, so that far matches, long lengths and recent distances all occur.
Bytes FarRepeats(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out = RandomBytes(70000, seed + 1);
    while (out.size() < size) {
        uint32_t kind = random() % 4;
        size_t len = kind == 0 ? 2 + random() % 30 : 200 + random() % 5000;
        size_t back = kind == 1 ? out.size() - random() % 300 : random() % out.size();
        if (kind == 2 && out.size() > 4194300) back = out.size() - 4194304 + random() % 64;
        for (size_t k = 0; k < len; k++) out.push_back(out[back + k]);
        if (random() % 3 == 0) out.push_back(uint8_t(random()));
    }
    out.resize(size);
    return out;
}

class LzRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(LzRoundTrip, GeneratedDataOfEveryKind) {
    int level = GetParam();
    EXPECT_TRUE(RoundTrips(level, {RandomBytes(300000, 1)}, false));
    EXPECT_TRUE(RoundTrips(level, {TextLike(600000, 2)}, false));
    EXPECT_TRUE(RoundTrips(level, {Runs(400000, 3)}, false));
    EXPECT_TRUE(RoundTrips(level, {FarRepeats(700000, 4)}, false));
}

TEST_P(LzRoundTrip, EmptyAndTinyEntriesAloneAndInSolidRuns) {
    int level = GetParam();
    std::vector<Bytes> entries = {{}, {'x'}, {}, {0, 0}, Bytes(3, 7), {'x'}, TextLike(50, 9), {}};
    EXPECT_TRUE(RoundTrips(level, entries, false));
    EXPECT_TRUE(RoundTrips(level, entries, true));
}

TEST_P(LzRoundTrip, SolidEntriesShareWindowAndTables) {
    int level = GetParam();
    Bytes text = TextLike(200000, 5);
    std::vector<Bytes> entries = {text,
                                  Bytes(text.begin() + 1000, text.begin() + 90000),
                                  RandomBytes(20000, 6),
                                  Runs(30000, 7),
                                  text,
                                  TextLike(5000, 8)};
    std::vector<Packed> solid = Compress(level, entries, true);
    std::vector<Packed> alone = Compress(level, entries, false);
    // The repeated text costs next to nothing when the window still holds it.
    EXPECT_LT(solid[4].stream.size() * 20, alone[4].stream.size());
    EXPECT_TRUE(RoundTrips(level, entries, true));
    EXPECT_TRUE(RoundTrips(level, entries, false));
}

INSTANTIATE_TEST_SUITE_P(Levels, LzRoundTrip, ::testing::Range(1, 6));

// Entries longer than the window, fed in pieces of every size, at the fastest and the best
// level; solid so that the second entry starts in the middle of a window cycle.
TEST(LzRoundTripLong, EntriesCrossingTheWindowSize) {
    std::vector<Bytes> entries = {FarRepeats(4194304 + 70001, 11), TextLike(3000000, 12)};
    for (int level : {1, 5}) {
        EXPECT_TRUE(RoundTrips(level, entries, true, 1 + 65536 * uint32_t(level)));
    }
}

// The fastest level indexes only some positions and strides over data that finds nothing:
// inputs where a stride meets the end of the data, the end of the window or the start of
// something it could have matched.
TEST(LzRoundTripFastest, InputsThatEndOrTurnInTheMiddleOfAStride) {
    Bytes random = RandomBytes(200000, 31);
    Bytes twice = random;
    twice.insert(twice.end(), random.begin(), random.end());
    // A random block that returns at the largest distance and one byte beyond it.
    Bytes windowEnd = RandomBytes(4194303 + 40000, 32);
    std::copy(windowEnd.begin() + 10, windowEnd.begin() + 30000, windowEnd.begin() + 4194313);
    std::copy(windowEnd.begin() + 1, windowEnd.begin() + 9000, windowEnd.begin() + 4194305 + 30000);
    struct Case {
        const char* name;
        Bytes data;
        size_t piece;
    };
    const Case cases[] = {
        {"empty", {}, 1},
        {"one byte", {'x'}, 1},
        {"five bytes", {1, 2, 3, 4, 5}, 2},
        {"a run", Bytes(700000, 0), 65536},
        {"random, one byte at a time", RandomBytes(5000, 33), 1},
        {"random, then repeated", twice, 4096},
        {"repeats at the window's end", windowEnd, 100000},
        {"larger than the window", FarRepeats(4194304 + 300000, 34), 65536},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(RoundTrips(1, {c.data}, false, c.piece)) << c.name;
        EXPECT_TRUE(RoundTrips(1, {Bytes(1000, 'a'), c.data, TextLike(3000, 35)}, true, c.piece))
            << c.name << " (solid)";
    }
}

// Strides skip positions of the first copy; the second copy must still be found.
TEST(LzRoundTripFastest, DataCrossedInStridesIsFoundWhenItRepeats) {
    Bytes random = RandomBytes(300000, 41);
    Bytes twice = random;
    twice.insert(twice.end(), random.begin(), random.end());
    size_t once = Compress(1, {random}, false)[0].stream.size();
    size_t both = Compress(1, {twice}, false)[0].stream.size();
    EXPECT_LT(both, once + once / 20);
}

// The decoder passes bytes on only while fewer than 260 are free ahead of its write
// position. A copy of exactly 260 bytes started when 260 are free would let the write
// position meet the flush position, and the whole window would be lost. Only matches
// farther than 262143 bytes reach 260 through their length code, so: a random block of a
// little over 300000 bytes, repeated, whose copies of the longest length start exactly 260
// bytes before the end of the window (phase 24) or next to it; then the same with small
// changes that shift the copies through every phase, over more than two window cycles.
TEST(LzRoundTripLong, LongCopiesNeverCatchUpWithTheFlushPosition) {
    for (uint32_t phase : {24u, 23u, 25u}) {
        Bytes unit = RandomBytes(300000 + phase, phase);
        Bytes data;
        while (data.size() < 4194304 + 300000) data.insert(data.end(), unit.begin(), unit.end());
        for (int level : {1, 3, 5}) {
            EXPECT_TRUE(RoundTrips(level, {data}, false)) << "phase " << phase;
        }
    }
    Bytes unit = RandomBytes(270000, 21);
    Bytes changing;
    std::mt19937 random(22);
    while (changing.size() < 9000000) {
        changing.insert(changing.end(), unit.begin(), unit.end());
        for (uint32_t k = random() % 3; k > 0; k--) changing.push_back(uint8_t(random()));
        unit[random() % unit.size()] ^= 1;
    }
    for (int level = 1; level <= 5; level++) EXPECT_TRUE(RoundTrips(level, {changing}, false));
}

}  // namespace
