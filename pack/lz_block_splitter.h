// Where blocks end. Parsed tokens wait here in segments (one per stretch of parsed input);
// once enough segments wait, the split of the waiting segments into blocks with the least
// estimated size (symbol entropy plus a price per table) is found, and every block but the
// last is written. The last one stays open and may grow with the next segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/lz_block_writer.h"
#include "pack/lz_tokens.h"

namespace zem::pack {

class BlockSplitter {
public:
    explicit BlockSplitter(LzBlockWriter& blockWriter);

    // How many segments wait at most before blocks are cut (at least 2).
    void SetMaxSegments(uint32_t count) { maxSegments = count < 2 ? 2 : count; }

    // Parsers append here; the tokens since the last EndSegment form the next segment.
    std::vector<LzToken>& Tokens() { return tokens; }
    void EndSegment();
    // Writes every waiting token (end of an entry).
    void Flush();
    // The counts of the latest segments, at least minTokens of them when there are enough.
    void RecentCounts(uint64_t minTokens, SymbolCounts& counts) const;

private:
    struct Segment {
        size_t end;  // tokens of the segment end here
        uint64_t size;
        SymbolCounts counts;
    };

    void Split(bool final);
    void WriteSegments(size_t first, size_t last);

    LzBlockWriter& writer;
    uint32_t maxSegments = 16;
    std::vector<LzToken> tokens;
    std::vector<Segment> segments;
    std::vector<double> best;
    std::vector<uint32_t> cut;
};

// Estimated bits of a block with these counts: the entropy of each alphabet and a guess of
// the size of its table.
double EstimateBlockBits(const SymbolCounts& counts);

}  // namespace zem::pack
