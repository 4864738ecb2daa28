// The PPM sub-allocator: size classes of 1 to 128 units, free lists, the slow path that
// merges free blocks or borrows from the text area, and the block layout at each restart.
// The order in which blocks are handed out is part of the format: the model restarts when
// an allocation fails and compares links with the top of the text area.
#include "unpack/ppm_sub_allocator.h"

#include <cstdlib>
#include <cstring>

namespace zem {

namespace {

struct ClassTables {
    uint8_t indexToUnits[kPpmClassCount];
    uint8_t unitsToIndex[kPpmMaxUnits];
};

// 4 classes in steps of 1, 4 in steps of 2, 4 in steps of 3, 26 in steps of 4.
constexpr ClassTables MakeClassTables() {
    ClassTables t{};
    uint32_t units = 0;
    for (uint32_t i = 0; i < kPpmClassCount; i++) {
        units += i < 4 ? 1 : i < 8 ? 2 : i < 12 ? 3 : 4;
        t.indexToUnits[i] = uint8_t(units);
    }
    for (uint32_t k = 0, i = 0; k < kPpmMaxUnits; k++) {
        if (t.indexToUnits[i] < k + 1) i++;
        t.unitsToIndex[k] = uint8_t(i);
    }
    return t;
}

constexpr ClassTables kClasses = MakeClassTables();
static_assert(kClasses.indexToUnits[kPpmClassCount - 1] == kPpmMaxUnits, "class table");

inline uint32_t IndexToUnits(uint32_t index) {
    return kClasses.indexToUnits[index];
}
inline uint32_t UnitsToIndex(uint32_t units) {
    return kClasses.unitsToIndex[units - 1];
}
inline uint32_t UnitBytes(uint32_t units) {
    return units * kPpmUnitSize;
}

// While free blocks are merged each carries this header: a stamp that marks it free, its
// unit count and the links of a circular list whose head lives outside the block.
constexpr uint16_t kFreeStamp = 0xFFFF;
constexpr uint32_t kNoBlock = 0;  // the list head, never a unit

SubAllocator::BlockAllocator allocateBlock = std::malloc;

}  // namespace

void SubAllocator::SetBlockAllocator(BlockAllocator allocate) {
    allocateBlock = allocate != nullptr ? allocate : std::malloc;
}

bool SubAllocator::Start(uint32_t megabytes) {
    uint32_t wanted = megabytes << 20;
    if (size == wanted && heap != nullptr) return true;
    Stop();
    uint32_t allocated = wanted / kPpmUnitSize * kPpmUnitSize + kPpmUnitSize;
    heap = static_cast<uint8_t*>(allocateBlock(allocated));
    if (heap == nullptr) return false;
    // The bytes past the last unit are read (never written) when a merge reaches the top.
    std::memset(heap + wanted, 0, allocated - wanted);
    heapEnd = allocated - kPpmUnitSize;
    size = wanted;
    return true;
}

void SubAllocator::Stop() {
    if (heap != nullptr) std::free(heap);
    heap = nullptr;
    size = 0;
}

void SubAllocator::Init() {
    std::memset(freeList, 0, sizeof(freeList));
    textPtr = 0;
    uint32_t unitsBytes = kPpmUnitSize * (size / 8 / kPpmUnitSize * 7);
    uint32_t textBytes = size - unitsBytes;
    unitsStart = loUnit = fakeUnitsStart = textBytes;
    hiUnit = loUnit + unitsBytes;
    glueCount = 0;
}

uint32_t SubAllocator::Load32(uint32_t at) const {
    uint32_t value;
    std::memcpy(&value, heap + at, 4);
    return value;
}

void SubAllocator::Store32(uint32_t at, uint32_t value) {
    std::memcpy(heap + at, &value, 4);
}

void SubAllocator::InsertNode(uint32_t block, uint32_t index) {
    Store32(block, freeList[index]);
    freeList[index] = block;
}

uint32_t SubAllocator::RemoveNode(uint32_t index) {
    uint32_t block = freeList[index];
    freeList[index] = Load32(block);
    return block;
}

uint32_t SubAllocator::AllocContext() {
    if (hiUnit != loUnit) return hiUnit -= kPpmUnitSize;
    if (freeList[0] != 0) return RemoveNode(0);
    return AllocUnitsSlow(0);
}

uint32_t SubAllocator::AllocUnits(uint32_t units) {
    uint32_t index = UnitsToIndex(units);
    if (freeList[index] != 0) return RemoveNode(index);
    uint32_t block = loUnit;
    uint32_t bytes = UnitBytes(IndexToUnits(index));
    if (hiUnit - loUnit >= bytes) {
        loUnit += bytes;
        return block;
    }
    return AllocUnitsSlow(index);
}

uint32_t SubAllocator::AllocUnitsSlow(uint32_t index) {
    if (glueCount == 0) {
        glueCount = 255;
        GlueFreeBlocks();
        if (freeList[index] != 0) return RemoveNode(index);
    }
    for (uint32_t larger = index + 1; larger < kPpmClassCount; larger++) {
        if (freeList[larger] != 0) {
            uint32_t block = RemoveNode(larger);
            SplitBlock(block, larger, index);
            return block;
        }
    }
    glueCount--;
    uint32_t bytes = UnitBytes(IndexToUnits(index));
    if (fakeUnitsStart - textPtr > bytes) {
        fakeUnitsStart -= bytes;
        unitsStart -= bytes;
        return unitsStart;
    }
    return 0;
}

void SubAllocator::SplitBlock(uint32_t block, uint32_t oldIndex, uint32_t newIndex) {
    uint32_t diff = IndexToUnits(oldIndex) - IndexToUnits(newIndex);
    uint32_t rest = block + UnitBytes(IndexToUnits(newIndex));
    uint32_t k = UnitsToIndex(diff);
    if (IndexToUnits(k) != diff) {
        k--;
        InsertNode(rest, k);
        rest += UnitBytes(IndexToUnits(k));
        diff -= IndexToUnits(k);
    }
    InsertNode(rest, UnitsToIndex(diff));
}

uint32_t SubAllocator::ExpandUnits(uint32_t block, uint32_t oldUnits) {
    uint32_t oldIndex = UnitsToIndex(oldUnits);
    if (oldIndex == UnitsToIndex(oldUnits + 1)) return block;
    uint32_t moved = AllocUnits(oldUnits + 1);
    if (moved != 0) {
        std::memcpy(heap + moved, heap + block, UnitBytes(oldUnits));
        InsertNode(block, oldIndex);
    }
    return moved;
}

uint32_t SubAllocator::ShrinkUnits(uint32_t block, uint32_t oldUnits, uint32_t newUnits) {
    uint32_t oldIndex = UnitsToIndex(oldUnits);
    uint32_t newIndex = UnitsToIndex(newUnits);
    if (oldIndex == newIndex) return block;
    if (freeList[newIndex] != 0) {
        uint32_t moved = RemoveNode(newIndex);
        std::memcpy(heap + moved, heap + block, UnitBytes(newUnits));
        InsertNode(block, oldIndex);
        return moved;
    }
    SplitBlock(block, oldIndex, newIndex);
    return block;
}

void SubAllocator::FreeUnits(uint32_t block, uint32_t units) {
    InsertNode(block, UnitsToIndex(units));
}

// Every free block goes into one list (in reverse order of removal from the class lists),
// runs of adjacent free blocks merge, and the merged blocks are cut back into classes.
void SubAllocator::GlueFreeBlocks() {
    uint32_t headNext = kNoBlock;
    uint32_t headPrev = kNoBlock;
    auto stamp = [this](uint32_t b) {
        uint16_t v;
        std::memcpy(&v, heap + b, 2);
        return v;
    };
    auto units = [this](uint32_t b) {
        uint16_t v;
        std::memcpy(&v, heap + b + 2, 2);
        return uint32_t(v);
    };
    auto setHeader = [this](uint32_t b, uint16_t mark, uint32_t count) {
        uint16_t fields[2] = {mark, uint16_t(count)};
        std::memcpy(heap + b, fields, 4);
    };
    auto next = [&](uint32_t b) { return b == kNoBlock ? headNext : Load32(b + 4); };
    auto prev = [&](uint32_t b) { return b == kNoBlock ? headPrev : Load32(b + 8); };
    auto setNext = [&](uint32_t b, uint32_t v) {
        if (b == kNoBlock) {
            headNext = v;
        } else {
            Store32(b + 4, v);
        }
    };
    auto setPrev = [&](uint32_t b, uint32_t v) {
        if (b == kNoBlock) {
            headPrev = v;
        } else {
            Store32(b + 8, v);
        }
    };
    auto unlink = [&](uint32_t b) {
        setNext(prev(b), next(b));
        setPrev(next(b), prev(b));
    };

    if (loUnit != hiUnit) heap[loUnit] = 0;
    for (uint32_t i = 0; i < kPpmClassCount; i++) {
        while (freeList[i] != 0) {
            uint32_t b = RemoveNode(i);
            uint32_t first = headNext;
            Store32(b + 4, first);
            Store32(b + 8, kNoBlock);
            setPrev(first, b);
            headNext = b;
            setHeader(b, kFreeStamp, IndexToUnits(i));
        }
    }
    for (uint32_t b = headNext; b != kNoBlock; b = next(b)) {
        for (;;) {
            uint32_t neighbour = b + UnitBytes(units(b));
            if (stamp(neighbour) != kFreeStamp || units(b) + units(neighbour) >= 0x10000) break;
            unlink(neighbour);
            setHeader(b, kFreeStamp, units(b) + units(neighbour));
        }
    }
    while (headNext != kNoBlock) {
        uint32_t b = headNext;
        unlink(b);
        uint32_t count = units(b);
        for (; count > kPpmMaxUnits; count -= kPpmMaxUnits, b += UnitBytes(kPpmMaxUnits)) {
            InsertNode(b, kPpmClassCount - 1);
        }
        uint32_t index = UnitsToIndex(count);
        if (IndexToUnits(index) != count) {
            index--;
            uint32_t tail = count - IndexToUnits(index);
            InsertNode(b + UnitBytes(count - tail), tail - 1);
        }
        InsertNode(b, index);
    }
}

}  // namespace zem
