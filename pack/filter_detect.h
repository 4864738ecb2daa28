// Where filters may pay, found from the first bytes of an entry: the code sections of a
// Windows executable (x86 calls) and its table of function ranges (byte deltas), the samples of an
// uncompressed PCM WAV file (audio prediction or byte deltas per channel) and the pixels of an
// uncompressed 24-bit BMP picture (RGB prediction).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zem::pack {

// Bytes of an entry's start that are enough to find its regions (headers of the formats).
constexpr size_t kFilterHeadBytes = 65536;

enum class RegionKind : uint8_t {
    kX86,      // code: calls and jumps
    kSamples,  // interleaved samples, `channels` bytes per frame
    kTable,    // records of `channels` bytes whose fields grow steadily
    kPixels,   // 24-bit pixels, rows of `stride` bytes
    kUnknown,  // data of no known format: byte deltas are tried block by block
};

// [begin, end) as offsets in the entry, possibly beyond its real end when a header lies.
struct FilterRegion {
    uint64_t begin;
    uint64_t end;
    RegionKind kind;
    uint32_t channels;
    uint32_t stride;
};

// Sorted, disjoint regions; empty for data of no known format. head holds the first
// min(entry size, kFilterHeadBytes) bytes of the entry.
std::vector<FilterRegion> FindFilterRegions(const uint8_t* head, size_t size);

}  // namespace zem::pack
