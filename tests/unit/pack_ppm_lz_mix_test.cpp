// Entries whose segments the encoder codes by PPM or LZ, back through the decoder: PPM -> LZ
// -> PPM inside one entry, entries that start or end with LZ, an announced escape byte kept
// across the switches, a model restarted or kept, and solid runs (also past a dropped
// entry) where window, model and LZ tables continue from entry to entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "pack/ppm_lz_mix_encoder.h"
#include "tests/unit/filter_sample_files.h"
#include "tests/unit/lz_stream_writer.h"
#include "tests/unit/pack_round_trip.h"
#include "unpack/unpacker.h"

namespace zem::test {
namespace {

using pack::PpmLzMixEncoder;
using pack::PpmLzMixOptions;
using pack::PpmOptions;

constexpr size_t kSegment = 16 * 1024;

// Sentences the model predicts well and LZ does not (few long repeats).
std::string Text(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"the ",    "model ", "window ", "of ",  "and ",
                                         "escape ", "table ", "order ",  "\n",   "state, ",
                                         "block ",  "\x02",   "symbol ", "run ", "a "};
    std::mt19937 random(seed);
    std::string s;
    while (s.size() < size) s += kWords[random() % (sizeof(kWords) / sizeof(kWords[0]))];
    s.resize(size);
    return s;
}

// Lines of common words, each line used again and again: LZ copies a whole line for a few
// bytes, while the model pays at every word for which of the many words follows.
std::string Copies(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::string> words(200);
    for (std::string& word : words) {
        for (int i = 0; i < 7; i++) word.push_back(char('a' + random() % 26));
        word.push_back(' ');
    }
    std::vector<std::string> lines(300);
    for (std::string& line : lines) {
        for (int i = 0; i < 12; i++) line += words[random() % words.size()];
        line.push_back('\n');
    }
    std::string s;
    while (s.size() < size) s += lines[random() % lines.size()];
    s.resize(size);
    return s;
}

// Lines of a numeric table: an alphabet and contexts the sentences above never used.
std::string Table(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string s;
    char line[64];
    while (s.size() < size) {
        unsigned a = random() % 0x10000, b = random() % 1000;
        snprintf(line, sizeof line, "<0x%04X> %03u|%u;\n", a, b, unsigned(random() % 7));
        s += line;
    }
    s.resize(size);
    return s;
}

class PpmLzMix : public ::testing::Test {
protected:
    std::string Decode(const std::vector<uint8_t>& packed, size_t size, bool solid) {
        return decoder.Decode(packed, size, solid);
    }
    // Packs data as one entry in pieces of `piece` bytes.
    static std::vector<uint8_t> Pack(PpmLzMixEncoder& encoder, const std::string& data,
                                     size_t piece) {
        ByteVectorSink sink;
        EXPECT_TRUE(encoder.BeginEntry(sink, data.size()));
        for (size_t at = 0; at < data.size(); at += piece) {
            size_t n = data.size() - at < piece ? data.size() - at : piece;
            EXPECT_TRUE(encoder.Encode(reinterpret_cast<const uint8_t*>(data.data()) + at, n));
        }
        EXPECT_TRUE(encoder.EndEntry());
        return sink.bytes;
    }
    EntryDecoder decoder;
};

TEST_F(PpmLzMix, SegmentsOfBothKindsInOneEntry) {
    const std::string t1 = Text(3 * kSegment, 1), t2 = Text(2 * kSegment + 333, 2);
    const std::string c1 = Copies(3 * kSegment, 3), c2 = Copies(kSegment + 77, 4);
    struct Case {
        const char* name;
        std::string data;
        int32_t escape;
        bool restart;
        int lzLevel;
        bool wantPpm, wantLz;
    };
    const Case cases[] = {
        {"ppm lz ppm", t1 + c1 + t2, 2, false, 5, true, true},
        {"ppm lz ppm, new model after lz", t1 + c1 + t2, 2, true, 3, true, true},
        {"lz first and last", c1 + t1 + c2, 2, false, 3, true, true},
        {"escape announced, kept across switches", t1 + c1 + t2 + c2 + t1, 0x20, false, 2, true,
         true},
        {"ending in lz", t1 + Copies(5 * kSegment, 3), 2, false, 3, true, true},
        {"ppm only, shorter than a segment", Text(5000, 5), 0x65, false, 3, true, false},
        {"empty", "", 2, false, 3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PpmLzMixOptions mix;
        mix.segmentBytes = kSegment;
        mix.restartModel = c.restart;
        PpmLzMixEncoder encoder(PpmOptions{8, 16, c.escape}, c.lzLevel, false, 5, mix);
        std::vector<uint8_t> packed = Pack(encoder, c.data, 10007);
        EXPECT_EQ(encoder.PpmBytes() != 0, c.wantPpm && !c.data.empty());
        EXPECT_EQ(encoder.LzBytes() != 0, c.wantLz);
        EXPECT_EQ(encoder.PpmBytes() + encoder.LzBytes(), c.data.size());
        EXPECT_EQ(encoder.EntryFlags(), 0);
        EXPECT_TRUE(Decode(packed, c.data.size(), false) == c.data);
    }
}

// Both kinds together pack smaller than either alone.
TEST_F(PpmLzMix, MixedEntryIsSmallerThanEitherMethodAlone) {
    const std::string data = Text(4 * kSegment, 6) + Copies(4 * kSegment, 7) + Text(kSegment, 8);
    PpmLzMixOptions mix;
    mix.segmentBytes = kSegment;
    PpmLzMixEncoder mixed(PpmOptions{8, 16, 2}, 3, false, 5, mix);
    size_t mixedSize = Pack(mixed, data, 1 << 20).size();
    ByteVectorSink lzSink;
    pack::LzDataEncoder lz(3, false);
    ASSERT_TRUE(lz.BeginEntry(lzSink, data.size()));
    ASSERT_TRUE(lz.Encode(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    ASSERT_TRUE(lz.EndEntry());
    std::vector<uint8_t> ppmOnly;
    pack::PpmStreamEncoder ppm(&ppmOnly);
    ppm.BeginEntry(false);
    ASSERT_TRUE(ppm.StartBlock(true, PpmOptions{8, 16, 2}, false));
    ASSERT_TRUE(ppm.AddData(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    ASSERT_TRUE(ppm.EndEntry());
    EXPECT_LT(mixedSize, lzSink.bytes.size());
    EXPECT_LT(mixedSize, ppmOnly.size());
}

// Where a fresh model beats the one that learnt earlier data, the model starts over there,
// inside an entry (also inside a PPM stretch) and at the start of a solid entry; the data
// comes back and packs smaller than without the trial.
TEST_F(PpmLzMix, ModelStartsOverWhereAFreshOnePays) {
    const std::string before = Text(12 * kSegment, 30) + Copies(kSegment, 31);
    const std::string after = Table(12 * kSegment, 32);
    struct Case {
        const char* name;
        std::vector<std::string> entries;
    };
    const Case cases[] = {{"inside an entry", {before + after}},
                          {"at a solid entry", {before, after}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t sizes[2] = {};
        for (size_t trial : {size_t(0), size_t(4)}) {
            PpmLzMixOptions mix;
            mix.segmentBytes = kSegment;
            mix.restartTrialSegments = trial;
            PpmLzMixEncoder encoder(PpmOptions{6, 16, 0x41}, 3, true, 5, mix);
            EntryDecoder fresh;
            for (const std::string& data : c.entries) {
                bool solid = encoder.EntryFlags() != 0;
                std::vector<uint8_t> packed = Pack(encoder, data, 20011);
                sizes[trial != 0] += packed.size();
                EXPECT_TRUE(fresh.Decode(packed, data.size(), solid) == data);
            }
            EXPECT_EQ(encoder.Restarts() != 0, trial != 0);
        }
        EXPECT_LT(sizes[1], sizes[0]);
    }
}

// Solid: entries continue window, model and LZ tables whatever kind the entry before ended
// with; a dropped entry leaves the decoder as it was, so the next starts a new model.
TEST_F(PpmLzMix, SolidEntriesContinueAcrossKinds) {
    struct Entry {
        std::string data;
        bool discard;
    };
    const std::vector<Entry> entries = {{Text(2 * kSegment, 10) + Copies(2 * kSegment, 11), false},
                                        {Copies(kSegment, 11) + Text(kSegment, 12), false},
                                        {Text(3 * kSegment, 13), false},
                                        {Copies(2 * kSegment, 14) + Text(kSegment, 15), true},
                                        {Copies(kSegment, 11), false},
                                        {Text(kSegment, 10) + Copies(kSegment, 14), false},
                                        {Text(100, 16), false}};
    PpmLzMixOptions mix;
    mix.segmentBytes = kSegment;
    PpmLzMixEncoder encoder(PpmOptions{6, 8, 0x41}, 3, true, 5, mix);
    for (size_t i = 0; i < entries.size(); i++) {
        SCOPED_TRACE(i);
        bool solid = encoder.EntryFlags() != 0;
        EXPECT_EQ(solid, i > 0);
        std::vector<uint8_t> packed = Pack(encoder, entries[i].data, 30001);
        if (entries[i].discard) {
            encoder.DiscardEntry();
            continue;
        }
        EXPECT_TRUE(Decode(packed, entries[i].data.size(), solid) == entries[i].data);
    }
    EXPECT_NE(encoder.LzBytes(), 0u);
    EXPECT_NE(encoder.PpmBytes(), 0u);
}

// Filters in a mixed, solid run: x86 code, audio and pictures come back, with records in
// blocks of both kinds; the filters pay against the same run without them; a dropped entry
// leaves the decoder's definitions as they were, so the entry after it refers to them.
TEST_F(PpmLzMix, FilteredBlocksInBothKindsComeBackAndPay) {
    struct Entry {
        FileBytes data;
        bool discard;
    };
    FileBytes prose;
    for (char c : Text(3 * kSegment, 20) + Copies(3 * kSegment, 21)) prose.push_back(uint8_t(c));
    const std::vector<Entry> entries = {{Executable(300000, 40000, 1), false},
                                        {prose, false},
                                        {Wave(2, 50000), false},
                                        {Executable(120000, 0, 2), true},
                                        {Bitmap(200, 150), false},
                                        {Executable(200000, 0, 3), false}};
    size_t sizes[2] = {};
    for (bool filters : {false, true}) {
        SCOPED_TRACE(filters ? "filters" : "plain");
        PpmLzMixOptions mix;
        mix.segmentBytes = kSegment;
        PpmLzMixEncoder encoder(PpmOptions{6, 16, 2}, 3, true, 5, mix);
        encoder.EnableFilters(filters);
        EntryDecoder fresh;
        for (size_t i = 0; i < entries.size(); i++) {
            SCOPED_TRACE(i);
            const FileBytes& data = entries[i].data;
            bool solid = encoder.EntryFlags() != 0;
            std::vector<uint8_t> packed =
                Pack(encoder, std::string(data.begin(), data.end()), 40009);
            if (entries[i].discard) {
                encoder.DiscardEntry();
                continue;
            }
            sizes[filters] += packed.size();
            EXPECT_TRUE(fresh.Decode(packed, data.size(), solid) ==
                        std::string(data.begin(), data.end()));
        }
        EXPECT_EQ(encoder.PpmFilterRecords() != 0, filters);
        EXPECT_EQ(encoder.LzFilterRecords() != 0, filters);
    }
    EXPECT_LT(sizes[true], sizes[false]);
}

}  // namespace
}  // namespace zem::test
