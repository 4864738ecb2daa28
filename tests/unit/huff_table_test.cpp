// The table-driven Huffman decoder, with and without the symbols' meanings, against a literal
// transcription of the limit-based decoder (build, four-level comparison tree, index rule),
// over all 65536 peek values, for degenerate, over-full, under-full, long-code and random
// length sets of every alphabet size.
#include "unpack/huff_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace zem {
namespace {

// The reference: field for field and step for step the limit decoder, no lookup.
struct ReferenceTable {
    uint32_t symbolCount = 0;
    uint32_t limit[16] = {};
    uint32_t firstIndex[16] = {};
    std::vector<uint32_t> symbols;
};

void ReferenceBuild(ReferenceTable& t, const std::vector<uint8_t>& lengths) {
    uint32_t n = uint32_t(lengths.size());
    uint32_t count[16] = {};
    for (uint32_t i = 0; i < n; i++) count[lengths[i] & 0xF]++;
    count[0] = 0;
    t.symbols.assign(n, 0);
    t.limit[0] = 0;
    t.firstIndex[0] = 0;
    uint32_t acc = 0;
    for (uint32_t len = 1; len <= 15; len++) {
        acc = 2 * (acc + count[len]);
        t.limit[len] = acc << (15 - len);
        if (t.limit[len] > 0xFFFF) t.limit[len] = 0xFFFF;
        t.firstIndex[len] = t.firstIndex[len - 1] + count[len - 1];
    }
    uint32_t next[16];
    for (uint32_t len = 0; len < 16; len++) next[len] = t.firstIndex[len];
    for (uint32_t i = 0; i < n; i++) {
        uint32_t len = lengths[i] & 0xF;
        if (len != 0) {
            t.symbols[next[len]] = i;
            next[len]++;
        }
    }
    t.symbolCount = n;
}

// Returns the symbol and stores the number of bits consumed.
uint32_t ReferenceDecode(const ReferenceTable& t, uint32_t peek, uint32_t* consumed) {
    uint32_t v = peek & 0xFFFE;
    const uint32_t* limit = t.limit;
    uint32_t len;
    if (v < limit[8]) {
        if (v < limit[4]) {
            if (v < limit[2]) {
                len = v < limit[1] ? 1 : 2;
            } else {
                len = v < limit[3] ? 3 : 4;
            }
        } else {
            if (v < limit[6]) {
                len = v < limit[5] ? 5 : 6;
            } else {
                len = v < limit[7] ? 7 : 8;
            }
        }
    } else {
        if (v < limit[12]) {
            if (v < limit[10]) {
                len = v < limit[9] ? 9 : 10;
            } else {
                len = v < limit[11] ? 11 : 12;
            }
        } else {
            if (v < limit[14]) {
                len = v < limit[13] ? 13 : 14;
            } else {
                len = 15;
            }
        }
    }
    *consumed = len;
    uint32_t index = t.firstIndex[len] + ((v - limit[len - 1]) >> (16 - len));
    if (index >= t.symbolCount) index = 0;
    return t.symbols[index];
}

// Places peek so that Peek16() returns it at the given bit offset: of the three bytes at
// pos, the top bitPos bits (already consumed) and the low 8 - bitPos bits are junk.
void PlacePeek(BitReader& reader, uint32_t peek, int32_t bitPos, uint32_t junk) {
    uint32_t lowBits = uint32_t(8 - bitPos);
    uint32_t consumed = (junk >> 8) & ((1u << bitPos) - 1);
    uint32_t word =
        (consumed << (24 - bitPos)) | (peek << lowBits) | (junk & ((1u << lowBits) - 1));
    reader.pos = 0;
    reader.bitPos = bitPos;
    reader.buffer[0] = uint8_t(word >> 16);
    reader.buffer[1] = uint8_t(word >> 8);
    reader.buffer[2] = uint8_t(word);
    reader.buffer[3] = uint8_t(junk >> 16);
}

// A meaning that differs from symbol to symbol and fills every field.
uint32_t TestMeaning(uint32_t symbol) {
    return MakeMeaning(symbol, symbol % 19, (symbol * 211 + 5) & 0x3FFF);
}

// DecodeSymbol and PeekEntry (on a BitWindow over the same bytes) against the reference; the
// table carries a meaning, which DecodeSymbol ignores and PeekEntry adds to short and long
// codes alike.
void ExpectSameDecoding(const std::vector<uint8_t>& lengths, const std::string& what) {
    ReferenceTable reference;
    ReferenceBuild(reference, lengths);
    HuffTable table;
    std::memset(&table, 0xA5, sizeof(table));  // nothing may depend on earlier contents
    BuildHuffTable(table, lengths.data(), uint32_t(lengths.size()), TestMeaning);
    BitReader reader;
    reader.Create();
    std::mt19937 random(uint32_t(lengths.size()));
    for (uint32_t peek = 0; peek < 0x10000; peek++) {
        int32_t bitPos = int32_t(peek % 8);
        PlacePeek(reader, peek, bitPos, random());
        ASSERT_EQ(reader.Peek16(), peek);
        uint32_t consumed = 0;
        uint32_t expected = ReferenceDecode(reference, peek, &consumed);
        uint32_t entry = PeekEntry(BitWindow(reader), table, TestMeaning);
        ASSERT_EQ(entry, consumed | TestMeaning(expected)) << what << ", peek " << std::hex << peek;
        uint32_t symbol = DecodeSymbol(reader, table);
        uint32_t used = uint32_t(reader.pos * 8 + reader.bitPos - bitPos);
        ASSERT_EQ(symbol, expected) << what << ", peek " << std::hex << peek;
        ASSERT_EQ(used, consumed) << what << ", peek " << std::hex << peek;
    }
}

const uint32_t kAlphabetSizes[] = {20, 299, 60, 17, 28};

TEST(HuffTable, DegenerateLengthSetsDecodeLikeTheLimitSearch) {
    for (uint32_t n : kAlphabetSizes) {
        std::string size = " (" + std::to_string(n) + " symbols)";
        ExpectSameDecoding(std::vector<uint8_t>(n, 0), "all zero" + size);
        for (uint32_t x : {0u, 1u, n / 2, n - 1}) {
            std::vector<uint8_t> one(n, 0);
            one[x] = 1;
            ExpectSameDecoding(one, "only symbol " + std::to_string(x) + " of length 1" + size);
            one[x] = 15;
            ExpectSameDecoding(one, "only symbol " + std::to_string(x) + " of length 15" + size);
        }
        ExpectSameDecoding(std::vector<uint8_t>(n, 1), "over-full, all length 1" + size);
        ExpectSameDecoding(std::vector<uint8_t>(n, 15), "all length 15" + size);
        ExpectSameDecoding(std::vector<uint8_t>(n, 0x13), "length bytes 0x13 count as 3" + size);
        std::vector<uint8_t> pair(n, 0);
        pair[n - 1] = 1;
        pair[0] = 1;
        ExpectSameDecoding(pair, "two codes of length 1" + size);
        std::vector<uint8_t> longOnly(n, 0);
        for (uint32_t i = 0; i < n; i++) longOnly[i] = uint8_t(11 + i % 5);
        ExpectSameDecoding(longOnly, "codes of 11 to 15 bits only" + size);
    }
}

// Lengths of a complete prefix code: split random leaves until there are n of them.
std::vector<uint8_t> CompleteLengths(uint32_t n, std::mt19937& random) {
    std::vector<uint8_t> leaves{0};
    while (leaves.size() < n) {
        size_t i = random() % leaves.size();
        if (leaves[i] >= 15) continue;
        leaves[i]++;
        leaves.push_back(leaves[i]);
    }
    std::shuffle(leaves.begin(), leaves.end(), random);
    return leaves;
}

TEST(HuffTable, RandomLengthSetsDecodeLikeTheLimitSearch) {
    std::mt19937 random(20240611);
    for (uint32_t n : kAlphabetSizes) {
        for (int round = 0; round < 4; round++) {
            std::string tag = std::to_string(n) + " symbols, round " + std::to_string(round);
            ExpectSameDecoding(CompleteLengths(n, random), "complete code, " + tag);
            std::vector<uint8_t> any(n);
            for (uint8_t& length : any) length = uint8_t(random());  // high nibble ignored
            ExpectSameDecoding(any, "arbitrary length bytes, " + tag);
            std::vector<uint8_t> sparse(n);
            for (uint8_t& length : sparse) length = random() % 4 == 0 ? uint8_t(random() % 16) : 0;
            ExpectSameDecoding(sparse, "mostly unused, " + tag);
        }
    }
}

TEST(HuffTable, ZeroFilledTableDecodesSymbolZeroWithFifteenBits) {
    HuffTable table;
    std::memset(&table, 0, sizeof(table));
    BitReader reader;
    reader.Create();
    for (uint32_t peek : {0x0000u, 0x1234u, 0x8000u, 0xFFFFu}) {
        PlacePeek(reader, peek, 0, 0);
        EXPECT_EQ(DecodeSymbol(reader, table), 0u);
        EXPECT_EQ(reader.pos * 8 + reader.bitPos, 15);
    }
}

TEST(HuffTable, SingleCodeOfLengthOneFallsBackToFifteenBits) {
    // One symbol x = 5 of length 1 among 20: peeks below 0x8000 give x with one bit; others
    // take 15 bits and index 1 + ((v - 0x8000) >> 1): symbol 0 (the zero tail) while that
    // index is below 20, x (index replaced by 0) beyond.
    std::vector<uint8_t> lengths(20, 0);
    lengths[5] = 1;
    HuffTable table;
    BuildHuffTable(table, lengths.data(), 20);
    BitReader reader;
    reader.Create();
    struct Case {
        uint32_t peek, symbol, bits;
    };
    const Case cases[] = {{0x0000, 5, 1},  {0x7FFF, 5, 1},  {0x8000, 0, 15},
                          {0x8025, 0, 15}, {0x8026, 5, 15}, {0xFFFF, 5, 15}};
    for (const Case& c : cases) {
        PlacePeek(reader, c.peek, 3, 0x5A5A5A);
        EXPECT_EQ(DecodeSymbol(reader, table), c.symbol) << std::hex << c.peek;
        EXPECT_EQ(reader.pos * 8 + reader.bitPos - 3, int32_t(c.bits)) << std::hex << c.peek;
    }
}

}  // namespace
}  // namespace zem
