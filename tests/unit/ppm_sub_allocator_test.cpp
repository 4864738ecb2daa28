// The PPM sub-allocator's layout and the order in which it hands out blocks: the block and
// area sizes, size classes when blocks grow and shrink, the merge of adjacent free blocks
// and the units borrowed from the text area once everything else is used.
#include "unpack/ppm_sub_allocator.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zem {
namespace {

// 1 MiB: the units area is 12 * (10922 * 7) bytes, the text area below it the rest.
constexpr uint32_t kOneMiB = 1u << 20;
constexpr uint32_t kTextBytes = 131128;
constexpr uint32_t kUnitsBytes = 917448;

class SubAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(memory.Start(1));
        memory.Init();
    }
    // Takes every unit of the never-used gap between blocks and contexts, each marked as
    // a context in use (as the model would), so a merge cannot take it for a free block.
    void UseUpTheGap(uint32_t unitsTaken) {
        for (uint32_t i = unitsTaken; i < kUnitsBytes / kPpmUnitSize; i++) {
            uint32_t context = memory.AllocContext();
            ASSERT_NE(context, 0u);
            memory.Heap()[context] = 1;
            memory.Heap()[context + 1] = 0;
        }
    }
    SubAllocator memory;
};

TEST_F(SubAllocatorTest, OneMegabyteLaysOutTextAndUnits) {
    EXPECT_EQ(memory.GetAllocatedMemory(), kOneMiB);
    EXPECT_EQ(memory.heapEnd, 87381u * 12 + 12 - 12);
    EXPECT_EQ(memory.textPtr, 0u);
    EXPECT_EQ(memory.unitsStart, kTextBytes);
    EXPECT_EQ(memory.fakeUnitsStart, kTextBytes);
    // Contexts come from the top down, blocks from the bottom of the units area up.
    EXPECT_EQ(memory.AllocContext(), kOneMiB - 12);
    EXPECT_EQ(memory.AllocUnits(3), kTextBytes);
    EXPECT_EQ(memory.AllocUnits(5), kTextBytes + 36);  // 5 units take the 6-unit class
    EXPECT_EQ(memory.AllocUnits(1), kTextBytes + 36 + 72);
}

TEST_F(SubAllocatorTest, StartKeepsABlockOfTheSameSize) {
    uint8_t* heap = memory.Heap();
    ASSERT_TRUE(memory.Start(1));
    EXPECT_EQ(memory.Heap(), heap);
    ASSERT_TRUE(memory.Start(2));
    EXPECT_EQ(memory.GetAllocatedMemory(), 2 * kOneMiB);
    memory.Stop();
    EXPECT_EQ(memory.GetAllocatedMemory(), 0u);
    EXPECT_EQ(memory.Heap(), nullptr);
}

TEST_F(SubAllocatorTest, GrowingMovesOnlyAcrossASizeClass) {
    struct Case {
        uint32_t oldUnits;
        bool moves;
    };
    const Case cases[] = {{1, true}, {2, true}, {4, true}, {5, false}, {6, true}, {127, false}};
    for (const Case& c : cases) {
        memory.Init();
        uint32_t block = memory.AllocUnits(c.oldUnits);
        std::memset(memory.Heap() + block, 0x5A, c.oldUnits * kPpmUnitSize);
        uint32_t grown = memory.ExpandUnits(block, c.oldUnits);
        ASSERT_NE(grown, 0u) << c.oldUnits;
        EXPECT_EQ(grown != block, c.moves) << c.oldUnits;
        for (uint32_t i = 0; i < c.oldUnits * kPpmUnitSize; i++) {
            ASSERT_EQ(memory.Heap()[grown + i], 0x5A) << c.oldUnits << " byte " << i;
        }
        // A block that moved went back to its class, which serves the next request.
        if (c.moves) {
            EXPECT_EQ(memory.AllocUnits(c.oldUnits), block) << c.oldUnits;
        }
    }
}

TEST_F(SubAllocatorTest, ShrinkingSplitsTheBlockOrMovesToAFreeOne) {
    // 5 units (class of 6) to 3 with no free 3-unit block: the block stays, its last three
    // units become a free 3-unit block.
    uint32_t block = memory.AllocUnits(5);
    EXPECT_EQ(memory.ShrinkUnits(block, 5, 3), block);
    EXPECT_EQ(memory.AllocUnits(3), block + 3 * kPpmUnitSize);

    // With a free 3-unit block the data moves there and the old block is freed whole.
    memory.Init();
    uint32_t spare = memory.AllocUnits(3);
    block = memory.AllocUnits(5);
    memory.FreeUnits(spare, 3);
    std::memcpy(memory.Heap() + block, "twelve bytes and more", 21);
    uint32_t moved = memory.ShrinkUnits(block, 5, 3);
    EXPECT_EQ(moved, spare);
    EXPECT_EQ(std::memcmp(memory.Heap() + moved, "twelve bytes and more", 21), 0);
    EXPECT_EQ(memory.AllocUnits(6), block);

    // Shrinking 8 to 7 units stays in class 8 and changes nothing.
    memory.Init();
    block = memory.AllocUnits(8);
    EXPECT_EQ(memory.ShrinkUnits(block, 8, 7), block);
}

TEST_F(SubAllocatorTest, AShortageMergesAdjacentFreeBlocks) {
    uint32_t first = memory.AllocUnits(1);
    uint32_t second = memory.AllocUnits(1);
    ASSERT_EQ(second, first + kPpmUnitSize);
    memory.FreeUnits(first, 1);
    memory.FreeUnits(second, 1);
    UseUpTheGap(2);
    // No 2-unit block and no gap left: the two free units merge into one.
    EXPECT_EQ(memory.AllocUnits(2), first);
    EXPECT_EQ(memory.unitsStart, kTextBytes);
}

TEST_F(SubAllocatorTest, LastBlocksComeFromBelowTheUnitsUntilTheTextReachesThem) {
    UseUpTheGap(0);
    EXPECT_EQ(memory.AllocUnits(1), kTextBytes - kPpmUnitSize);
    EXPECT_EQ(memory.unitsStart, kTextBytes - kPpmUnitSize);
    EXPECT_EQ(memory.fakeUnitsStart, kTextBytes - kPpmUnitSize);
    // Borrowing stops while the text area would still need the bytes.
    memory.textPtr = memory.fakeUnitsStart - 2 * kPpmUnitSize;
    EXPECT_EQ(memory.AllocUnits(2), 0u);
    uint32_t last = memory.AllocUnits(1);
    EXPECT_EQ(last, memory.fakeUnitsStart);
    EXPECT_EQ(last, kTextBytes - 2 * kPpmUnitSize);
    EXPECT_EQ(memory.AllocContext(), 0u);
}

TEST(SubAllocatorLimits, LargestBlockAndItsTopBytes) {
    SubAllocator memory;
    ASSERT_TRUE(memory.Start(256));
    EXPECT_EQ(memory.GetAllocatedMemory(), 256u << 20);
    // The bytes above the last unit read as no free block.
    EXPECT_EQ(memory.Heap()[256u << 20], 0);
    EXPECT_EQ(memory.heapEnd, (256u << 20) / 12 * 12);
}

}  // namespace
}  // namespace zem
