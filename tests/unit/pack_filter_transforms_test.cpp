// Forward standard filters against the reader's native routines: the routine must give the
// original block back, for random and structured data, at file offsets around the 16 MiB
// image bound, and for channel counts and strides of every kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "pack/filter_transforms.h"
#include "unpack/filter_vm.h"
#include "unpack/standard_filters.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace zem::pack;

// Runs the reader's routine over block with the registers a record would give it; returns
// the output block.
Bytes Inverse(uint32_t type, const Bytes& block, uint32_t r0, uint32_t fileOffset) {
    // Memory is filled with 0xAA rather than zero, so output bytes the routine never wrote cannot
    // pass as matching zero data. Only the block's own bytes are copied in, at offset 0.
    std::vector<uint8_t> memory(zem::kVmMemorySize + zem::kVmSpareBytes, 0xAA);
    std::memcpy(memory.data(), block.data(), block.size());
    uint32_t size = uint32_t(block.size());
    uint8_t* global = memory.data() + zem::kVmGlobalAddress;
    // The global area is cleared before the block length is stored. The length and output position
    // are both read back from here after the run.
    std::memset(global, 0, zem::kVmFixedGlobalSize);
    std::memcpy(global + zem::kGlobalBlockLength, &size, 4);
    // Register layout as a record would set it: r0 carries the filter's parameter (0 for x86, the
    // channel count for delta and audio, stride + 3 for RGB), r3 the global address, r4 the block
    // size, r6 the file offset and r7 the memory size.
    uint32_t r[8] = {r0, 0, 0, zem::kVmGlobalAddress, size, 0, fileOffset, zem::kVmMemorySize};
    zem::RunStandardFilter(type, memory.data(), r);
    uint32_t pos, length;
    std::memcpy(&pos, global + zem::kGlobalOutputPos, 4);
    std::memcpy(&length, global + zem::kGlobalBlockLength, 4);
    // The output is sliced from the reported position and length, not from offset 0, because the
    // routine may place its result away from the input.
    return Bytes(memory.begin() + pos, memory.begin() + pos + length);
}

Bytes Random(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(size);
    // Each byte is the low eight bits of one generator draw.
    for (uint8_t& x : b) x = uint8_t(rng());
    return b;
}

// Code-like bytes: many calls and jumps with targets near and far, negative and positive.
Bytes CodeLike(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(size);
    for (size_t i = 0; i < size;) {
        uint32_t pick = rng() % 8;
        // Three picks in eight start an instruction, and only when all five bytes fit. Pick 0
        // writes a jump (0xE9) and picks 1 and 2 write a call (0xE8). Otherwise a random byte is
        // written, which may itself be 0xE8 or 0xE9.
        if (pick < 3 && i + 5 <= size) {
            b[i] = pick == 0 ? 0xE9 : 0xE8;
            static const int32_t kTargets[] = {
                0,        5,         -5,         0x1000,     -0x1000,
                0xFFFFFF, 0x1000000, -0x1000000, 0x7FFFFFFF, int32_t(0x80000000)};
            // Half the operands come from the edge list, which covers zero, the 16 MiB bound and
            // the int32 extremes. The rest are drawn uniformly from [-0x100000, 0x100000).
            int32_t t = (rng() & 1) ? kTargets[rng() % 10] : int32_t(rng() % 0x200000) - 0x100000;
            std::memcpy(&b[i + 1], &t, 4);
            i += 5;
        } else {
            b[i++] = uint8_t(rng());
        }
    }
    return b;
}

TEST(PackFilterTransforms, X86CallsAndJumpsComeBack) {
    // The offsets cover zero, one, a value just below the 16 MiB bound, the bound itself and a
    // high offset.
    const uint32_t offsets[] = {0, 1, 0x3B000, 0xFFFFF0, 0x1000000, 0x7FF00000};
    for (bool jumps : {false, true}) {
        for (uint32_t offset : offsets) {
            // Four bytes is the smallest size the encoder accepts; three is refused below.
            for (size_t size : {size_t(4), size_t(5), size_t(9), size_t(4096), size_t(0x3BFFF)}) {
                for (const Bytes& original : {CodeLike(size, uint32_t(size)), Random(size, 7)}) {
                    SCOPED_TRACE(testing::Message() << jumps << " " << offset << " " << size);
                    Bytes block = original;
                    ASSERT_TRUE(EncodeX86(block.data(), uint32_t(size), offset, jumps));
                    uint32_t type = jumps ? zem::FILTER_X86_CALL_JUMP : zem::FILTER_X86_CALL;
                    EXPECT_EQ(Inverse(type, block, 0, offset), original);
                }
            }
        }
    }
}

TEST(PackFilterTransforms, X86MakesNearTargetsAbsolute) {
    // Two calls to the same target from different places store the same value.
    Bytes code = {0xE8, 0x10, 0, 0, 0, 0x90, 0x90, 0xE8, 0x09, 0, 0, 0, 0x90};
    // Worked case: the operand at byte 1 holds 0x10, and 0x10 + 1 + 0x100 = 0x111. The operand at
    // byte 8 holds 0x09, and 0x09 + 8 + 0x100 = 0x111. Both calls therefore store the same value.
    ASSERT_TRUE(EncodeX86(code.data(), uint32_t(code.size()), 0x100, false));
    EXPECT_EQ(std::memcmp(&code[1], &code[8], 4), 0);
    EXPECT_EQ(code[1], 0x11);
    EXPECT_EQ(code[2], 0x01);
}

TEST(PackFilterTransforms, X86RefusesBlocksOutsideTheReadersRange) {
    Bytes block(kMaxInPlaceBlock + 1);
    EXPECT_FALSE(EncodeX86(block.data(), uint32_t(block.size()), 0, true));
    EXPECT_FALSE(EncodeX86(block.data(), 3, 0, true));
}

TEST(PackFilterTransforms, SampleFiltersComeBackForEveryChannelCount) {
    for (uint32_t channels : {1u, 2u, 3u, 4u, 6u, 32u}) {
        for (size_t size : {size_t(1), size_t(100), size_t(4097), size_t(kMaxCopyBlock)}) {
            // Sizes smaller than the channel count are skipped.
            if (channels > size) continue;
            SCOPED_TRACE(testing::Message() << channels << " " << size);
            // A smooth wave with noise, and pure noise.
            Bytes wave(size);
            for (size_t i = 0; i < size; i++) {
                // Dividing by the channel count gives every channel of a sample the same wave
                // value. Adding i % 7 makes the channels differ slightly.
                wave[i] = uint8_t(100 * std::sin(double(i / channels) / 20.0) + (i % 7));
            }
            for (const Bytes& original : {wave, Random(size, uint32_t(channels))}) {
                Bytes out(size);
                // The same output buffer is reused for delta and then audio; each encode
                // overwrites it completely.
                ASSERT_TRUE(EncodeDelta(original.data(), out.data(), uint32_t(size), channels));
                EXPECT_EQ(Inverse(zem::FILTER_DELTA, out, channels, 0), original);
                ASSERT_TRUE(EncodeAudio(original.data(), out.data(), uint32_t(size), channels));
                EXPECT_EQ(Inverse(zem::FILTER_AUDIO, out, channels, 0), original);
            }
        }
    }
}

TEST(PackFilterTransforms, RgbComesBackForStridesAndSizes) {
    for (uint32_t stride : {3u, 12u, 30u, 3000u}) {
        // Sizes cover one row, seven rows plus a partial row of two bytes, and the largest copy
        // block.
        for (size_t size : {size_t(stride), size_t(stride) * 7 + 2, size_t(kMaxCopyBlock)}) {
            SCOPED_TRACE(testing::Message() << stride << " " << size);
            Bytes picture(size);
            for (size_t i = 0; i < size; i++) {
                // Each byte depends on the pixel's column, its row and its colour plane, so all
                // three predictions are exercised.
                picture[i] = uint8_t((i % stride) / 3 * 5 + (i / stride) * 3 + (i % 3) * 40);
            }
            for (const Bytes& original : {picture, Random(size, stride)}) {
                Bytes out(size);
                ASSERT_TRUE(EncodeRgb(original.data(), out.data(), uint32_t(size), stride, 0));
                // The encoder takes the stride itself, while the reader's register is given stride
                // + 3.
                EXPECT_EQ(Inverse(zem::FILTER_RGB, out, stride + 3, 0), original);
            }
        }
    }
}

TEST(PackFilterTransforms, CopyFiltersRefuseWhatTheReaderCannotTake) {
    Bytes in(kMaxCopyBlock + 1), out(kMaxCopyBlock + 1);
    EXPECT_FALSE(EncodeDelta(in.data(), out.data(), uint32_t(in.size()), 1));
    EXPECT_FALSE(EncodeAudio(in.data(), out.data(), uint32_t(in.size()), 1));
    EXPECT_FALSE(EncodeRgb(in.data(), out.data(), uint32_t(in.size()), 9, 0));
    // A channel count of zero is refused.
    EXPECT_FALSE(EncodeDelta(in.data(), out.data(), 100, 0));
    // The reader would predict from a colour plane it has not written yet.
    EXPECT_FALSE(EncodeRgb(in.data(), out.data(), 3010, 301, 0));
}

}  // namespace
