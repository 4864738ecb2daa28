// The symbol alphabets of the LZ stream as the compressor sees them: alphabet sizes, the
// meaning of the main symbols, and the slot tables that split lengths and distances into a
// Huffman-coded slot plus extra bits. The decoder derives the same tables on its side.
#pragma once

#include <cstdint>

namespace zem::pack {

constexpr uint32_t kMainSymbols = 299;
constexpr uint32_t kDistSymbols = 60;
constexpr uint32_t kLowDistSymbols = 17;
constexpr uint32_t kRepLenSymbols = 28;
constexpr uint32_t kLevelSymbols = 20;  // code-length alphabet of the table header
constexpr uint32_t kTableSize = kMainSymbols + kDistSymbols + kLowDistSymbols + kRepLenSymbols;
constexpr uint32_t kMaxCodeLength = 15;

constexpr uint32_t kEndOfBlock = 256;
constexpr uint32_t kFilterSymbol = 257;      // a filter record follows
constexpr uint32_t kRepeatLastSymbol = 258;  // last length at the last distance
constexpr uint32_t kFirstRep = 259;          // 259..262: one of the four recent distances
constexpr uint32_t kFirstShort = 263;        // 263..270: length 2 at a distance up to 256
constexpr uint32_t kFirstMatch = 271;        // 271..298: length slot, then a distance slot
constexpr uint32_t kLowRepeat = 16;  // low-distance symbol: reuse the last low bits 16 times

constexpr uint32_t kWindowSize = 4194304;
// The decoder flushes its window only while fewer than 260 bytes are free ahead of its
// write position. A copy of 260 bytes started with exactly 260 free would run the write
// position onto the flush position; the decoder would then take the whole window as passed
// on and lose 4 MiB. No copy the compressor writes is that long (far matches could be).
constexpr uint32_t kMaxCopy = 259;
constexpr uint32_t kMaxShortDistance = 256;
constexpr uint32_t kMaxDistance = kWindowSize - 1;

// Distances from here on make a match one byte longer than its length code says.
constexpr uint32_t kLongDistance1 = 0x2000;
constexpr uint32_t kLongDistance2 = 0x40000;

struct SlotCode {
    uint8_t slot;
    uint8_t bits;    // number of extra bits
    uint32_t extra;  // value of the extra bits
};

// Length codes: value = length - 3 for matches, length - 2 after a recent distance; 0..255.
inline SlotCode LengthCode(uint32_t value) {
    if (value < 8) return {uint8_t(value), 0, 0};
    uint32_t top = 31 - __builtin_clz(value);  // 3..7
    uint32_t bits = top - 2;
    uint32_t slot = 4 * top - 4 + ((value >> bits) & 3);
    return {uint8_t(slot), uint8_t(bits), value & ((1u << bits) - 1)};
}

// Distance slots of value = distance - 1 (0..kWindowSize-1): four slots without extra bits,
// pairs of slots with 1..15 bits, then 14 slots of 16 bits and 12 slots of 18 bits.
inline SlotCode DistanceCode(uint32_t value) {
    if (value < 4) return {uint8_t(value), 0, 0};
    if (value < 0x20000) {
        uint32_t top = 31 - __builtin_clz(value);  // 2..16
        uint32_t bits = top - 1;
        uint32_t slot = 2 * top + ((value >> bits) & 1);
        return {uint8_t(slot), uint8_t(bits), value & ((1u << bits) - 1)};
    }
    if (value < 0x100000) {
        return {uint8_t(34 + ((value - 0x20000) >> 16)), 16, value & 0xFFFF};
    }
    return {uint8_t(48 + ((value - 0x100000) >> 18)), 18, value & 0x3FFFF};
}

// Slots above this one send their low four bits through the low-distance alphabet.
constexpr uint32_t kLastDirectDistSlot = 9;

// Short distances: value = distance - 1, 0..255.
inline SlotCode ShortDistanceCode(uint32_t value) {
    if (value < 8) return {uint8_t(value >> 2), 2, value & 3};
    uint32_t top = 31 - __builtin_clz(value);  // 3..7
    if (top <= 6) return {uint8_t(top - 1), uint8_t(top), value & ((1u << top) - 1)};
    uint32_t slot = 6 + ((value - 128) >> 6);  // 6 or 7
    return {uint8_t(slot), 6, value & 63};
}

// How much longer a match at this distance is than its length code says.
inline uint32_t LengthBonus(uint32_t distance) {
    return uint32_t(distance >= kLongDistance1) + uint32_t(distance >= kLongDistance2);
}

// Shortest and longest match through the match symbols at this distance.
inline uint32_t MinMatchLength(uint32_t distance) {
    return 3 + LengthBonus(distance);
}
inline uint32_t MaxMatchLength(uint32_t distance) {
    uint32_t longest = 258 + LengthBonus(distance);
    return longest < kMaxCopy ? longest : kMaxCopy;
}
constexpr uint32_t kMaxRepLength = 257;

}  // namespace zem::pack
