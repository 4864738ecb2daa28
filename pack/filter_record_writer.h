// Filter records as the compressor writes them after main symbol 257: one definition per
// standard filter in use, then short records that name it again (or not at all when it was
// the last one used), leave out a block length equal to the last one of that filter, and
// carry only the registers the filter reads. It mirrors the reader's definitions, last
// filter number and remembered lengths.
#pragma once

#include <cstdint>
#include <vector>

namespace zem::pack {

// One application of a standard filter: the block starts `start` bytes after the position
// where the record is read. regs[i] for every bit i of regMask (r0..r6).
struct FilterUse {
    uint32_t type = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t regMask = 0;
    uint32_t regs[7] = {};
};

// State mirrored from the reader:
//   numberOf     filter number of each standard type's definition, or -1.
//   lengths      remembered block length per filter number.
//   lastFilter   the number a record without one refers to.
class FilterRecordWriter {
public:
    FilterRecordWriter() { Reset(); }

    // The reader forgets every definition (an entry that is not solid).
    void Reset();
    // Appends the record bytes (first byte, size, body) for use to out.
    void Write(const FilterUse& use, std::vector<uint8_t>& out);

    struct Saved {
        int32_t numberOf[8];
        std::vector<uint32_t> lengths;
        uint32_t lastFilter;
    };
    void Save(Saved* saved) const;
    void Restore(const Saved& saved);

private:
    int32_t numberOf[8];
    std::vector<uint32_t> lengths;
    uint32_t lastFilter = 0;
};

}  // namespace zem::pack
