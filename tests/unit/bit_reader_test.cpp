// The decoders' bit reader: peeks equal the three-byte big-endian definition at every
// position and bit offset, skips carry into whole bytes, alignment.
#include "unpack/bit_reader.h"

#include <gtest/gtest.h>

#include <random>

namespace zem {
namespace {

TEST(BitReader, PeekMatchesThreeByteDefinitionEverywhere) {
    BitReader reader;
    reader.Create();
    std::mt19937 random(7);
    // A fixed seed fills the whole buffer with the same bytes on every run, so failures can be
    // reproduced.
    for (int32_t i = 0; i < kInputBufferSize; i++) reader.buffer[i] = uint8_t(random());
    // The bound pos+2 < size keeps the third byte of the reference word inside the buffer.
    for (int32_t pos = 0; pos + 2 < kInputBufferSize; pos++) {
        for (int32_t bitPos = 0; bitPos < 8; bitPos++) {
            reader.pos = pos;
            reader.bitPos = bitPos;
            uint32_t word = (uint32_t(reader.buffer[pos]) << 16) |
                            (uint32_t(reader.buffer[pos + 1]) << 8) | reader.buffer[pos + 2];
            // Peek16 must give the 16 bits that start bitPos bits into byte pos. Shifting the
            // 24-bit word right by 8-bitPos moves them to the bottom; for example, at bitPos 0 it
            // yields bytes pos and pos+1.
            ASSERT_EQ(reader.Peek16(), (word >> (8 - bitPos)) & 0xFFFF) << pos << "/" << bitPos;
        }
    }
}

TEST(BitReader, SkipCarriesIntoBytesAndAlignRoundsUp) {
    struct Case {
        int32_t bitPos;
        uint32_t skip;
        int32_t posAfter;
        int32_t bitPosAfter;
    };
    // Every case starts at pos 10. The expected pos is 10 + (bitPos+skip)/8 and the bit is
    // (bitPos+skip)%8. For example, {6, 9} makes 15 bits, so pos 11 and bit 7.
    const Case cases[] = {{0, 0, 10, 0},  {5, 0, 10, 5},  {7, 16, 12, 7}, {7, 1, 11, 0},
                          {3, 13, 12, 0}, {0, 16, 12, 0}, {6, 9, 11, 7}};
    BitReader reader;
    reader.Create();
    for (const Case& c : cases) {
        reader.pos = 10;
        reader.bitPos = c.bitPos;
        reader.Skip(c.skip);
        EXPECT_EQ(reader.pos, c.posAfter) << c.bitPos << "+" << c.skip;
        EXPECT_EQ(reader.bitPos, c.bitPosAfter) << c.bitPos << "+" << c.skip;
    }
    for (int32_t bitPos = 0; bitPos < 8; bitPos++) {
        reader.pos = 4;
        reader.bitPos = bitPos;
        reader.AlignToByte();
        // Alignment moves on to the next byte only when it is partway through one; at bit 0 it
        // stays put.
        EXPECT_EQ(reader.pos, bitPos == 0 ? 4 : 5);
        EXPECT_EQ(reader.bitPos, 0);
    }
}

TEST(BitReader, FieldsAreReadMostSignificantBitFirst) {
    BitReader reader;
    reader.Create();
    // 1011 0011 1000 1111 0101 ...
    reader.buffer[0] = 0xB3;
    reader.buffer[1] = 0x8F;
    reader.buffer[2] = 0x50;
    // The fields are 1, then 011 = 3, then 00111 = 7, then 00011110101 = 0x0F5. That is 20 bits in
    // all, which leaves pos 2 and bitPos 4.
    EXPECT_EQ(reader.ReadBits(1), 1u);
    EXPECT_EQ(reader.ReadBits(3), 3u);
    EXPECT_EQ(reader.ReadBits(5), 0x7u);
    EXPECT_EQ(reader.ReadBits(11), 0x0F5u);
    EXPECT_EQ(reader.pos, 2);
    EXPECT_EQ(reader.bitPos, 4);
}

}  // namespace
}  // namespace zem
