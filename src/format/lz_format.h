// The LZ stream format as the decoder and the compressor both see it: the window, the four
// symbol alphabets, what the main symbols mean, and the slot tables that split lengths and
// distances into a Huffman-coded slot plus extra bits (the 60 distance slots computed at
// compile time from the number of slots per extra-bit count).
#pragma once

#include <cstdint>

namespace zem::lz {

constexpr uint32_t kWindowSize = 4194304;
constexpr uint32_t kWindowMask = kWindowSize - 1;

// Main, distance, low-distance and repeat-length code lengths, one after the other in the
// table header, which codes them with the code-length alphabet.
constexpr uint32_t kMainSymbols = 299;
constexpr uint32_t kDistSymbols = 60;
constexpr uint32_t kLowDistSymbols = 17;
constexpr uint32_t kRepLenSymbols = 28;
constexpr uint32_t kBitLenSymbols = 20;
constexpr uint32_t kTableLengths = kMainSymbols + kDistSymbols + kLowDistSymbols + kRepLenSymbols;
constexpr uint32_t kMaxCodeLength = 15;

// Main symbols: 0..255 literals, then these.
constexpr uint32_t kEndOfBlock = 256;
constexpr uint32_t kFilterSymbol = 257;      // a filter record follows
constexpr uint32_t kRepeatLastSymbol = 258;  // last length at the last distance
constexpr uint32_t kFirstRep = 259;          // 259..262: one of the four recent distances
constexpr uint32_t kFirstShort = 263;        // 263..270: length 2 at a distance up to 256
constexpr uint32_t kFirstMatch = 271;        // 271..298: length slot, then a distance slot

// The decoder flushes its window only while fewer than 260 bytes are free ahead of its
// write position. A copy of 260 bytes started with exactly 260 free would run the write
// position onto the flush position; the decoder would then take the whole window as passed
// on and lose 4 MiB. So no copy a compressor writes may be that long.
constexpr uint32_t kMaxCopy = 259;

constexpr uint32_t kLengthSlots = 28;
constexpr uint8_t kLengthBase[kLengthSlots] = {0,  1,  2,  3,   4,   5,   6,   7,  8,  10,
                                               12, 14, 16, 20,  24,  28,  32,  40, 48, 56,
                                               64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t kLengthBits[kLengthSlots] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                               2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

constexpr uint32_t kShortDistances = 8;
constexpr uint8_t kShortDistanceBase[kShortDistances] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t kShortDistanceBits[kShortDistances] = {2, 2, 3, 4, 5, 6, 6, 6};

constexpr uint32_t kDistanceSlots = 60;
// How many distance slots carry 0, 1, ..., 18 extra bits.
constexpr uint8_t kSlotsPerBitCount[19] = {4, 2, 2, 2, 2, 2, 2,  2, 2, 2,
                                           2, 2, 2, 2, 2, 2, 14, 0, 12};

struct DistanceSlotTable {
    uint32_t base[kDistanceSlots];
    uint8_t bits[kDistanceSlots];
    uint32_t end;  // base + 2^bits of the last slot: the window size
};

// Slots in order of their extra-bit count; each starts where the previous one ends.
constexpr DistanceSlotTable BuildDistanceSlots() {
    DistanceSlotTable table{};
    uint32_t slot = 0;
    uint32_t sum = 0;
    for (uint32_t bits = 0; bits < 19; bits++) {
        for (uint32_t i = 0; i < kSlotsPerBitCount[bits]; i++, slot++) {
            table.base[slot] = sum;
            table.bits[slot] = uint8_t(bits);
            sum += 1u << bits;
        }
    }
    table.end = sum;
    return table;
}

constexpr DistanceSlotTable kDistanceSlotTable = BuildDistanceSlots();
static_assert(kDistanceSlotTable.end == 4194304, "distance slots must cover the window");

// Matches at least this far away are one byte longer than their length code says, and one
// more at kSecondBonusDistance.
constexpr uint32_t kFirstBonusDistance = 0x2000;
constexpr uint32_t kSecondBonusDistance = 0x40000;
// Distance slots above this one take their low four bits from the low-distance table.
constexpr uint32_t kLastDirectSlot = 9;
constexpr uint32_t kLowDistanceRepeat = 16;
constexpr int32_t kLowDistanceRepeatCount = 15;

}  // namespace zem::lz
