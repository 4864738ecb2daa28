// CRC-32 against the published check value and against a bit-by-bit register for every start
// alignment and length around the eight-byte steps, in one piece and split in two.
#include "crypt/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zem {
namespace {

uint32_t BitwiseUpdate(uint32_t crc, const uint8_t* p, size_t size) {
    for (size_t i = 0; i < size; i++) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; bit++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

TEST(Crc32, CheckValueAndHeaderChecksum) {
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32("", 0), 0u);
    const uint8_t header[] = {0xAA, 0xBB, '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(HeaderChecksum(header, sizeof header), 0x3926u);
    EXPECT_EQ(HeaderChecksum(header, 2), 0u);
}

TEST(Crc32, EveryAlignmentAndLengthMatchesTheBitwiseRegister) {
    std::mt19937 random(3);
    std::vector<uint8_t> data(400);
    for (uint8_t& b : data) b = uint8_t(random());
    for (size_t start = 0; start < 16; start++) {
        for (size_t size = 0; size + start <= 300; size++) {
            const uint8_t* p = data.data() + start;
            uint32_t want = BitwiseUpdate(0xFFFFFFFFu, p, size);
            ASSERT_EQ(Crc32Update(0xFFFFFFFFu, p, size), want) << start << " " << size;
            size_t cut = size / 3;
            uint32_t split = Crc32Update(Crc32Update(0xFFFFFFFFu, p, cut), p + cut, size - cut);
            ASSERT_EQ(split, want) << start << " " << size << " cut " << cut;
        }
    }
}

// Long runs take the wide path where the processor has one: every length around its 16- and
// 64-byte steps, from any register value, must give what the byte register gives.
TEST(Crc32, LongRunsMatchTheBitwiseRegister) {
    std::mt19937 random(5);
    std::vector<uint8_t> data(70000);
    for (uint8_t& b : data) b = uint8_t(random());
    std::vector<size_t> sizes;
    for (size_t size = 240; size <= 400; size++) sizes.push_back(size);
    for (size_t size : {1000u, 4096u, 4097u, 65536u, 65551u, 69999u}) sizes.push_back(size);
    for (size_t size : sizes) {
        for (size_t start : {0u, 1u, 13u}) {
            if (start + size > data.size()) continue;
            uint32_t seed = random();
            const uint8_t* p = data.data() + start;
            ASSERT_EQ(Crc32Update(seed, p, size), BitwiseUpdate(seed, p, size))
                << start << " " << size;
        }
    }
}

}  // namespace
}  // namespace zem
