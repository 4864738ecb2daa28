// Cutting an entry into plain stretches and filter blocks, and choosing per block.
#include "pack/filter_stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pack/filter_transforms.h"
#include "unpack/filter_vm.h"

namespace zem::pack {

namespace {

// Code blocks: a whole number of pages below the in-place limit.
constexpr uint32_t kCodeBlock = 0x3B000;
// Calls only: on 64-bit Windows libraries, treating 0xE9 as a jump too cost 0.1% (many
// 0xE9 bytes in code are not jumps, and near jumps are mostly short ones).
constexpr bool kX86Jumps = false;
// A sample or pixel transform must save this share of the entropy to be used.
constexpr double kRequiredGain = 0.97;
// Shorter blocks are not worth a record.
constexpr uint32_t kMinBlock = 64;

}  // namespace

double ByteEntropyBits(const uint8_t* data, size_t size) {
    uint32_t counts[256] = {};
    for (size_t i = 0; i < size; i++) counts[data[i]]++;
    double bits = 0;
    for (uint32_t c : counts) {
        if (c != 0) bits += double(c) * std::log2(double(size) / double(c));
    }
    return bits;
}

void FilterStage::BeginEntry() {
    buffer.clear();
    handed = 0;
    bufferOffset = 0;
    planned = false;
    regions.clear();
    nextRegion = 0;
}

void FilterStage::Take(const uint8_t* data, size_t size) {
    DropHanded();
    buffer.insert(buffer.end(), data, data + size);
}

void FilterStage::DropHanded() {
    if (handed == 0) return;
    buffer.erase(buffer.begin(), buffer.begin() + ptrdiff_t(handed));
    bufferOffset += handed;
    handed = 0;
}

uint64_t FilterStage::BlockEnd(const FilterRegion& region) const {
    uint64_t limit = kCodeBlock;
    if (region.kind == RegionKind::kSamples || region.kind == RegionKind::kTable) {
        limit = kMaxCopyBlock - kMaxCopyBlock % region.channels;
    } else if (region.kind == RegionKind::kPixels) {
        limit = kMaxCopyBlock - kMaxCopyBlock % region.stride;
    }
    return std::min(region.end, bufferOffset + limit);
}

bool FilterStage::Next(bool final, FilterPiece* piece) {
    DropHanded();
    if (!planned) {
        if (buffer.size() < kFilterHeadBytes && !final) return false;
        regions = FindFilterRegions(buffer.data(), std::min(buffer.size(), kFilterHeadBytes));
        planned = true;
    }
    if (buffer.empty()) return false;
    uint64_t end = bufferOffset + buffer.size();
    while (nextRegion < regions.size() && regions[nextRegion].end <= bufferOffset) nextRegion++;
    *piece = FilterPiece{buffer.data(), 0, false, FilterUse()};
    if (nextRegion < regions.size() && regions[nextRegion].begin <= bufferOffset) {
        const FilterRegion& region = regions[nextRegion];
        uint64_t blockEnd = BlockEnd(region);
        if (blockEnd > end) {
            if (!final) return false;
            blockEnd = end;
        }
        handed = size_t(blockEnd - bufferOffset);
        piece->size = handed;
        if (handed >= kMinBlock) Transform(region, uint32_t(handed), piece);
        return true;
    }
    uint64_t plainEnd = end;
    if (nextRegion < regions.size()) plainEnd = std::min(end, regions[nextRegion].begin);
    handed = size_t(plainEnd - bufferOffset);
    piece->size = handed;
    return true;
}

// Fills piece with the transformed block when the transform applies and pays; otherwise
// leaves it plain.
void FilterStage::Transform(const FilterRegion& region, uint32_t size, FilterPiece* piece) {
    const uint8_t* in = buffer.data();
    FilterUse use;
    use.length = size;
    output.resize(size);
    switch (region.kind) {
        case RegionKind::kX86:
            std::memcpy(output.data(), in, size);
            if (!EncodeX86(output.data(), size, uint32_t(bufferOffset), kX86Jumps)) return;
            use.type = kX86Jumps ? FILTER_X86_CALL_JUMP : FILTER_X86_CALL;
            break;
        case RegionKind::kSamples: {
            // Adaptive prediction suits smooth signals, plain deltas noisy or stepped ones.
            candidate.resize(size);
            if (!EncodeAudio(in, output.data(), size, region.channels) ||
                !EncodeDelta(in, candidate.data(), size, region.channels)) {
                return;
            }
            double raw = ByteEntropyBits(in, size);
            double audio = ByteEntropyBits(output.data(), size);
            double delta = ByteEntropyBits(candidate.data(), size);
            if (std::min(audio, delta) > raw * kRequiredGain) return;
            use.type = FILTER_AUDIO;
            if (delta < audio) {
                output.swap(candidate);
                use.type = FILTER_DELTA;
            }
            use.regMask = 1;
            use.regs[0] = region.channels;
            break;
        }
        case RegionKind::kTable:
            if (!EncodeDelta(in, output.data(), size, region.channels)) return;
            if (ByteEntropyBits(output.data(), size) > ByteEntropyBits(in, size) * kRequiredGain) {
                return;
            }
            use.type = FILTER_DELTA;
            use.regMask = 1;
            use.regs[0] = region.channels;
            break;
        case RegionKind::kPixels:
            if (!EncodeRgb(in, output.data(), size, region.stride, 0)) return;
            if (ByteEntropyBits(output.data(), size) > ByteEntropyBits(in, size) * kRequiredGain) {
                return;
            }
            use.type = FILTER_RGB;
            use.regMask = 1;
            use.regs[0] = region.stride + 3;
            break;
    }
    piece->data = output.data();
    piece->filtered = true;
    piece->use = use;
}

}  // namespace zem::pack
