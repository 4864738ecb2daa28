// The compressor's window and its match finders. The window keeps at least the last 4 MiB
// of input before the parse position plus the input not yet parsed; the finders index
// positions by small hash buckets (fastest level), hash chains (fast levels) or binary trees
// (best levels) and report matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pack/lz_symbols.h"

namespace zem::pack {

struct LzMatch {
    uint32_t length;
    uint32_t distance;
};

enum class FinderKind : uint8_t {
    kBuckets,  // a few recent positions per hash; only the positions the parser asks for
    kChains,   // hash chains through every position
    kTrees,    // binary trees through every position
};

struct MatchFinderParams {
    FinderKind kind = FinderKind::kChains;
    uint32_t hashBits = 16;    // size of the head table of 4-byte hashes
    uint32_t depth = 8;        // chain steps or tree nodes visited per search; bucket size
    uint32_t niceLength = 32;  // a match this long ends the search
};

// Longest common prefix of a and b, at most limit bytes.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t len = 0;
    while (len + 8 <= limit) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + len, 8);
        std::memcpy(&y, b + len, 8);
        if (x != y) return len + uint32_t(__builtin_ctzll(x ^ y) >> 3);
        len += 8;
    }
    while (len < limit && a[len] == b[len]) len++;
    return len;
}

// Positions are indices into the buffer. Position 0 is never used for data, so a stored
// position of 0 means "none"; sliding the buffer turns every position that falls out of the
// window into 0. Invariants: 1 <= lowest <= inserted <= end <= capacity, and (chains and
// trees) every position below inserted that is at least lowest is in the index; buckets
// hold only positions below inserted.
class MatchFinder {
public:
    MatchFinder() = default;
    MatchFinder(const MatchFinder&) = delete;
    MatchFinder& operator=(const MatchFinder&) = delete;

    void Init(const MatchFinderParams& params);
    // Gives back all memory; Init must run again before further use.
    void Release();

    const uint8_t* Data() const { return buffer.data(); }
    uint32_t End() const { return end; }
    size_t FreeSpace() const { return buffer.size() - kTail - end; }
    // Copies up to FreeSpace() bytes behind the data; returns the count taken.
    size_t Append(const uint8_t* data, size_t size);

    // A new run of data that may not refer to anything before it (non-solid entry).
    void ForgetHistory() { lowest = inserted = end; }

    // Where the data and the index stood, to go back there when the data appended since is
    // dropped (an entry that ends up stored). Slides move the positions; a mark taken
    // before a slide is no longer valid.
    struct Mark {
        uint32_t end;
        uint32_t inserted;
        uint32_t lowest;
    };
    Mark GetMark() const { return {end, inserted, lowest}; }
    // Drops the data from mark.end on and every index entry made since the mark. Hash
    // chains get their heads back; trees whose root is newer than the mark are dropped
    // whole (their older nodes are lost for matching, which only costs compression).
    void RollBack(const Mark& mark);
    // Oldest position a match from pos may start at.
    uint32_t LowestFor(uint32_t pos) const {
        return pos - lowest > kMaxDistance ? pos - kMaxDistance : lowest;
    }

    // Drops the oldest kWindowSize bytes when the parse position allows it (at least a full
    // window of history stays before it). Returns the amount every position moved down.
    uint32_t SlideIfFull(uint32_t parsePos);

    // Indexes every position below pos (those with 4 bytes of data available). Buckets
    // index none of them: their parser picks the few positions worth it (Remember).
    void InsertUpTo(uint32_t pos);
    // Buckets: the longest match at pos among the positions of its bucket (length 0 when
    // none reaches the shortest length its distance allows), indexing pos.
    LzMatch FindInBucket(uint32_t pos, uint32_t limit);
    // Buckets: indexes pos without a search (a position inside a copy just taken).
    void Remember(uint32_t pos) {
        if (pos + 4 > end) return;
        uint32_t first;
        std::memcpy(&first, buffer.data() + pos, 4);
        PutInBucket(size_t(Hash4(buffer.data() + pos)) * params.depth, pos, first);
    }
    // Hash chains: the best match at pos (length 0 when none), indexing pos.
    LzMatch FindBest(uint32_t pos, uint32_t limit);
    // Binary trees: matches at pos in increasing length (each the closest of its length
    // group), indexing pos. out needs room for kMaxMatches. Returns the count.
    uint32_t FindAll(uint32_t pos, uint32_t limit, LzMatch* out);
    static constexpr uint32_t kMaxMatches = 280;

private:
    static constexpr uint32_t kTail = 16;  // readable bytes after the end of data
    static constexpr uint32_t kHash2Size = 1u << 16;
    static constexpr uint32_t kHash3Bits = 16;

    uint32_t Hash4(const uint8_t* p) const {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return (v * 2654435761u) >> (32 - params.hashBits);
    }
    static uint32_t Hash3(const uint8_t* p) {
        uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        return (v * 2654435761u) >> (32 - kHash3Bits);
    }
    static uint32_t Hash2(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

    void InsertChain(uint32_t pos);
    void PutInBucket(size_t at, uint32_t pos, uint32_t first) {
        uint32_t* bucket = &head[at];
        uint32_t* tags = &bucketBytes[at];
        for (uint32_t w = params.depth - 1; w > 0; w--) {
            bucket[w] = bucket[w - 1];
            tags[w] = tags[w - 1];
        }
        bucket[0] = pos;
        tags[0] = first;
        if (pos >= inserted) inserted = pos + 1;
    }
    template <bool kCollect>
    uint32_t TreeStep(uint32_t pos, uint32_t candidate, uint32_t limit, uint32_t bestLength,
                      LzMatch* out);

    MatchFinderParams params;
    std::vector<uint8_t> buffer;
    uint32_t end = 1;
    uint32_t lowest = 1;
    uint32_t inserted = 1;
    std::vector<uint32_t> head;  // 4-byte hash -> newest position (buckets: depth newest)
    // Buckets: the first 4 bytes at each position of head, so that a candidate that cannot
    // match is passed over without reading the window.
    std::vector<uint32_t> bucketBytes;
    std::vector<uint32_t> prev;   // chains: position -> older position, by pos mod window
    std::vector<uint32_t> tree;   // trees: two children per position, by pos mod window
    std::vector<uint32_t> head2;  // trees only: 2-byte and 3-byte heads for short matches
    std::vector<uint32_t> head3;
};

// Inline: the fastest level's parser calls it at nearly every position.
inline LzMatch MatchFinder::FindInBucket(uint32_t pos, uint32_t limit) {
    LzMatch best = {0, 0};
    if (pos + 4 > end || limit < 4) return best;
    const uint8_t* data = buffer.data();
    const uint8_t* p = data + pos;
    const size_t at = size_t(Hash4(p)) * params.depth;
    const uint32_t* bucket = &head[at];
    const uint32_t* tags = &bucketBytes[at];
    const uint32_t low = LowestFor(pos);
    uint32_t first;
    std::memcpy(&first, p, 4);
    if (params.depth == 1) {
        // One slot (the fastest level): no loop and no shifting of older entries.
        uint32_t candidate = bucket[0];
        if (tags[0] == first && candidate >= low && candidate < pos) {
            uint32_t len = CommonLength(data + candidate, p, limit);
            if (len > 3 && len >= MinMatchLength(pos - candidate)) best = {len, pos - candidate};
        }
        head[at] = pos;
        bucketBytes[at] = first;
        if (pos >= inserted) inserted = pos + 1;
        return best;
    }
    uint32_t bestLength = 3;
    for (uint32_t w = 0; w < params.depth; w++) {
        uint32_t candidate = bucket[w];
        if (tags[w] != first || candidate < low || candidate >= pos) continue;
        // The tag only screens: the window is what counts.
        uint32_t len = CommonLength(data + candidate, p, limit);
        uint32_t distance = pos - candidate;
        if (len <= bestLength || len < MinMatchLength(distance)) continue;
        bestLength = len;
        best = {len, distance};
        if (len >= params.niceLength || len >= limit) break;
    }
    PutInBucket(at, pos, first);
    return best;
}

}  // namespace zem::pack
