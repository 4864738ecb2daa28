// The LZ stream format as the compressor uses it: the shared alphabet and symbol constants
// under the names the compressor knows them by, and the functions that turn a length or a
// distance into its slot and extra bits (the inverse of the decoder's slot tables).
#pragma once

#include <cstdint>

#include "format/lz_format.h"

namespace zem::pack {

using lz::kDistSymbols;
using lz::kEndOfBlock;
using lz::kFilterSymbol;
using lz::kFirstMatch;
using lz::kFirstRep;
using lz::kFirstShort;
using lz::kLowDistSymbols;
using lz::kMainSymbols;
using lz::kMaxCodeLength;
using lz::kMaxCopy;
using lz::kRepeatLastSymbol;
using lz::kRepLenSymbols;
using lz::kWindowSize;
constexpr uint32_t kLevelSymbols = lz::kBitLenSymbols;  // code-length alphabet of the table header
constexpr uint32_t kTableSize = lz::kTableLengths;
constexpr uint32_t kLowRepeat = lz::kLowDistanceRepeat;  // reuse the last low bits 16 times

constexpr uint32_t kMaxShortDistance = 256;
constexpr uint32_t kMaxDistance = kWindowSize - 1;

// Distances from here on make a match one byte longer than its length code says.
constexpr uint32_t kLongDistance1 = lz::kFirstBonusDistance;
constexpr uint32_t kLongDistance2 = lz::kSecondBonusDistance;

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
constexpr uint32_t kLastDirectDistSlot = lz::kLastDirectSlot;
// The first distance value (distance - 1) of the slot after kLastDirectDistSlot; from here on
// the low four bits of the extra field are those of the value itself.
constexpr uint32_t kFirstLowDistValue = 32;
static_assert(kLastDirectDistSlot == 9, "kFirstLowDistValue follows the slot layout");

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
