// Cutting an entry into blocks by region, and choosing per block whether and how to filter.
#include "pack/filter_stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "format/filter_format.h"
#include "pack/filter_transforms.h"

namespace zem::pack {

namespace {

// Code blocks: a whole number of pages below the in-place limit.
constexpr uint32_t kCodeBlock = 0x3B000;
// Calls only: on 64-bit Windows libraries, treating 0xE9 as a jump too cost 0.1% (many
// 0xE9 bytes in code are not jumps, and near jumps are mostly short ones).
constexpr bool kX86Jumps = false;
// A transform must save this share of the estimated compressed size to be used.
constexpr double kRequiredGain = 0.97;
// Shorter blocks are not worth a record.
constexpr uint32_t kMinBlock = 64;
// Data of no known format: blocks a multiple of every channel count tried, so that records of
// a fixed size keep their phase from block to block.
constexpr uint32_t kProbeChannels[] = {1, 2, 3, 4, 6, 8, 12, 16, 24};
constexpr uint32_t kProbeBlock = kMaxCopyBlock - kMaxCopyBlock % 48;
// Channel counts are ranked on a sample of the block; the best must cut its entropy this much
// before the block is judged by a trial compression, and must then save this share.
constexpr uint32_t kProbeSample = 16384;
constexpr double kProbeEntropyGain = 0.85;
constexpr double kProbeRequiredGain = 0.95;

// Columns of text (code points in a locale table, numbers in a listing) show up as deltas
// with little entropy, yet the compressor's repeats already take them better.
bool LooksLikeText(const uint8_t* data, size_t size) {
    size_t printable = 0;
    for (size_t i = 0; i < size; i++) {
        uint8_t c = data[i];
        printable += (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r';
    }
    return printable >= size - size / 10;
}

// Order-0 entropy in bits of the bytes (distance 0) or of their differences at a distance.
double EntropyBits(const uint8_t* data, size_t size, uint32_t distance) {
    uint32_t counts[256] = {};
    for (size_t i = 0; i < size; i++) {
        counts[uint8_t((distance != 0 && i >= distance ? data[i - distance] : 0) - data[i])]++;
    }
    double bits = 0;
    for (uint32_t c : counts) {
        if (c != 0) bits += double(c) * std::log2(double(size) / double(c));
    }
    return bits;
}

}  // namespace

void FilterStage::BeginEntry() {
    buffer.clear();
    start = 0;
    handed = 0;
    bufferOffset = 0;
    planned = false;
    regions.clear();
    nextRegion = 0;
}

void FilterStage::Take(const uint8_t* data, size_t size) {
    DropHanded();
    buffer.erase(buffer.begin(), buffer.begin() + ptrdiff_t(start));
    start = 0;
    buffer.insert(buffer.end(), data, data + size);
}

void FilterStage::DropHanded() {
    if (handed == 0) return;
    start += handed;
    bufferOffset += handed;
    handed = 0;
}

// Bytes outside the regions of a known format are data of no known format.
void FilterStage::FillGaps() {
    std::vector<FilterRegion> all;
    uint64_t at = 0;
    for (const FilterRegion& r : regions) {
        if (r.begin > at) all.push_back({at, r.begin, RegionKind::kUnknown, 0, 0});
        all.push_back(r);
        at = r.end;
    }
    all.push_back({at, UINT64_MAX, RegionKind::kUnknown, 0, 0});
    regions.swap(all);
}

uint64_t FilterStage::BlockEnd(const FilterRegion& region) const {
    uint64_t limit = kCodeBlock;
    if (region.kind == RegionKind::kSamples || region.kind == RegionKind::kTable) {
        limit = kMaxCopyBlock - kMaxCopyBlock % region.channels;
    } else if (region.kind == RegionKind::kPixels) {
        limit = kMaxCopyBlock - kMaxCopyBlock % region.stride;
    } else if (region.kind == RegionKind::kUnknown) {
        limit = kProbeBlock;
    }
    return std::min(region.end, bufferOffset + limit);
}

bool FilterStage::Next(bool final, FilterPiece* piece) {
    DropHanded();
    if (!planned) {
        if (PendingSize() < kFilterHeadBytes && !final) return false;
        regions = FindFilterRegions(Pending(), std::min(PendingSize(), kFilterHeadBytes));
        FillGaps();
        planned = true;
    }
    if (PendingSize() == 0) return false;
    // The regions cover the entry; the last one reaches beyond any end.
    while (regions[nextRegion].end <= bufferOffset) nextRegion++;
    const FilterRegion& region = regions[nextRegion];
    uint64_t end = bufferOffset + PendingSize();
    uint64_t blockEnd = BlockEnd(region);
    if (blockEnd > end) {
        if (!final) return false;
        blockEnd = end;
    }
    handed = size_t(blockEnd - bufferOffset);
    *piece = FilterPiece{Pending(), handed, false, FilterUse()};
    if (handed >= kMinBlock) Transform(region, uint32_t(handed), piece);
    return true;
}

// Fills piece with the transformed block when the transform applies and pays; otherwise
// leaves it plain.
void FilterStage::Transform(const FilterRegion& region, uint32_t size, FilterPiece* piece) {
    const uint8_t* in = Pending();
    FilterUse use;
    use.length = size;
    output.resize(size);
    switch (region.kind) {
        case RegionKind::kX86:
            std::memcpy(output.data(), in, size);
            if (!EncodeX86(output.data(), size, uint32_t(bufferOffset), kX86Jumps)) return;
            use.type = kX86Jumps ? FILTER_X86_CALL_JUMP : FILTER_X86_CALL;
            break;
        case RegionKind::kSamples:
            if (!ChooseSampleFilter(in, size, region.channels, kRequiredGain, &use)) return;
            break;
        case RegionKind::kTable:
            if (!EncodeDelta(in, output.data(), size, region.channels) || !Pays(in, size)) return;
            use.type = FILTER_DELTA;
            use.regMask = 1;
            use.regs[0] = region.channels;
            break;
        case RegionKind::kPixels:
            // Drawings with flat areas repeat better than they predict.
            if (!EncodeRgb(in, output.data(), size, region.stride, 0) || !Pays(in, size)) return;
            use.type = FILTER_RGB;
            use.regMask = 1;
            use.regs[0] = region.stride + 3;
            break;
        case RegionKind::kUnknown:
            if (!TryDeltas(in, size, &use)) return;
            break;
    }
    piece->data = output.data();
    piece->filtered = true;
    piece->use = use;
}

// Whether the transformed block in output compresses enough better than the plain one.
bool FilterStage::Pays(const uint8_t* in, uint32_t size) {
    return estimate.Bits(output.data(), size) <= estimate.Bits(in, size) * kRequiredGain;
}

// Tables of fixed-size records and headerless samples gain from byte deltas; text, code and
// compressed data do not, and most blocks are turned down by the entropy of a sample alone.
// Leaves the chosen form in output.
bool FilterStage::TryDeltas(const uint8_t* in, uint32_t size, FilterUse* use) {
    uint32_t sample = std::min(size, kProbeSample);
    if (LooksLikeText(in, sample)) return false;
    double best = EntropyBits(in, sample, 0) * kProbeEntropyGain;
    uint32_t channels = 0;
    for (uint32_t c : kProbeChannels) {
        double bits = EntropyBits(in, sample, c);
        if (bits < best) {
            best = bits;
            channels = c;
        }
    }
    if (channels == 0) return false;
    // Most blocks whose deltas look better by entropy still compress better plain: a trial
    // on the sample turns them down for a fraction of the cost of one on the whole block.
    if (sample < size && !ChooseSampleFilter(in, sample, channels, kProbeRequiredGain, use)) {
        return false;
    }
    output.resize(size);  // the trial may have swapped in the sample-sized candidate
    return ChooseSampleFilter(in, size, channels, kProbeRequiredGain, use);
}

// Adaptive prediction suits smooth signals, plain deltas noisy or stepped ones: whichever
// compresses better, if it saves the required share. Leaves the chosen form in output.
bool FilterStage::ChooseSampleFilter(const uint8_t* in, uint32_t size, uint32_t channels,
                                     double requiredGain, FilterUse* use) {
    candidate.resize(size);
    if (!EncodeAudio(in, output.data(), size, channels) ||
        !EncodeDelta(in, candidate.data(), size, channels)) {
        return false;
    }
    double plain = estimate.Bits(in, size);
    double audio = estimate.Bits(output.data(), size);
    double delta = estimate.Bits(candidate.data(), size);
    if (std::min(audio, delta) > plain * requiredGain) return false;
    use->type = FILTER_AUDIO;
    if (delta < audio) {
        output.swap(candidate);
        use->type = FILTER_DELTA;
    }
    use->regMask = 1;
    use->regs[0] = channels;
    return true;
}

}  // namespace zem::pack
