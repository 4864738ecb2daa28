// The yardstick that decides between plain and filtered forms must rank them as the
// compressor would: noise costs its full size, repeats and steady differences far less.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pack/filter_transforms.h"
#include "pack/lz_cost_estimate.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(PackLzCostEstimate, RanksNoiseRepeatsAndDeltasAsTheCompressorWould) {
    zem::pack::LzCostEstimate estimate;
    std::mt19937 rng(1);
    Bytes noise(100000);
    for (uint8_t& b : noise) b = uint8_t(rng());
    double noiseBits = estimate.Bits(noise.data(), noise.size());
    EXPECT_GT(noiseBits, 7.9 * noise.size());
    EXPECT_LT(noiseBits, 8.1 * noise.size());

    Bytes twice(noise.begin(), noise.begin() + 50000);
    twice.insert(twice.end(), noise.begin(), noise.begin() + 50000);
    EXPECT_LT(estimate.Bits(twice.data(), twice.size()), 0.55 * noiseBits);

    // 32-bit counters that grow by small steps: their deltas are nearly constant.
    Bytes counters;
    uint32_t v = 0;
    for (int i = 0; i < 25000; i++) {
        v += 1 + rng() % 3;
        for (int k = 0; k < 4; k++) counters.push_back(uint8_t(v >> (8 * k)));
    }
    Bytes deltas(counters.size());
    ASSERT_TRUE(
        zem::pack::EncodeDelta(counters.data(), deltas.data(), uint32_t(counters.size()), 4));
    EXPECT_LT(estimate.Bits(deltas.data(), deltas.size()),
              0.5 * estimate.Bits(counters.data(), counters.size()));

    // Empty and tiny inputs, and a reused estimator, give sane values.
    EXPECT_EQ(estimate.Bits(noise.data(), 0), 0.0);
    EXPECT_GE(estimate.Bits(noise.data(), 3), 0.0);
    EXPECT_EQ(estimate.Bits(noise.data(), noise.size()), noiseBits);
}

}  // namespace
