// Parts of the LZ compressor on their own: length-limited Huffman code lengths, the slot
// codes of lengths and distances against the decoder's tables, the parsers choosing every
// kind of copy (recent distances, the repeated last copy, short distances), and the block
// writer's table headers (deltas against the tables before, new tables within an entry,
// the end-of-entry bit that keeps or renews the tables for a solid successor) and its
// low-distance repeats, decoded by the project's decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "format/lz_format.h"
#include "pack/bit_writer.h"
#include "pack/huffman_builder.h"
#include "pack/lz_block_writer.h"
#include "pack/lz_parser.h"
#include "pack/lz_symbols.h"
#include "pack/match_finder.h"
#include "tests/unit/lz_stream_writer.h"
#include "tests/unit/pack_round_trip.h"
#include "unpack/unpacker.h"

namespace {

namespace pack = zem::pack;
namespace lz = zem::lz;

uint64_t Cost(const std::vector<uint32_t>& freqs, const uint8_t* lengths) {
    uint64_t bits = 0;
    for (size_t i = 0; i < freqs.size(); i++) bits += uint64_t(freqs[i]) * lengths[i];
    return bits;
}

// Kraft sum scaled by 2^15: exactly 2^15 for a complete code.
uint64_t KraftSum(const uint8_t* lengths, size_t count) {
    uint64_t sum = 0;
    for (size_t i = 0; i < count; i++) {
        if (lengths[i] != 0) sum += uint64_t(1) << (15 - lengths[i]);
    }
    return sum;
}

// Cost of an unlimited Huffman code, the lower bound of any prefix code.
uint64_t HuffmanCost(const std::vector<uint32_t>& freqs) {
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> heap;
    for (uint32_t f : freqs) {
        if (f != 0) heap.push(f);
    }
    uint64_t cost = 0;
    while (heap.size() > 1) {
        uint64_t a = heap.top();
        heap.pop();
        uint64_t b = heap.top();
        heap.pop();
        cost += a + b;
        heap.push(a + b);
    }
    return cost;
}

TEST(PackHuffman, LengthsAreLimitedCompleteAndOptimal) {
    // Fibonacci weights would need codes of up to 30 bits without the limit.
    std::vector<uint32_t> fib(299, 0);
    uint32_t a = 1, b = 1;
    for (size_t i = 0; i < 31; i++, std::swap(a, b), b += a) fib[i * 9] = a;
    std::mt19937 random(5);
    std::vector<std::vector<uint32_t>> cases = {fib, std::vector<uint32_t>(20, 7)};
    for (int round = 0; round < 30; round++) {
        std::vector<uint32_t> freqs(1 + random() % 299);
        for (uint32_t& f : freqs) f = random() % 3 == 0 ? 0 : random() % (1u << (random() % 20));
        cases.push_back(freqs);
    }
    for (const std::vector<uint32_t>& freqs : cases) {
        std::vector<uint8_t> lengths(freqs.size());
        pack::BuildCodeLengths(freqs.data(), uint32_t(freqs.size()), 15, lengths.data());
        size_t used = 0;
        for (size_t i = 0; i < freqs.size(); i++) {
            EXPECT_EQ(lengths[i] == 0, freqs[i] == 0) << i;
            EXPECT_LE(lengths[i], 15);
            used += freqs[i] != 0;
        }
        if (used < 2) continue;
        EXPECT_EQ(KraftSum(lengths.data(), lengths.size()), 1u << 15);
        uint8_t maxLength = *std::max_element(lengths.begin(), lengths.end());
        uint64_t cost = Cost(freqs, lengths.data());
        // Below the limit the result is a Huffman code; at the limit it costs more.
        if (maxLength < 15) {
            EXPECT_EQ(cost, HuffmanCost(freqs));
        }
        EXPECT_GE(cost, HuffmanCost(freqs));
    }
    std::vector<uint8_t> fibLengths(299);
    pack::BuildCodeLengths(fib.data(), 299, 15, fibLengths.data());
    EXPECT_EQ(*std::max_element(fibLengths.begin(), fibLengths.end()), 15);
    // One symbol alone gets a code of one bit, which the decoder reads as such.
    std::vector<uint32_t> one(17, 0);
    one[16] = 40;
    uint8_t oneLengths[17];
    pack::BuildCodeLengths(one.data(), 17, 15, oneLengths);
    EXPECT_EQ(oneLengths[16], 1);
    EXPECT_EQ(KraftSum(oneLengths, 17), 1u << 14);
}

TEST(PackLzSymbols, SlotCodesAgreeWithTheDecoderTables) {
    for (uint32_t v = 0; v < 256; v++) {
        pack::SlotCode c = pack::LengthCode(v);
        ASSERT_LT(c.slot, lz::kLengthSlots);
        EXPECT_EQ(lz::kLengthBase[c.slot] + c.extra, v);
        EXPECT_EQ(c.bits, lz::kLengthBits[c.slot]);
        EXPECT_LT(c.extra, 1u << c.bits);
        pack::SlotCode s = pack::ShortDistanceCode(v);
        ASSERT_LT(s.slot, lz::kShortDistances);
        EXPECT_EQ(lz::kShortDistanceBase[s.slot] + s.extra, v);
        EXPECT_EQ(s.bits, lz::kShortDistanceBits[s.slot]);
        EXPECT_LT(s.extra, 1u << s.bits);
    }
    const lz::DistanceSlotTable& t = lz::kDistanceSlotTable;
    for (uint32_t v = 0; v < pack::kWindowSize; v++) {
        pack::SlotCode c = pack::DistanceCode(v);
        ASSERT_LT(c.slot, lz::kDistanceSlots);
        ASSERT_EQ(t.base[c.slot] + c.extra, v);
        ASSERT_EQ(c.bits, t.bits[c.slot]);
        ASSERT_LT(c.extra, 1u << c.bits);
        // The block writer takes the low four bits from the value itself from here on.
        ASSERT_EQ(c.slot > pack::kLastDirectDistSlot, v >= pack::kFirstLowDistValue);
        if (c.slot > pack::kLastDirectDistSlot) {
            ASSERT_EQ(c.extra & 0xF, v & 0xF);
        }
    }
    // The longest copies: 258 plus the bonus of far distances, never 260.
    EXPECT_EQ(pack::MaxMatchLength(1), 258u);
    EXPECT_EQ(pack::MaxMatchLength(0x2000), 259u);
    EXPECT_EQ(pack::MaxMatchLength(0x40000), 259u);
    EXPECT_EQ(pack::MinMatchLength(0x40000), 5u);
}

// Tokens that make the block writer's job visible: literals of a chosen alphabet and a few
// copies, with the output they stand for.
struct Tokens {
    std::vector<pack::LzToken> list;
    std::string text;
    void Literals(const std::string& s) {
        for (char c : s) list.push_back(pack::LzToken::Literal(uint8_t(c)));
        text += s;
    }
    void Copy(uint32_t length, uint32_t distance) {
        list.push_back(pack::LzToken::Match(length, distance));
        for (uint32_t i = 0; i < length; i++) text.push_back(text[text.size() - distance]);
    }
};

std::string Letters(const char* alphabet, size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::string s;
    size_t n = std::strlen(alphabet);
    // Skewed, so that the code lengths differ from symbol to symbol.
    for (size_t i = 0; i < count; i++) s.push_back(alphabet[std::min(random() % n, random() % n)]);
    return s;
}

// Bit 14 of the header that starts at the first byte boundary at or after bit 'from'.
bool DeltaBitAt(const std::vector<uint8_t>& bytes, uint64_t from) {
    size_t at = size_t((from + 7) / 8);
    return at < bytes.size() && (bytes[at] & 0x40) != 0;
}

TEST(PackLzBlockWriter, NewTablesWithinAnEntrySentAsDeltasWhenSmaller) {
    pack::BitWriter out;
    pack::LzBlockWriter writer(out);
    Tokens first, second, third;
    first.Literals(Letters("abcdefghijklmnopqrstuvwxyz", 3000, 1));
    first.Copy(40, 1000);
    // The same letters in about the same mix, plus one the tables have no code for: new
    // tables are needed, and little differs from the ones before.
    second.Literals(Letters("abcdefghijklmnopqrstuvwxyz", 3000, 2) + "#");
    // Other letters altogether: renewing costs less than keeping.
    third.Literals(Letters("0123456789ABCDEF", 5000, 3));
    writer.WriteBlock(first.list.data(), first.list.size());
    uint64_t secondStart = out.BitCount() + writer.Lengths()[pack::kEndOfBlock] + 1;
    writer.WriteBlock(second.list.data(), second.list.size());
    writer.WriteBlock(third.list.data(), third.list.size());
    writer.EndEntry(false);
    std::vector<uint8_t> stream = out.Bytes();
    EXPECT_FALSE(DeltaBitAt(stream, 0));
    EXPECT_TRUE(DeltaBitAt(stream, secondStart));

    zem::test::EntryDecoder decoder;
    std::string want = first.text + second.text + third.text;
    EXPECT_EQ(decoder.Decode(stream, want.size(), false), want);
    EXPECT_EQ(decoder.io.readPos, stream.size());
}

// Counts handed in by the block splitter must give the very stream the writer's own count
// gives: the low-distance bits among them are planned again (runs of the same low bits
// become repeat symbols), near distances have none.
TEST(PackLzBlockWriter, CountsHandedInWriteTheSameStream) {
    Tokens tokens;
    tokens.Literals(Letters("abcdefghijklmnopqrstuvwxyz", 5000, 6));
    for (uint32_t i = 0; i < 40; i++) tokens.Copy(4 + i % 7, 4000 + (i < 20 ? 0 : i * 16));
    for (uint32_t i = 0; i < 40; i++) tokens.Copy(3, 1 + i % 40);
    tokens.Literals("xyz");
    std::vector<uint8_t> streams[2];
    for (bool handIn : {false, true}) {
        pack::BitWriter out;
        pack::LzBlockWriter writer(out);
        pack::SymbolCounts counts;
        counts.Clear();
        counts.AddTokens(tokens.list.data(), tokens.list.size());
        writer.WriteBlock(tokens.list.data(), tokens.list.size(), handIn ? &counts : nullptr);
        writer.EndEntry(false);
        streams[handIn] = out.Bytes();
    }
    EXPECT_EQ(streams[0], streams[1]);
    zem::test::EntryDecoder decoder;
    EXPECT_EQ(decoder.Decode(streams[1], tokens.text.size(), false), tokens.text);
}

// The end of an entry says whether the next solid entry reads new tables first; both ways
// decode, and an entry that keeps them costs no header at all.
TEST(PackLzBlockWriter, EndOfEntryKeepsOrRenewsTheTablesForTheNextSolidEntry) {
    for (bool renew : {false, true}) {
        pack::BitWriter out;
        pack::LzBlockWriter writer(out);
        Tokens first, second;
        first.Literals(Letters("abcdefgh", 2000, 4));
        writer.WriteBlock(first.list.data(), first.list.size());
        writer.EndEntry(renew);
        std::vector<uint8_t> stream1 = out.Bytes();
        out.ClearBytes();
        EXPECT_EQ(writer.HasTables(), !renew);

        second.text = first.text;  // the window carries over
        second.Literals(Letters("abcdefgh", 50, 5));
        second.Copy(30, 2000);
        writer.WriteBlock(second.list.data() + 0, second.list.size());
        writer.EndEntry(false);
        std::vector<uint8_t> stream2 = out.Bytes();
        if (!renew) {
            EXPECT_LT(stream2.size(), 40u);  // symbols only
        }

        zem::test::EntryDecoder decoder;
        EXPECT_EQ(decoder.Decode(stream1, first.text.size(), false), first.text);
        EXPECT_EQ(decoder.Decode(stream2, second.text.size() - first.text.size(), true),
                  second.text.substr(first.text.size()))
            << "renew " << renew;
    }
}

}  // namespace

namespace {

// Data made of every construct the stream has: copies at new distances near and far, at
// one of the four latest distances, the same copy again, two-byte copies close by, and
// literals between them.
std::vector<uint8_t> Constructs(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out(3000);
    for (uint8_t& b : out) b = uint8_t(random());
    uint32_t recent[4] = {1, 2, 3, 4};
    uint32_t lastLength = 3;
    auto copy = [&out](uint32_t distance, uint32_t length) {
        for (uint32_t i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
    };
    while (out.size() < size) {
        uint32_t r = random() % 10;
        if (r < 3) {
            uint32_t k = random() % 4;
            uint32_t d = recent[k];
            for (uint32_t i = k; i > 0; i--) recent[i] = recent[i - 1];
            recent[0] = d;
            copy(d, lastLength = 2 + random() % 40);
        } else if (r < 5) {
            uint32_t d = 1 + random() % uint32_t(out.size() - 1);
            for (uint32_t i = 3; i > 0; i--) recent[i] = recent[i - 1];
            recent[0] = d;
            copy(d, lastLength = 3 + random() % 100);
        } else if (r < 6) {
            copy(1 + random() % 200, 2);
        } else if (r < 7) {
            copy(recent[0], lastLength);
        }
        for (uint32_t n = 1 + random() % 3; n > 0; n--) out.push_back(uint8_t(random()));
    }
    return out;
}

// Which kinds of tokens a parser chooses for that data, parsed in segments as the
// compressor does.
std::vector<uint32_t> KindsChosen(std::unique_ptr<pack::LzParser> parser,
                                  const pack::MatchFinderParams& params,
                                  const std::vector<uint8_t>& data, uint32_t reps[4]) {
    pack::MatchFinder finder;
    finder.Init(params);
    uint32_t pos = finder.End();
    EXPECT_EQ(finder.Append(data.data(), data.size()), data.size());
    pack::LzState state;
    std::vector<pack::LzToken> tokens;
    while (pos < finder.End()) {
        pos = parser->Parse(finder, pos, std::min(finder.End(), pos + 4096), finder.End(), state,
                            tokens);
    }
    std::vector<uint32_t> kinds(5, 0);
    for (const pack::LzToken& t : tokens) {
        kinds[uint32_t(t.kind)]++;
        if (t.kind == pack::TokenKind::kRep) reps[t.repIndex]++;
        EXPECT_LT(t.length, 260u);
    }
    finder.Release();
    return kinds;
}

// Data arriving piece by piece, each piece searched up to its very end as at the end of a
// solid entry: positions near the end are indexed before the bytes after them exist. Every
// match reported later must still be true for its whole length. Two letters and long
// repeated stretches give many strings equal far beyond the search limit.
TEST(PackMatchFinder, MatchesStayTrueWhenTheDataAfterIndexedPositionsArrivesLater) {
    std::mt19937 random(21);
    std::vector<uint8_t> base(3000);
    for (uint8_t& b : base) b = uint8_t('a' + random() % 2);
    std::vector<uint8_t> data;
    while (data.size() < 400000) {
        size_t from = random() % 2500;
        data.insert(data.end(), base.begin() + from, base.begin() + from + 1 + random() % 500);
        if (random() % 4 == 0) data.back() ^= 1;
    }
    pack::MatchFinder finder;
    finder.Init({pack::FinderKind::kTrees, 16, 96, 192});
    uint32_t pos = finder.End();
    size_t fed = 0;
    pack::LzMatch found[pack::MatchFinder::kMaxMatches];
    uint32_t wrong = 0;
    uint32_t checked = 0;
    while (fed < data.size()) {
        size_t piece = std::min<size_t>(1 + random() % 700, data.size() - fed);
        ASSERT_EQ(finder.Append(data.data() + fed, piece), piece);
        fed += piece;
        const uint8_t* window = finder.Data();
        for (; pos + 4 <= finder.End(); pos++) {
            uint32_t limit = std::min(finder.End() - pos, 259u);
            uint32_t count = finder.FindAll(pos, limit, found);
            for (uint32_t m = 0; m < count; m++) {
                checked++;
                uint32_t real = pack::CommonLength(window + pos - found[m].distance, window + pos,
                                                   found[m].length);
                if (real != found[m].length) wrong++;
            }
        }
    }
    EXPECT_GT(checked, 100000u);
    EXPECT_EQ(wrong, 0u);
    finder.Release();
}

TEST(PackLzParsers, EveryKindOfCopyIsChosen) {
    std::vector<uint8_t> data = Constructs(300000, 8);
    uint32_t lazyReps[4] = {}, optimalReps[4] = {};
    std::vector<uint32_t> lazy = KindsChosen(
        pack::MakeLazyParser({2}), {pack::FinderKind::kChains, 18, 32, 128}, data, lazyReps);
    std::vector<uint32_t> optimal =
        KindsChosen(pack::MakeOptimalParser({2, 192}), {pack::FinderKind::kTrees, 20, 96, 192},
                    data, optimalReps);
    using K = pack::TokenKind;
    for (K kind : {K::kLiteral, K::kMatch, K::kRep, K::kRepeatLast}) {
        EXPECT_GT(lazy[uint32_t(kind)], 0u) << "lazy " << int(kind);
        EXPECT_GT(optimal[uint32_t(kind)], 0u) << "optimal " << int(kind);
    }
    EXPECT_GT(optimal[uint32_t(K::kShort)], 0u);
    for (uint32_t k = 0; k < 4; k++) {
        EXPECT_GT(lazyReps[k], 0u) << k;
        EXPECT_GT(optimalReps[k], 0u) << k;
    }
}

// Far distances whose low four bits stay the same: the low-distance alphabet gets its
// repeat symbol, and the decoder applies it to the right distances.
TEST(PackLzBlockWriter, LowDistanceRepeatCoversSixteenDistances) {
    pack::BitWriter out;
    pack::LzBlockWriter writer(out);
    Tokens tokens;
    std::mt19937 random(9);
    std::string start(70000, 0);
    for (char& c : start) c = char(random());
    tokens.Literals(start);
    for (uint32_t i = 0; i < 100; i++) {
        tokens.Copy(20 + i % 7, 1024 + 16 * (i % 50) + (i < 60 ? 5 : 9));
        tokens.Literals(std::string(1, char(i)));
    }
    writer.WriteBlock(tokens.list.data(), tokens.list.size());
    EXPECT_NE(writer.Lengths()[pack::kLowOffset + pack::kLowRepeat], 0);
    writer.EndEntry(false);
    std::vector<uint8_t> stream = out.Bytes();

    zem::test::EntryDecoder decoder;
    EXPECT_EQ(decoder.Decode(stream, tokens.text.size(), false), tokens.text);
}

}  // namespace
