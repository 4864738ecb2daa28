// Building the canonical decode tables and decoding the codes that the lookup leaves to the
// limit search.
#include "unpack/huff_table.h"

#include <cstring>

namespace zem {

namespace {

// Index of the symbol for a peek whose code length is len: the peek's offset from the first
// code of that length, in units of that length. Outside the alphabet the answer is symbols[0].
uint32_t SymbolAt(const HuffTable& table, uint32_t len, uint32_t peek) {
    uint32_t index = table.firstIndex[len] + ((peek - table.limit[len - 1]) >> (16 - len));
    return table.symbols[index < table.symbolCount ? index : 0];
}

// Every limit[L] with L <= kHuffLookupBits is a multiple of 2^(16 - L) or the cap 0xFFFF,
// which no peek reaches (its lowest bit is cleared). So the first kHuffLookupBits bits of a
// peek decide the length of every code this short and the symbol, and the prefixes of one
// length form a run of whole codes, 2^(kHuffLookupBits - L) prefixes each, in code order.
void FillLookup(HuffTable& table, SymbolMeaning meaning) {
    constexpr uint32_t kPrefixes = 1u << kHuffLookupBits;
    uint32_t prefix = 0;
    for (uint32_t len = 1; len <= kHuffLookupBits; len++) {
        uint32_t limit = table.limit[len];
        uint32_t end = limit >= 0xFFFF ? kPrefixes : limit >> (16 - kHuffLookupBits);
        uint32_t step = 1u << (kHuffLookupBits - len);
        // The run starts at limit[len - 1], so its codes take the symbols of this length in
        // turn (as SymbolAt would find them), then those of longer lengths or symbols[0]
        // when the set is over-full.
        for (uint32_t index = table.firstIndex[len]; prefix < end; prefix += step, index++) {
            uint32_t symbol = table.symbols[index < table.symbolCount ? index : 0];
            uint32_t entry =
                (meaning != nullptr ? meaning(symbol) : symbol << kEntrySymbolShift) | len;
            for (uint32_t i = 0; i < step; i++) table.lookup[prefix + i] = entry;
        }
    }
    for (; prefix < kPrefixes; prefix++) table.lookup[prefix] = 0;
}

}  // namespace

void BuildHuffTable(HuffTable& table, const uint8_t* lengths, uint32_t count,
                    SymbolMeaning meaning) {
    uint32_t lengthCount[16] = {};
    for (uint32_t i = 0; i < count; i++) lengthCount[lengths[i] & 0xF]++;
    lengthCount[0] = 0;

    std::memset(table.symbols, 0, sizeof(table.symbols));
    table.limit[0] = 0;
    table.firstIndex[0] = 0;
    // acc stays below 2^15 * 2 * kMaxHuffSymbols, so nothing here overflows 32 bits.
    uint32_t acc = 0;
    for (uint32_t len = 1; len < 16; len++) {
        acc = 2 * (acc + lengthCount[len]);
        uint32_t limit = acc << (15 - len);
        table.limit[len] = limit > 0xFFFF ? 0xFFFF : limit;
        table.firstIndex[len] = table.firstIndex[len - 1] + lengthCount[len - 1];
    }

    uint32_t next[16];
    std::memcpy(next, table.firstIndex, sizeof(next));
    for (uint32_t i = 0; i < count; i++) {
        uint32_t len = lengths[i] & 0xF;
        if (len != 0) table.symbols[next[len]++] = uint16_t(i);
    }
    table.symbolCount = count;
    FillLookup(table, meaning);
}

uint32_t DecodeLongEntry(const HuffTable& table, uint32_t peek) {
    // The shortest length whose limit lies above the peek; 15 when none up to 14 does
    // (limit[15] is never consulted).
    uint32_t len = kHuffLookupBits + 1;
    while (len < 15 && peek >= table.limit[len]) len++;
    return (SymbolAt(table, len, peek) << kEntrySymbolShift) | len;
}

}  // namespace zem
