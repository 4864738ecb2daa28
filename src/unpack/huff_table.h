// Canonical Huffman decode tables of the LZ decoder (alphabets of 20, 299, 60, 17 and 28
// symbols). Codes are found by their 16-bit left-justified limits; a lookup on the first
// kHuffLookupBits bits answers short codes at once with exactly the same result.
#pragma once

#include <cstdint>

#include "unpack/bit_reader.h"

namespace zem {

constexpr uint32_t kMaxHuffSymbols = 299;
constexpr uint32_t kHuffLookupBits = 10;

// One decode table. Every field is meaningful when the whole table is zero-filled (a fresh
// unpacker): such a table decodes everything as symbol 0 with 15 bits.
//   symbolCount    alphabet size N.
//   limit[L]       exclusive upper bound of all codes of length <= L, 16-bit left-justified,
//                  capped at 0xFFFF; limit[0] = 0. Never decreasing in L.
//   firstIndex[L]  index in symbols of the first symbol with a code of length L.
//   symbols[]      the N symbols sorted by code length, then by value; unused tail is 0.
//   lookup[p]      for the first kHuffLookupBits bits p of a peek: (symbol << 4) | length
//                  when every peek starting with p has a code of at most kHuffLookupBits bits,
//                  otherwise 0 (search the longer limits).
struct HuffTable {
    uint32_t symbolCount;
    uint32_t limit[16];
    uint32_t firstIndex[16];
    uint16_t symbols[kMaxHuffSymbols];
    uint16_t lookup[1u << kHuffLookupBits];
};

// Fills table from count code lengths (count <= kMaxHuffSymbols); only the low 4 bits of a
// length count and 0 means no code. Over- and under-full length sets are taken as they are.
void BuildHuffTable(HuffTable& table, const uint8_t* lengths, uint32_t count);

// The lookup entry, (symbol << 4) | length, for a peek (lowest bit cleared) whose code is
// longer than kHuffLookupBits.
[[nodiscard]] uint32_t DecodeLongEntry(const HuffTable& table, uint32_t peek);

// Decodes one symbol (always below symbolCount, or 0) and consumes its code; Reader is a
// BitCursor (or BitReader) or a BitWindow.
template <typename Reader>
[[nodiscard]] inline uint32_t DecodeSymbol(Reader& reader, const HuffTable& table) {
    uint32_t peek = reader.Peek16() & 0xFFFE;
    uint32_t entry = table.lookup[peek >> (16 - kHuffLookupBits)];
    if (entry == 0) entry = DecodeLongEntry(table, peek);
    reader.Skip(entry & 0xF);
    return entry >> 4;
}

}  // namespace zem
