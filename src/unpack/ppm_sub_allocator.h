// The PPM model's memory: one block of 1 to 256 MiB, carved into 12-byte units with size
// classes and free lists, plus the text area below the units. Every position is a byte
// offset from the block start, so the model lays out its data identically on every target.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem {

constexpr uint32_t kPpmUnitSize = 12;
constexpr uint32_t kPpmClassCount = 38;
constexpr uint32_t kPpmMaxUnits = 128;

// Fields (offsets from heap; 0 is the block start, which never holds a unit, so 0 also
// means "none" wherever an allocation result or a link is expected):
//   size            requested bytes (megabytes << 20); 0 while no block is held.
//   heap            the block: size rounded down to whole units plus one unit, the bytes
//                   past size zeroed (they never look like a free block when merging).
//   glueCount       shortages of the slow path left before the next merge of free blocks.
//   loUnit, hiUnit  the never-used gap of the units area; blocks grow up from loUnit,
//                   contexts down from hiUnit. loUnit <= hiUnit.
//   freeList        per size class, the first free block; a free block keeps the next one
//                   in its first four bytes.
//   textPtr         top of the text area, which grows up from 0 below fakeUnitsStart.
//   unitsStart      lowest unit in use or free; moves down with fakeUnitsStart when blocks
//                   are taken from below the units area. textPtr < fakeUnitsStart.
//   heapEnd         last offset at which a whole unit fits.
class SubAllocator {
public:
    SubAllocator() = default;
    ~SubAllocator() { Stop(); }
    SubAllocator(const SubAllocator&) = delete;
    SubAllocator& operator=(const SubAllocator&) = delete;

    // Keeps the block when it has this size already; false when it cannot be allocated
    // (no block is held then).
    [[nodiscard]] bool Start(uint32_t megabytes);
    void Stop();
    void Init();

    [[nodiscard]] uint32_t AllocContext();
    [[nodiscard]] uint32_t AllocUnits(uint32_t units);
    [[nodiscard]] uint32_t ExpandUnits(uint32_t block, uint32_t oldUnits);
    [[nodiscard]] uint32_t ShrinkUnits(uint32_t block, uint32_t oldUnits, uint32_t newUnits);
    void FreeUnits(uint32_t block, uint32_t units);

    uint32_t GetAllocatedMemory() const { return size; }
    // Tests only: the function that allocates blocks (null restores the heap's).
    using BlockAllocator = void* (*)(size_t bytes);
    static void SetBlockAllocator(BlockAllocator allocate);
    uint8_t* Heap() const { return heap; }

    uint32_t textPtr = 0;
    uint32_t unitsStart = 0;
    uint32_t heapEnd = 0;
    uint32_t fakeUnitsStart = 0;

private:
    void InsertNode(uint32_t block, uint32_t index);
    uint32_t RemoveNode(uint32_t index);
    void SplitBlock(uint32_t block, uint32_t oldIndex, uint32_t newIndex);
    uint32_t AllocUnitsSlow(uint32_t index);
    void GlueFreeBlocks();
    uint32_t Load32(uint32_t at) const;
    void Store32(uint32_t at, uint32_t value);

    uint32_t size = 0;
    uint8_t* heap = nullptr;
    uint32_t glueCount = 0;
    uint32_t loUnit = 0;
    uint32_t hiUnit = 0;
    uint32_t freeList[kPpmClassCount] = {};
};

}  // namespace zem
