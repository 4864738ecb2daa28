// Header parsers of the formats whose data the standard filters fit. Every field is checked
// against the bytes at hand; a header that does not add up yields no region.
#include "pack/filter_detect.h"

#include <algorithm>
#include <cstring>

namespace zem::pack {

namespace {

uint32_t Get16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t Get32(const uint8_t* p) {
    return Get16(p) | Get16(p + 2) << 16;
}

// Portable executable: the sections that hold code of an x86 or x86-64 image.
void FindCode(const uint8_t* head, size_t size, std::vector<FilterRegion>& regions) {
    constexpr uint32_t kMachineI386 = 0x14C, kMachineAmd64 = 0x8664;
    constexpr uint32_t kSectionCode = 0x20, kSectionExecute = 0x20000000;
    constexpr uint32_t kSectionHeaderSize = 40;
    if (size < 64 || head[0] != 'M' || head[1] != 'Z') return;
    uint64_t pe = Get32(head + 0x3C);
    if (pe + 24 > size || Get32(head + pe) != 0x00004550) return;  // "PE\0\0"
    uint32_t machine = Get16(head + pe + 4);
    if (machine != kMachineI386 && machine != kMachineAmd64) return;
    uint32_t sections = Get16(head + pe + 6);
    uint64_t table = pe + 24 + Get16(head + pe + 20);
    for (uint32_t i = 0; i < sections; i++) {
        uint64_t at = table + uint64_t(i) * kSectionHeaderSize;
        if (at + kSectionHeaderSize > size) break;
        const uint8_t* section = head + at;
        uint32_t rawSize = Get32(section + 16);
        uint32_t rawPos = Get32(section + 20);
        uint32_t flags = Get32(section + 36);
        uint64_t end = uint64_t(rawPos) + rawSize;
        if (rawSize == 0) continue;
        if ((flags & (kSectionCode | kSectionExecute)) != 0) {
            regions.push_back({rawPos, end, RegionKind::kX86, 0, 0});
        } else if (machine == kMachineAmd64 && std::memcmp(section, ".pdata\0", 8) == 0) {
            // Function start, end and unwind data addresses: three growing 32-bit fields.
            regions.push_back({rawPos, end, RegionKind::kTable, 12, 0});
        } else if (std::memcmp(section, ".reloc\0", 7) == 0) {
            regions.push_back({rawPos, end, RegionKind::kTable, 2, 0});
        }
    }
}

// RIFF WAVE with integer PCM samples: the data chunk.
void FindSamples(const uint8_t* head, size_t size, std::vector<FilterRegion>& regions) {
    constexpr uint32_t kFormatPcm = 1, kFormatExtensible = 0xFFFE;
    if (size < 12 || Get32(head) != 0x46464952 || Get32(head + 8) != 0x45564157) return;
    uint32_t frameBytes = 0;
    for (uint64_t at = 12; at + 8 <= size;) {
        uint32_t id = Get32(head + at);
        uint64_t length = Get32(head + at + 4);
        if (id == 0x20746D66 && at + 8 + 16 <= size) {  // "fmt "
            uint32_t format = Get16(head + at + 8);
            uint32_t bits = Get16(head + at + 22);
            bool integer = format == kFormatPcm || format == kFormatExtensible;
            if (integer && (bits == 8 || bits == 16 || bits == 24)) {
                frameBytes = Get16(head + at + 20);  // block align
            }
        } else if (id == 0x61746164) {  // "data"
            if (frameBytes != 0 && frameBytes <= 32) {
                regions.push_back({at + 8, at + 8 + length, RegionKind::kSamples, frameBytes, 0});
            }
            return;
        }
        at += 8 + length + (length & 1);
    }
}

// BMP with an uncompressed 24-bit bottom-up or top-down pixel array.
void FindPixels(const uint8_t* head, size_t size, std::vector<FilterRegion>& regions) {
    if (size < 54 || head[0] != 'B' || head[1] != 'M') return;
    uint32_t pixels = Get32(head + 10);
    uint32_t infoSize = Get32(head + 14);
    int32_t width = int32_t(Get32(head + 18));
    int32_t height = int32_t(Get32(head + 22));
    if (infoSize < 40 || Get16(head + 28) != 24 || Get32(head + 30) != 0 || width <= 0) return;
    uint64_t rows = height < 0 ? 0 - int64_t(height) : int64_t(height);
    uint64_t stride = (uint64_t(width) * 3 + 3) & ~uint64_t(3);
    // Rows whose padding breaks the three-byte rhythm do not fit the RGB filter.
    if (rows < 2 || stride > 0x8000 || stride % 3 != 0) return;
    regions.push_back({pixels, pixels + rows * stride, RegionKind::kPixels, 3, uint32_t(stride)});
}

}  // namespace

std::vector<FilterRegion> FindFilterRegions(const uint8_t* head, size_t size) {
    std::vector<FilterRegion> regions;
    FindCode(head, size, regions);
    FindSamples(head, size, regions);
    FindPixels(head, size, regions);
    std::sort(regions.begin(), regions.end(),
              [](const FilterRegion& a, const FilterRegion& b) { return a.begin < b.begin; });
    // Overlapping sections (a damaged or hostile table) keep the first claim.
    std::vector<FilterRegion> disjoint;
    for (FilterRegion r : regions) {
        if (!disjoint.empty()) r.begin = std::max(r.begin, disjoint.back().end);
        if (r.begin < r.end) disjoint.push_back(r);
    }
    return disjoint;
}

}  // namespace zem::pack
