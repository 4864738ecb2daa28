// One greedy pass with short hash chains and repeats of the four last distances. The symbols it
// would emit are priced by their own order-0 entropy, as the compressor's Huffman codes price
// them: literals and length codes in one alphabet, distance slots in another, plus the raw
// low bits of lengths and distances.
#include "pack/lz_cost_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pack/match_finder.h"

namespace zem::pack {

namespace {

constexpr int kHashBits = 16;
constexpr uint32_t kMinMatch = 4;
constexpr uint32_t kMinRepeat = 2;
constexpr uint32_t kMaxMatch = 258;
constexpr int kChainDepth = 8;
constexpr uint32_t kRecentDistances = 4;
// Main alphabet: 256 literals, then length slots of new distances, then of repeats.
constexpr uint32_t kOwnLengthSlots = 24;
constexpr uint32_t kOwnMainSymbols = 256 + 2 * kOwnLengthSlots;
constexpr uint32_t kOwnDistanceSlots = 33;

uint32_t Hash4(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return (v * 2654435761u) >> (32 - kHashBits);
}

uint32_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

uint32_t BitLength(uint64_t v) {
    uint32_t n = 0;
    while (v != 0) {
        n++;
        v >>= 1;
    }
    return n;
}

// Lengths up to 9 have a slot each; longer ones share a slot per power of two and carry
// their low bits raw.
uint32_t LengthSlot(uint32_t length, uint32_t* extraBits) {
    if (length < 10) {
        *extraBits = 0;
        return length - kMinRepeat;
    }
    uint32_t bits = BitLength(length) - 1;  // 3 for 10..15
    *extraBits = bits - 1;
    return 8 + (bits - 3) * 2 + ((length >> (bits - 1)) & 1);
}

double EntropyBits(const uint32_t* counts, size_t n) {
    uint64_t total = 0;
    for (size_t i = 0; i < n; i++) total += counts[i];
    double bits = 0;
    for (size_t i = 0; i < n; i++) {
        if (counts[i] != 0)
            bits += double(counts[i]) * std::log2(double(total) / double(counts[i]));
    }
    return bits;
}

}  // namespace

double LzCostEstimate::Bits(const uint8_t* data, size_t size) {
    heads.assign(size_t(1) << kHashBits, 0);
    chain.resize(size);
    auto Insert = [&](size_t at) {
        uint32_t h = Hash4(data + at);
        chain[at] = heads[h];
        heads[h] = uint32_t(at + 1);
    };
    uint32_t main[kOwnMainSymbols] = {};
    uint32_t distances[kOwnDistanceSlots] = {};
    double rawBits = 0;
    size_t recent[kRecentDistances] = {};  // most recent first
    size_t pos = 0;
    while (pos < size) {
        auto MatchLengthAt = [&](size_t at, size_t distance) {
            if (distance > at) return 0u;
            uint32_t end = uint32_t(std::min<size_t>(kMaxMatch, size - at));
            return CommonLength(data + at - distance, data + at, end);
        };
        auto MatchLength = [&](size_t distance) { return MatchLengthAt(pos, distance); };
        // The longest repeat of a recent distance at `at`.
        // Repeats shorter than kMinRepeat count as none, so two bytes screen each distance.
        auto BestRepeat = [&](size_t at, uint32_t* index) {
            uint32_t best = 0;
            bool screen = at + kMinRepeat <= size;
            for (uint32_t i = 0; i < kRecentDistances; i++) {
                size_t d = recent[i];
                if (d == 0 || d > at) continue;
                if (screen && Load16(data + at - d) != Load16(data + at)) continue;
                uint32_t n = MatchLengthAt(at, d);
                if (n > best) {
                    best = n;
                    *index = i;
                }
            }
            return best;
        };
        uint32_t repeatIndex = 0;
        uint32_t repeat = BestRepeat(pos, &repeatIndex);
        uint32_t length = 0;
        size_t distance = 0;
        if (pos + kMinMatch <= size) {
            Insert(pos);
            size_t candidate = chain[pos];
            size_t end = std::min<size_t>(kMaxMatch, size - pos);
            for (int depth = 0; candidate != 0 && depth < kChainDepth; depth++) {
                // Only a candidate that goes on past the longest so far can replace it.
                if (length < end && data[candidate - 1 + length] != data[pos + length]) {
                    candidate = chain[candidate - 1];
                    continue;
                }
                uint32_t n = MatchLength(pos - (candidate - 1));
                if (n > length) {
                    length = n;
                    distance = pos - (candidate - 1);
                }
                candidate = chain[candidate - 1];
            }
        }
        uint32_t extra = 0;
        uint32_t nextIndex = 0;
        // A repeat wins unless the new match covers enough more to pay for its distance.
        if (repeat >= kMinRepeat &&
            (length <= repeat || (length - repeat) * 2 <= BitLength(distance) + 4)) {
            length = repeat;
            main[256 + kOwnLengthSlots + LengthSlot(length, &extra)]++;
            rawBits += extra + (repeatIndex != 0 ? 2 : 0);
            std::rotate(recent, recent + repeatIndex, recent + repeatIndex + 1);
        } else if (length >= kMinMatch && pos + 1 < size &&
                   BestRepeat(pos + 1, &nextIndex) + 1 >= length) {
            // A literal and then a repeat cover as much for less: take the literal now.
            main[data[pos]]++;
            pos++;
            continue;
        } else if (length >= kMinMatch) {
            main[256 + LengthSlot(length, &extra)]++;
            uint32_t slot = BitLength(distance);
            distances[slot]++;
            rawBits += extra + (slot > 1 ? slot - 1 : 0);
            std::rotate(recent, recent + kRecentDistances - 1, recent + kRecentDistances);
            recent[0] = distance;
        } else {
            main[data[pos]]++;
            pos++;
            continue;
        }
        // Positions inside the match join the table so later repeats find them.
        for (size_t i = pos + 1; i < pos + length && i + kMinMatch <= size; i++) Insert(i);
        pos += length;
    }
    return EntropyBits(main, kOwnMainSymbols) + EntropyBits(distances, kOwnDistanceSlots) + rawBits;
}

}  // namespace zem::pack
