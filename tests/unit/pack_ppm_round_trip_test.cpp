// PPM blocks from the encoder back through the decoder: every order class, memory small
// enough to restart the model many times, escape bytes in the data, runs and matches,
// solid entries continuing one model (also after an entry the decoder never saw), a block
// switch PPM -> LZ -> PPM inside one entry that keeps window, tables and escape byte, and
// a filter record carried as PPM symbols, and the data encoder's filtered blocks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pack/ppm_data_encoder.h"
#include "pack/ppm_stream_encoder.h"
#include "tests/unit/filter_record_writer.h"
#include "tests/unit/filter_sample_files.h"
#include "tests/unit/filter_test_programs.h"
#include "tests/unit/lz_stream_writer.h"
#include "tests/unit/pack_round_trip.h"
#include "unpack/unpacker.h"

namespace zem::test {
namespace {

using pack::PpmDataEncoder;
using pack::PpmOptions;
using pack::PpmStreamEncoder;

// Words from a small vocabulary with a drifting choice, so that contexts of every order
// repeat while new ones keep coming; some bytes are the escape byte 2 and other controls.
std::string Prose(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"model",  "context",  "escape",    "symbol", "order",
                                         "window", "block",    "\x02",      "range",  "state",
                                         "suffix", "\x01\x02", "frequency", "the",    "of",
                                         "and",    "\n",       "solid",     "table"};
    std::mt19937 random(seed);
    std::string s;
    while (s.size() < size) {
        s += kWords[(random() % 7 + s.size() / 997) % (sizeof(kWords) / sizeof(kWords[0]))];
        s += random() % 5 == 0 ? ", " : " ";
        if (random() % 61 == 0) s += std::to_string(random());
    }
    s.resize(size);
    return s;
}

// Bytes of every value, long runs and long repeats: the run and match escapes.
std::string Repetitive(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string s;
    while (s.size() < size) {
        switch (random() % 4) {
            case 0:
                s.append(20 + random() % 300, char(random()));
                break;
            case 1:
                if (s.size() > 400) {
                    size_t from = s.size() - 2 - random() % (s.size() - 300);
                    size_t n = 32 + random() % 300;
                    for (size_t i = 0; i < n; i++) s.push_back(s[from + i]);
                }
                break;
            default:
                for (int i = 0; i < 50; i++) s.push_back(char(random()));
        }
    }
    s.resize(size);
    return s;
}

const uint8_t* Data(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// Packs data as one entry, fed in pieces of `piece` bytes.
std::vector<uint8_t> PackEntry(const std::string& data, const PpmOptions& options, size_t piece) {
    std::vector<uint8_t> packed;
    PpmStreamEncoder encoder(&packed);
    encoder.BeginEntry(false);
    EXPECT_TRUE(encoder.StartBlock(true, options, options.escape != 2));
    for (size_t at = 0; at < data.size(); at += piece) {
        size_t n = data.size() - at < piece ? data.size() - at : piece;
        EXPECT_TRUE(encoder.AddData(Data(data) + at, n));
    }
    EXPECT_TRUE(encoder.EndEntry());
    return packed;
}

class PpmRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        unpacker.Create(&io);
        unpacker.Init();
    }
    void TearDown() override { unpacker.Destroy(); }
    std::string Decode(const std::vector<uint8_t>& packed, size_t size, bool solid = false) {
        io.input = packed;
        io.readPos = 0;
        io.output.clear();
        unpacker.SetOutputSize(int64_t(size));
        unpacker.Unpack(29, solid);
        return io.output;
    }
    MemoryIo io;
    Unpacker unpacker;
};

TEST_F(PpmRoundTrip, EveryOrderClassAndMemorySize) {
    struct Case {
        int32_t order;
        uint32_t megabytes;
        int32_t escape;
    };
    const Case cases[] = {{2, 1, 2},  {3, 4, 2},  {6, 16, 2}, {6, 8, 0x41}, {16, 2, 2},
                          {19, 2, 2}, {22, 3, 2}, {64, 8, 2}, {64, 1, 0xFF}};
    std::string text = Prose(150000, 1) + Repetitive(60000, 2) + Prose(50000, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << ", " << c.megabytes << " MiB");
        PpmOptions options{c.order, c.megabytes, c.escape};
        std::vector<uint8_t> packed = PackEntry(text, options, 70001);
        EXPECT_LT(packed.size(), text.size() / 2);
        EXPECT_TRUE(Decode(packed, text.size()) == text);
    }
}

// 1 MiB gives a text area of 128 KiB: 1.5 MB of drifting prose at order 64 runs out of
// memory again and again, and the decoder must restart exactly where the encoder did.
TEST_F(PpmRoundTrip, SmallMemoryRestartsTheModel) {
    std::string text = Prose(1500000, 9);
    for (int32_t order : {2, 64}) {
        SCOPED_TRACE(order);
        std::vector<uint8_t> packed = PackEntry(text, PpmOptions{order, 1, 2}, 1 << 20);
        EXPECT_TRUE(Decode(packed, text.size()) == text);
    }
}

TEST_F(PpmRoundTrip, EveryByteValueRunsAndMatches) {
    std::string data = Repetitive(300000, 5);
    for (int i = 0; i < 4096; i++) data.push_back(char(i));
    for (uint32_t minMatch : {0u, 32u, 100u}) {
        SCOPED_TRACE(minMatch);
        std::vector<uint8_t> packed = PackEntry(data, PpmOptions{6, 4, 2, minMatch}, 4096);
        EXPECT_TRUE(Decode(packed, data.size()) == data);
    }
}

// Beyond the window's first 4 MiB the decoder flushes only when fewer than 260 bytes lie
// ahead of its position: a longer copy would overwrite bytes not yet written out.
TEST_F(PpmRoundTrip, LongCopiesPastTheFirstWindowStayWithinTheFlushMargin) {
    std::string data;
    std::mt19937 random(17);
    std::string paragraph;
    for (int i = 0; i < 3051; i++) paragraph.push_back(char('a' + random() % 26));
    while (data.size() < (size_t(9) << 20)) {
        data += paragraph;
        data.push_back(char(random()));
    }
    std::vector<uint8_t> packed = PackEntry(data, PpmOptions{4, 8, 2, 32}, 1 << 16);
    EXPECT_LT(packed.size(), data.size() / 50);
    EXPECT_TRUE(Decode(packed, data.size()) == data);
}

// The match escape written as a step: every distance byte and the shortest and longest
// lengths.
TEST_F(PpmRoundTrip, MatchEscapes) {
    std::vector<uint8_t> packed;
    PpmStreamEncoder encoder(&packed);
    encoder.BeginEntry(false);
    ASSERT_TRUE(encoder.StartBlock(true, PpmOptions{6, 4, 2}, false));
    std::string want = Repetitive(200000, 6);
    ASSERT_TRUE(encoder.AddData(Data(want), want.size()) && encoder.Flush());
    const struct {
        uint32_t distance, length;
    } matches[] = {{2, 32}, {199999, 287}, {0x10203, 100}, {70000, 33}};
    for (const auto& m : matches) {
        ASSERT_TRUE(encoder.Match(m.distance, m.length));
        for (uint32_t i = 0; i < m.length; i++) want.push_back(want[want.size() - m.distance]);
    }
    ASSERT_TRUE(encoder.EndEntry());
    EXPECT_TRUE(Decode(packed, want.size()) == want);
}

TEST_F(PpmRoundTrip, SolidEntriesContinueOneModel) {
    PpmDataEncoder encoder(PpmOptions{8, 2, 0x20}, true);
    std::vector<std::string> entries;
    for (uint32_t i = 0; i < 5; i++) entries.push_back(Prose(20000 + 7000 * i, 40 + i % 2));
    entries.push_back(Repetitive(50000, 3));
    size_t aloneSize = PackEntry(entries[2], PpmOptions{8, 2, 0x20}, 1 << 20).size();
    for (size_t i = 0; i < entries.size(); i++) {
        SCOPED_TRACE(i);
        ByteVectorSink sink;
        bool solid = encoder.EntryFlags() != 0;
        EXPECT_EQ(solid, i > 0);
        ASSERT_TRUE(encoder.BeginEntry(sink, entries[i].size()));
        ASSERT_TRUE(encoder.Encode(Data(entries[i]), entries[i].size()));
        ASSERT_TRUE(encoder.EndEntry());
        // The entry repeats its predecessors' vocabulary: the kept model pays.
        if (i == 2) {
            EXPECT_LT(sink.bytes.size(), aloneSize);
        }
        EXPECT_TRUE(Decode(sink.bytes, entries[i].size(), solid) == entries[i]);
    }
}

TEST_F(PpmRoundTrip, SolidEntryAfterADiscardedOneStartsAFreshModel) {
    PpmDataEncoder encoder(PpmOptions{4, 1, 2}, true);
    const std::string kept = Prose(30000, 1), dropped = Prose(30000, 2), next = Prose(30000, 3);
    ByteVectorSink first, skipped, third;
    ASSERT_TRUE(encoder.BeginEntry(first, 0) && encoder.Encode(Data(kept), kept.size()) &&
                encoder.EndEntry());
    ASSERT_TRUE(encoder.BeginEntry(skipped, 0) && encoder.Encode(Data(dropped), dropped.size()) &&
                encoder.EndEntry());
    encoder.DiscardEntry();
    ASSERT_TRUE(encoder.BeginEntry(third, 0) && encoder.Encode(Data(next), next.size()) &&
                encoder.EndEntry());
    EXPECT_TRUE(Decode(first.bytes, kept.size()) == kept);
    EXPECT_TRUE(Decode(third.bytes, next.size(), true) == next);
}

// PPM (announcing escape 7) -> LZ tables with a match into the PPM bytes -> PPM continuing
// the model, where 7 is still the escape, a run continues the last LZ byte and a match
// reaches back into the LZ bytes -> LZ tables sent as deltas to the first LZ block's.
TEST_F(PpmRoundTrip, PpmLzPpmInOneEntryKeepsWindowTablesAndEscape) {
    std::vector<uint8_t> packed;
    PpmStreamEncoder ppm(&packed);
    const std::string head = Prose(5000, 11) + std::string(40, '\x07');
    ppm.BeginEntry(false);
    ASSERT_TRUE(ppm.StartBlock(true, PpmOptions{5, 1, 7}, true));
    ASSERT_TRUE(ppm.AddData(Data(head), head.size()));
    ASSERT_TRUE(ppm.SwitchToLz());

    LzStreamWriter lz;
    lz.expected = head;
    lz.Header(LzTables(), false);
    lz.Literals("lz literals \x07 between ");
    lz.Match(100, 3000);
    lz.Main(256);
    lz.bits.Put(1, 1);  // a new block header follows in this entry
    lz.bits.AlignToByte();
    std::vector<uint8_t> lzBytes = lz.Bytes();
    packed.insert(packed.end(), lzBytes.begin(), lzBytes.end());

    // The LZ bytes join the encoder's history: the run goes on from the last of them, and
    // the parse matches into them.
    std::string lzPart = lz.expected.substr(head.size());
    ppm.AddWindowBytes(Data(lzPart), lzPart.size());
    std::string tail = std::string(20, lzPart.back()) + "\x07\x07 after lz " +
                       lz.expected.substr(lz.expected.size() - 120, 100);
    ASSERT_TRUE(ppm.StartBlock(false, PpmOptions{5, 1, 7, 32}, false));
    ASSERT_TRUE(ppm.AddData(Data(tail), tail.size()));
    ASSERT_TRUE(ppm.SwitchToLz());

    // A last LZ block sends its lengths as deltas to the first LZ block's tables.
    LzStreamWriter last;
    last.expected = lz.expected + tail;
    LzTables changed;
    changed.main[0] = changed.main['d'] = 8;
    last.Use(LzTables());
    last.Header(changed, true);
    last.Literals("delta tables, d");
    last.Match(40, 200);
    last.EndEntry(false);
    std::vector<uint8_t> lastBytes = last.Bytes();
    packed.insert(packed.end(), lastBytes.begin(), lastBytes.end());

    EXPECT_TRUE(Decode(packed, last.expected.size()) == last.expected);
}

// Escape 3: a filter record read from PPM symbols, run over the bytes that follow it.
TEST_F(PpmRoundTrip, FilterRecordAsPpmSymbols) {
    std::vector<uint8_t> packed;
    PpmStreamEncoder ppm(&packed);
    const std::string before = Prose(3000, 4), after = Prose(3000, 5);
    ppm.BeginEntry(false);
    ASSERT_TRUE(ppm.StartBlock(true, PpmOptions{6, 1, 2}, false));
    ASSERT_TRUE(ppm.AddData(Data(before), before.size()));
    std::vector<uint8_t> body = RecordBody(Record(kNumbered | kLength, 1, 10, 200, AddProgram(3)));
    ASSERT_TRUE(ppm.FilterRecord(uint8_t(kNumbered | kLength), body));
    ASSERT_TRUE(ppm.AddData(Data(after), after.size()));
    ASSERT_TRUE(ppm.EndEntry());

    std::string want = before + after;
    for (size_t i = before.size() + 10; i < before.size() + 210; i++) want[i] = char(want[i] + 3);
    EXPECT_TRUE(Decode(packed, want.size()) == want);
}

// The data encoder with filters, solid: x86 code and audio come back, their filters are
// in the stream and pay against the same entries unfiltered, a dropped entry leaves the
// decoder's definitions as they were, and the last entry reuses them.
TEST_F(PpmRoundTrip, FilteredEntriesComeBackAndTheirFiltersPay) {
    struct Entry {
        FileBytes data;
        bool discard;
    };
    const std::vector<Entry> entries = {{Executable(300000, 20000, 1), false},
                                        {Wave(2, 60000), false},
                                        {Executable(100000, 0, 2), true},
                                        {Executable(200000, 0, 3), false}};
    size_t sizes[2] = {};
    for (bool filters : {false, true}) {
        SCOPED_TRACE(filters ? "filters" : "plain");
        PpmDataEncoder encoder(PpmOptions{6, 16, 2}, true);
        encoder.EnableFilters(filters);
        unpacker.Init();
        for (size_t i = 0; i < entries.size(); i++) {
            SCOPED_TRACE(i);
            const FileBytes& data = entries[i].data;
            ByteVectorSink sink;
            bool solid = encoder.EntryFlags() != 0;
            ASSERT_TRUE(encoder.BeginEntry(sink, data.size()));
            for (size_t at = 0; at < data.size(); at += 50001) {
                size_t n = data.size() - at < 50001 ? data.size() - at : 50001;
                ASSERT_TRUE(encoder.Encode(data.data() + at, n));
            }
            ASSERT_TRUE(encoder.EndEntry());
            if (entries[i].discard) {
                encoder.DiscardEntry();
                continue;
            }
            sizes[filters] += sink.bytes.size();
            size_t definitionsBefore = unpacker.filters.Count();
            EXPECT_TRUE(Decode(sink.bytes, data.size(), solid) ==
                        std::string(data.begin(), data.end()));
            if (!filters) {
                EXPECT_EQ(unpacker.filters.Count(), 0u);
            } else if (i == 0) {
                EXPECT_GE(unpacker.filters.Count(), 1u);
            } else if (i == 3) {
                // The x86 definition of the first entry serves again.
                EXPECT_EQ(unpacker.filters.Count(), definitionsBefore);
            }
        }
    }
    EXPECT_LT(sizes[true], sizes[false]);
}

}  // namespace
}  // namespace zem::test
