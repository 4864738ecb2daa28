// The filter step of the compressor, between the entry's input and the match finder. It
// holds back the start of an entry until its regions are known (the stretches between and
// after those of a known format are data of no known format), then hands out the entry in
// blocks, each plain or transformed by a standard filter (when that pays) together with the
// use its record has to describe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/filter_detect.h"
#include "pack/filter_record_writer.h"
#include "pack/lz_cost_estimate.h"

namespace zem::pack {

struct FilterPiece {
    const uint8_t* data;
    size_t size;
    bool filtered;  // data is the transformed block; use describes its record
    FilterUse use;
};

// Use: BeginEntry; any number of Take, each followed by Next(false) until it says false;
// at the end of the entry Next(true) until it says false. A piece stays valid until the
// next call of Next or Take.
//   buffer        from index start on: entry bytes from bufferOffset on that were not
//                 handed out (the bytes before start are dropped at the next Take, so
//                 that the rest moves once per Take, not once per block).
//   handed        bytes at start given out by the last Next.
//   planned       regions are known (enough of the entry was seen, or all of it).
class FilterStage {
public:
    void BeginEntry();
    void Take(const uint8_t* data, size_t size);
    [[nodiscard]] bool Next(bool final, FilterPiece* piece);

private:
    void DropHanded();
    void FillGaps();
    uint64_t BlockEnd(const FilterRegion& region) const;
    void Transform(const FilterRegion& region, uint32_t size, FilterPiece* piece);
    bool Pays(const uint8_t* in, uint32_t size);
    bool TryDeltas(const uint8_t* in, uint32_t size, FilterUse* use);
    bool ChooseSampleFilter(const uint8_t* in, uint32_t size, uint32_t channels,
                            double requiredGain, FilterUse* use);

    const uint8_t* Pending() const { return buffer.data() + start; }
    size_t PendingSize() const { return buffer.size() - start; }

    std::vector<uint8_t> buffer;
    size_t start = 0;
    size_t handed = 0;
    uint64_t bufferOffset = 0;
    bool planned = false;
    std::vector<FilterRegion> regions;
    size_t nextRegion = 0;
    std::vector<uint8_t> output;
    std::vector<uint8_t> candidate;
    LzCostEstimate estimate;
};

}  // namespace zem::pack
