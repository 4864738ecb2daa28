// The PPM model's constants and fixed tables: frequency limits, the binary-context
// probability scale, initial escapes and the index tables that pick estimator cells.
#pragma once

#include <cstdint>

namespace zem::ppm {

constexpr uint32_t kMaxFreq = 124;
constexpr uint32_t kBinScale = 1u << 14;
constexpr uint32_t kPeriodBits = 7;
constexpr uint32_t kInterval = 1u << kPeriodBits;
constexpr uint32_t kMaxOrder = 64;

constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                     0x64A1, 0x5ABC, 0x6632, 0x6051};
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

struct IndexTables {
    uint8_t ns2BinIndex[256];
    uint8_t ns2Index[256];
    uint8_t hb2Flag[256];
};

// ns2Index: 0, 1, 2, then 3 once, 4 twice, 5 three times, and so on.
constexpr IndexTables MakeIndexTables() {
    IndexTables t{};
    for (uint32_t i = 0; i < 256; i++) {
        t.ns2BinIndex[i] = uint8_t(i == 0 ? 0 : i == 1 ? 2 : i <= 10 ? 4 : 6);
        t.hb2Flag[i] = uint8_t(i < 0x40 ? 0 : 8);
    }
    uint32_t i = 0;
    for (; i < 3; i++) t.ns2Index[i] = uint8_t(i);
    for (uint32_t value = 3, run = 1, left = 1; i < 256; i++) {
        t.ns2Index[i] = uint8_t(value);
        if (--left == 0) {
            left = ++run;
            value++;
        }
    }
    return t;
}

constexpr IndexTables kIndexTables = MakeIndexTables();
constexpr const uint8_t* kNs2BinIndex = kIndexTables.ns2BinIndex;
constexpr const uint8_t* kNs2Index = kIndexTables.ns2Index;
constexpr const uint8_t* kHb2Flag = kIndexTables.hb2Flag;
static_assert(kIndexTables.ns2Index[255] < 25, "escape estimator rows");

// The adaptation step of a binary probability: its mean over the period, rounded.
inline uint32_t BinaryMean(uint32_t bs) {
    return (bs + (1u << (kPeriodBits - 2))) >> kPeriodBits;
}

}  // namespace zem::ppm
