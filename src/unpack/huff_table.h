// Canonical Huffman decode tables of the LZ decoder (alphabets of 20, 299, 60, 17 and 28
// symbols). Codes are found by their 16-bit left-justified limits; a lookup on the first
// kHuffLookupBits bits answers short codes at once with exactly the same result.
#pragma once

#include <cstdint>

#include "unpack/bit_reader.h"

namespace zem {

constexpr uint32_t kMaxHuffSymbols = 299;
constexpr uint32_t kHuffLookupBits = 10;

// What a symbol means to the decoder that reads it: the bits of its lookup entries above
// the code length, so that one load yields all of it. Without one they hold the symbol;
// MakeMeaning adds a count of extra bits that follow the code and a base that they are added
// to (a base below 2^14, at most 31 bits). A decoder may pack its own fields instead.
using SymbolMeaning = uint32_t (*)(uint32_t symbol);

constexpr uint32_t kEntryLengthMask = 0xF;
constexpr uint32_t kEntrySymbolShift = 4;
constexpr uint32_t kEntrySymbolMask = 0x1FF;
constexpr uint32_t kEntryExtraShift = 13;
constexpr uint32_t kEntryBaseShift = 18;

constexpr uint32_t MakeMeaning(uint32_t symbol, uint32_t extraBits, uint32_t base) {
    return (symbol << kEntrySymbolShift) | (extraBits << kEntryExtraShift) |
           (base << kEntryBaseShift);
}
inline uint32_t EntrySymbol(uint32_t entry) {
    return (entry >> kEntrySymbolShift) & kEntrySymbolMask;
}
inline uint32_t EntryExtraBits(uint32_t entry) {
    return (entry >> kEntryExtraShift) & 0x1F;
}
inline uint32_t EntryBase(uint32_t entry) {
    return entry >> kEntryBaseShift;
}

// One decode table. Every field is meaningful when the whole table is zero-filled (a fresh
// unpacker): such a table decodes everything as symbol 0 with 15 bits.
//   symbolCount    alphabet size N.
//   limit[L]       exclusive upper bound of all codes of length <= L, 16-bit left-justified,
//                  capped at 0xFFFF; limit[0] = 0. Never decreasing in L.
//   firstIndex[L]  index in symbols of the first symbol with a code of length L.
//   symbols[]      the N symbols sorted by code length, then by value; unused tail is 0.
//   lookup[p]      for the first kHuffLookupBits bits p of a peek: the symbol's meaning (or
//                  symbol << 4) | length, when every peek starting with p has a
//                  code of at most kHuffLookupBits bits, otherwise 0 (search the limits).
struct HuffTable {
    uint32_t symbolCount;
    uint32_t limit[16];
    uint32_t firstIndex[16];
    uint16_t symbols[kMaxHuffSymbols];
    uint32_t lookup[1u << kHuffLookupBits];
};

// Fills table from count code lengths (count <= kMaxHuffSymbols); only the low 4 bits of a
// length count and 0 means no code. Over- and under-full length sets are taken as they are.
// meaning, when given, fills the lookup entries above the code length.
void BuildHuffTable(HuffTable& table, const uint8_t* lengths, uint32_t count,
                    SymbolMeaning meaning = nullptr);

// The lookup entry, (symbol << 4) | length, without meaning, for a peek (lowest bit cleared)
// whose code is longer than kHuffLookupBits.
[[nodiscard]] uint32_t DecodeLongEntry(const HuffTable& table, uint32_t peek);

// Decodes one symbol (always below symbolCount, or 0) and consumes its code; Reader is a
// BitCursor (or BitReader) or a BitWindow.
template <typename Reader>
[[nodiscard]] inline uint32_t DecodeSymbol(Reader& reader, const HuffTable& table) {
    uint32_t peek = reader.Peek16() & 0xFFFE;
    uint32_t entry = table.lookup[peek >> (16 - kHuffLookupBits)];
    if (entry == 0) entry = DecodeLongEntry(table, peek);
    reader.Skip(entry & kEntryLengthMask);
    return EntrySymbol(entry);
}

// The entry of the next code with its meaning (the table's, built with the same meaning),
// nothing consumed: the caller skips the code length and reads the extra bits.
[[nodiscard]] inline uint32_t PeekEntry(const BitWindow& in, const HuffTable& table,
                                        SymbolMeaning meaning) {
    uint32_t entry = table.lookup[in.PeekBits(kHuffLookupBits)];
    if (entry != 0) return entry;
    entry = DecodeLongEntry(table, in.Peek16() & 0xFFFE);
    return (entry & kEntryLengthMask) | meaning(EntrySymbol(entry));
}

}  // namespace zem
