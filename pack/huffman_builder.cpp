// Length-limited code lengths by package-merge, and canonical code assignment.
#include "pack/huffman_builder.h"

#include <algorithm>
#include <cstring>

namespace zem::pack {

namespace {

constexpr uint32_t kMaxSymbols = 512;
constexpr uint32_t kMaxLevels = 16;

// One item of a package-merge list: a leaf (one symbol) or a package of two items of the
// list one level deeper. Only the order of leaves and packages matters for the lengths.
struct Item {
    uint64_t weight;
    bool isLeaf;
};

// Merges the sorted leaves with the packages of the deeper list (pairs of its items).
uint32_t MergeLevel(const uint64_t* leafWeights, uint32_t leafCount, const Item* deeper,
                    uint32_t deeperCount, Item* out) {
    uint32_t packages = deeperCount / 2;
    uint32_t leaf = 0;
    uint32_t package = 0;
    uint32_t n = 0;
    while (leaf < leafCount || package < packages) {
        uint64_t packageWeight =
            package < packages ? deeper[2 * package].weight + deeper[2 * package + 1].weight : 0;
        if (package >= packages || (leaf < leafCount && leafWeights[leaf] <= packageWeight)) {
            out[n++] = {leafWeights[leaf++], true};
        } else {
            out[n++] = {packageWeight, false};
            package++;
        }
    }
    return n;
}

}  // namespace

void BuildCodeLengths(const uint32_t* freqs, uint32_t count, uint32_t maxLength, uint8_t* lengths) {
    std::memset(lengths, 0, count);
    uint16_t order[kMaxSymbols];
    uint32_t used = 0;
    for (uint32_t i = 0; i < count && i < kMaxSymbols; i++) {
        if (freqs[i] != 0) order[used++] = uint16_t(i);
    }
    if (used == 0) return;
    if (used == 1) {
        lengths[order[0]] = 1;
        return;
    }
    std::stable_sort(order, order + used,
                     [freqs](uint16_t a, uint16_t b) { return freqs[a] < freqs[b]; });
    uint64_t leafWeights[kMaxSymbols];
    for (uint32_t i = 0; i < used; i++) leafWeights[i] = freqs[order[i]];

    // levels[0] is the deepest list (items worth 2^-maxLength), levels[maxLength-1] the top.
    static thread_local Item levels[kMaxLevels][2 * kMaxSymbols];
    uint32_t sizes[kMaxLevels];
    for (uint32_t i = 0; i < used; i++) levels[0][i] = {leafWeights[i], true};
    sizes[0] = used;
    for (uint32_t level = 1; level < maxLength; level++) {
        sizes[level] =
            MergeLevel(leafWeights, used, levels[level - 1], sizes[level - 1], levels[level]);
    }

    // The cheapest 2n-2 items of the top list form the code. A selected package selects the
    // items it was made of: a prefix of the deeper list. Every selected leaf adds one bit to
    // its symbol, and the selected leaves of a list are always its lightest ones.
    uint32_t take = 2 * used - 2;
    for (uint32_t level = maxLength; level-- > 0 && take > 0;) {
        uint32_t leaves = 0;
        for (uint32_t i = 0; i < take; i++) leaves += levels[level][i].isLeaf ? 1 : 0;
        for (uint32_t i = 0; i < leaves; i++) lengths[order[i]]++;
        take = 2 * (take - leaves);
    }
}

void MakeCanonicalCodes(const uint8_t* lengths, uint32_t count, uint16_t* codes) {
    uint32_t lengthCount[kMaxLevels] = {};
    for (uint32_t i = 0; i < count; i++) lengthCount[lengths[i] & 0xF]++;
    lengthCount[0] = 0;
    uint32_t next[kMaxLevels] = {};
    uint32_t code = 0;
    for (uint32_t len = 1; len < kMaxLevels; len++) {
        code = (code + lengthCount[len - 1]) << 1;
        next[len] = code;
    }
    for (uint32_t i = 0; i < count; i++) {
        uint32_t len = lengths[i] & 0xF;
        codes[i] = len != 0 ? uint16_t(next[len]++) : 0;
    }
}

}  // namespace zem::pack
