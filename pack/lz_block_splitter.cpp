// Block cutting by a shortest-path search over the waiting segments.
#include "pack/lz_block_splitter.h"

#include <cmath>

namespace zem::pack {

namespace {

// A block is cut at the latest with this many tokens, to bound memory.
constexpr uint64_t kMaxBlockTokens = 1u << 20;
// Table size guess: measured headers cost about this much, more with more symbols in use.
constexpr double kTableBaseBits = 250;
constexpr double kTableBitsPerSymbol = 2.5;

constexpr uint32_t kLogTableSize = 4096;

// f * log2(f), from a table for small f.
double FLogF(uint32_t f) {
    static const struct Table {
        float value[kLogTableSize];
        Table() {
            value[0] = 0;
            for (uint32_t i = 1; i < kLogTableSize; i++) value[i] = float(i * std::log2(double(i)));
        }
    } table;
    return f < kLogTableSize ? double(table.value[f]) : f * std::log2(double(f));
}

}  // namespace

double EstimateBlockBits(const SymbolCounts& counts) {
    static const uint32_t kBounds[5] = {0, kDistOffset, kLowOffset, kRepLenOffset, kTableSize};
    double bits = kTableBaseBits;
    for (int a = 0; a < 4; a++) {
        uint64_t total = 0;
        uint32_t used = 0;
        double sum = 0;
        for (uint32_t i = kBounds[a]; i < kBounds[a + 1]; i++) {
            uint32_t f = counts.count[i];
            if (f == 0) continue;
            total += f;
            used++;
            sum += FLogF(f);
        }
        if (total != 0) bits += double(total) * std::log2(double(total)) - sum;
        bits += kTableBitsPerSymbol * used;
    }
    return bits;
}

BlockSplitter::BlockSplitter(LzBlockWriter& blockWriter) : writer(blockWriter) {
    // Room for the longest open block and a segment after it, so that parsing never waits
    // for the token store to move.
    tokens.reserve(size_t(kMaxBlockTokens) + (size_t(1) << 17));
}

void BlockSplitter::EndSegment() {
    size_t start = segments.empty() ? 0 : segments.back().end;
    if (start == tokens.size()) return;
    Segment segment;
    segment.end = tokens.size();
    segment.size = tokens.size() - start;
    segment.counts.Clear();
    segment.counts.AddTokens(tokens.data() + start, tokens.size() - start);
    segments.push_back(segment);
    if (segments.size() >= maxSegments) Split(false);
}

void BlockSplitter::Flush() {
    EndSegment();
    if (!segments.empty()) Split(true);
}

void BlockSplitter::RecentCounts(uint64_t minTokens, SymbolCounts& counts) const {
    counts.Clear();
    uint64_t total = 0;
    for (size_t i = segments.size(); i-- > 0 && total < minTokens;) {
        counts.Add(segments[i].counts);
        total += segments[i].size;
    }
}

// best[b] is the least estimated size of the first b segments cut into blocks, the last of
// which starts at segment cut[b].
void BlockSplitter::Split(bool final) {
    size_t n = segments.size();
    best.assign(n + 1, 0);
    cut.assign(n + 1, 0);
    SymbolCounts joined;
    for (size_t b = 1; b <= n; b++) {
        joined.Clear();
        best[b] = HUGE_VAL;
        for (size_t a = b; a-- > 0;) {
            joined.Add(segments[a].counts);
            double bits = best[a] + EstimateBlockBits(joined);
            if (bits < best[b]) {
                best[b] = bits;
                cut[b] = uint32_t(a);
            }
        }
    }
    std::vector<size_t> starts;
    for (size_t b = n; b > 0; b = cut[b]) starts.push_back(cut[b]);
    // starts holds the first segment of each block, last block first.
    size_t keep = final ? n : starts.front();
    if (!final && tokens.size() - (keep == 0 ? 0 : segments[keep - 1].end) >= kMaxBlockTokens) {
        keep = n;
    }
    for (size_t k = starts.size(); k-- > 0;) {
        size_t first = starts[k];
        size_t last = k == 0 ? n : starts[k - 1];
        if (first >= keep) break;
        WriteSegments(first, last);
    }
    // Drop what was written; the open block becomes one segment.
    size_t written = keep == 0 ? 0 : segments[keep - 1].end;
    tokens.erase(tokens.begin(), tokens.begin() + ptrdiff_t(written));
    if (keep == n) {
        segments.clear();
        return;
    }
    Segment open;
    open.end = tokens.size();
    open.size = 0;
    open.counts.Clear();
    for (size_t i = keep; i < n; i++) {
        open.size += segments[i].size;
        open.counts.Add(segments[i].counts);
    }
    segments.assign(1, open);
}

void BlockSplitter::WriteSegments(size_t first, size_t last) {
    size_t from = first == 0 ? 0 : segments[first - 1].end;
    SymbolCounts counts = segments[first].counts;
    for (size_t i = first + 1; i < last; i++) counts.Add(segments[i].counts);
    writer.WriteBlock(tokens.data() + from, segments[last - 1].end - from, &counts);
}

}  // namespace zem::pack
