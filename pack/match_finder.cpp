// Window buffer, hash-chain search and binary-tree search of the compressor.
#include "pack/match_finder.h"

#include <algorithm>

namespace zem::pack {

namespace {

constexpr uint32_t kWindowMask = kWindowSize - 1;

// The buffer holds the data of three windows: one full window of history before the parse
// position always survives a slide, and up to two windows of input wait ahead of it.
constexpr uint32_t kBufferWindows = 3;

void SlideTable(std::vector<uint32_t>& table, uint32_t shift) {
    for (uint32_t& v : table) v = v > shift ? v - shift : 0;
}

}  // namespace

void MatchFinder::Init(const MatchFinderParams& newParams) {
    params = newParams;
    params.niceLength = std::min(std::max(params.niceLength, 8u), kMaxCopy);
    buffer.assign(size_t(kBufferWindows) * kWindowSize + 1 + kTail, 0);
    end = lowest = inserted = 1;
    if (params.kind == FinderKind::kBuckets)
        params.depth = std::min(std::max(params.depth, 1u), 8u);
    head.assign(
        (size_t(1) << params.hashBits) * (params.kind == FinderKind::kBuckets ? params.depth : 1),
        0);
    bucketBytes.clear();
    if (params.kind == FinderKind::kBuckets) bucketBytes.assign(head.size(), 0);
    prev.clear();
    tree.clear();
    head2.clear();
    head3.clear();
    if (params.kind == FinderKind::kTrees) {
        tree.assign(size_t(2) * kWindowSize, 0);
        head2.assign(kHash2Size, 0);
        head3.assign(size_t(1) << kHash3Bits, 0);
    } else if (params.kind == FinderKind::kChains) {
        prev.assign(kWindowSize, 0);
    }
}

void MatchFinder::Release() {
    std::vector<uint8_t>().swap(buffer);
    std::vector<uint32_t>().swap(head);
    std::vector<uint32_t>().swap(bucketBytes);
    std::vector<uint32_t>().swap(prev);
    std::vector<uint32_t>().swap(tree);
    std::vector<uint32_t>().swap(head2);
    std::vector<uint32_t>().swap(head3);
    end = lowest = inserted = 1;
}

size_t MatchFinder::Append(const uint8_t* data, size_t size) {
    size_t take = std::min(size, FreeSpace());
    if (take != 0) std::memcpy(buffer.data() + end, data, take);
    end += uint32_t(take);
    return take;
}

uint32_t MatchFinder::SlideIfFull(uint32_t parsePos) {
    if (FreeSpace() >= kWindowSize || parsePos < 2 * kWindowSize || inserted < 2 * kWindowSize) {
        return 0;
    }
    const uint32_t shift = kWindowSize;
    std::memmove(buffer.data() + 1, buffer.data() + 1 + shift, end - 1 - shift);
    end -= shift;
    inserted -= shift;
    lowest = lowest > shift ? lowest - shift : 1;
    SlideTable(head, shift);
    SlideTable(prev, shift);
    SlideTable(tree, shift);
    SlideTable(head2, shift);
    SlideTable(head3, shift);
    return shift;
}

void MatchFinder::RollBack(const Mark& mark) {
    if (params.kind != FinderKind::kChains) {
        // Nodes only ever point at older nodes, so trees rooted before the mark never
        // reach a node made after it; buckets hold no links at all.
        for (std::vector<uint32_t>* table : {&head, &head2, &head3}) {
            for (uint32_t& v : *table) v = v >= mark.inserted ? 0 : v;
        }
    } else {
        // Each position's link is the head its insertion replaced; undone newest first.
        // A link overwritten by a position a window later only leaves a wrong chain,
        // whose candidates are still checked against the data.
        for (uint32_t q = inserted; q-- > mark.inserted;) {
            head[Hash4(buffer.data() + q)] = prev[q & kWindowMask];
        }
    }
    end = mark.end;
    inserted = mark.inserted;
    lowest = mark.lowest;
}

void MatchFinder::InsertUpTo(uint32_t pos) {
    if (params.kind == FinderKind::kBuckets) return;
    uint32_t last = std::min(pos, end >= 4 ? end - 3 : 0);
    if (inserted < lowest) inserted = lowest;
    for (; inserted < last; inserted++) {
        if (params.kind == FinderKind::kChains) {
            InsertChain(inserted);
            continue;
        }
        const uint8_t* p = buffer.data() + inserted;
        head2[Hash2(p)] = inserted;
        head3[Hash3(p)] = inserted;
        uint32_t h = Hash4(p);
        uint32_t candidate = head[h];
        head[h] = inserted;
        uint32_t limit = std::min(params.niceLength, end - inserted);
        TreeStep<false>(inserted, candidate, limit, 0, nullptr);
    }
}

void MatchFinder::InsertChain(uint32_t pos) {
    uint32_t h = Hash4(buffer.data() + pos);
    prev[pos & kWindowMask] = head[h];
    head[h] = pos;
}

LzMatch MatchFinder::FindBest(uint32_t pos, uint32_t limit) {
    LzMatch best = {0, 0};
    InsertUpTo(pos);
    if (pos + 4 > end || limit < 3) return best;
    // A position indexed already (a lazy look-ahead went past it) searches from its own
    // chain link; a new one becomes the head of its chain.
    uint32_t candidate;
    if (pos < inserted) {
        candidate = prev[pos & kWindowMask];
    } else {
        uint32_t h = Hash4(buffer.data() + pos);
        candidate = head[h];
        prev[pos & kWindowMask] = candidate;
        head[h] = pos;
        inserted = pos + 1;
    }
    const uint32_t low = LowestFor(pos);
    const uint8_t* p = buffer.data() + pos;
    uint32_t bestLength = 2;
    for (uint32_t steps = params.depth; steps != 0 && candidate >= low && candidate < pos;
         steps--, candidate = prev[candidate & kWindowMask]) {
        const uint8_t* c = buffer.data() + candidate;
        if (c[bestLength] != p[bestLength] || c[0] != p[0]) continue;
        uint32_t len = CommonLength(c, p, limit);
        uint32_t distance = pos - candidate;
        if (len <= bestLength || len < MinMatchLength(distance)) continue;
        bestLength = len;
        best = {len, distance};
        if (len >= params.niceLength || len >= limit) break;
    }
    return best;
}

uint32_t MatchFinder::FindAll(uint32_t pos, uint32_t limit, LzMatch* out) {
    InsertUpTo(pos);
    if (pos + 4 > end || pos < inserted) return 0;
    limit = std::min(limit, end - pos);
    const uint8_t* p = buffer.data() + pos;
    const uint32_t low = LowestFor(pos);
    uint32_t h2 = Hash2(p);
    uint32_t h3 = Hash3(p);
    uint32_t h4 = Hash4(p);
    uint32_t c2 = head2[h2];
    uint32_t c3 = head3[h3];
    uint32_t c4 = head[h4];
    head2[h2] = head3[h3] = head[h4] = pos;
    inserted = pos + 1;

    uint32_t count = 0;
    uint32_t bestLength = 1;
    if (c2 >= low && pos - c2 <= kMaxShortDistance) {
        bestLength = CommonLength(buffer.data() + c2, p, limit);
        out[count++] = {bestLength, pos - c2};
    }
    if (c3 >= low && c3 != c2 && pos - c3 < kLongDistance1) {
        uint32_t len = CommonLength(buffer.data() + c3, p, limit);
        if (len >= 3 && len > bestLength) {
            bestLength = len;
            out[count++] = {len, pos - c3};
        }
    }
    uint32_t treeLimit = std::min(params.niceLength, limit);
    count += TreeStep<true>(pos, c4, treeLimit, bestLength, out + count);
    // The tree compares no further than niceLength; a match that reached it may go on.
    if (count != 0 && out[count - 1].length == treeLimit && treeLimit < limit) {
        LzMatch& m = out[count - 1];
        m.length = CommonLength(buffer.data() + pos - m.distance, p, limit);
    }
    return count;
}

// One descent of the binary tree of 4-byte hash h from candidate: pos becomes the new root,
// the nodes met are split into its smaller and larger subtrees, and (when collecting) every
// match longer than all before is reported. A node equal to pos up to limit is replaced by
// pos, so the tree never holds two nodes it cannot order.
template <bool kCollect>
uint32_t MatchFinder::TreeStep(uint32_t pos, uint32_t candidate, uint32_t limit,
                               uint32_t bestLength, LzMatch* out) {
    const uint8_t* data = buffer.data();
    const uint8_t* p = data + pos;
    const uint32_t low = LowestFor(pos);
    uint32_t* smaller = &tree[(pos & kWindowMask) * 2];
    uint32_t* larger = smaller + 1;
    uint32_t smallerLength = 0;
    uint32_t largerLength = 0;
    uint32_t count = 0;
    for (uint32_t steps = params.depth;; steps--) {
        if (candidate < low || candidate >= pos || steps == 0) {
            *smaller = *larger = 0;
            return count;
        }
        uint32_t* pair = &tree[(candidate & kWindowMask) * 2];
        const uint8_t* c = data + candidate;
        uint32_t len = std::min(smallerLength, largerLength);
        if (c[len] == p[len]) {
            len += 1 + CommonLength(c + len + 1, p + len + 1, limit - len - 1);
            if (kCollect && len > bestLength && len >= MinMatchLength(pos - candidate)) {
                bestLength = len;
                out[count++] = {len, pos - candidate};
            }
            if (len >= limit) {
                // Equal as far as the search compares: pos takes the candidate's place and
                // children. Not when the data ended before the nice length: a later search
                // compares further, where pos and the children may stand in another order;
                // the tree is cut here instead, which only loses older matches.
                if (limit < params.niceLength) {
                    *smaller = *larger = 0;
                } else {
                    *smaller = pair[0];
                    *larger = pair[1];
                }
                return count;
            }
        }
        if (c[len] < p[len]) {
            *smaller = candidate;
            smaller = pair + 1;
            candidate = *smaller;
            smallerLength = len;
        } else {
            *larger = candidate;
            larger = pair;
            candidate = *larger;
            largerLength = len;
        }
    }
}

template uint32_t MatchFinder::TreeStep<true>(uint32_t, uint32_t, uint32_t, uint32_t, LzMatch*);
template uint32_t MatchFinder::TreeStep<false>(uint32_t, uint32_t, uint32_t, uint32_t, LzMatch*);

}  // namespace zem::pack
