// Parsers: they cut the input into literals and copies. The fastest level takes the first
// copy it finds; the fast levels choose greedily or lazily with scores estimated from match lengths
// and distances; the best levels search the cheapest path through all matches, priced with the
// Huffman code lengths the block writer would use.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pack/lz_tokens.h"
#include "pack/match_finder.h"

namespace zem::pack {

class LzParser {
public:
    virtual ~LzParser() = default;
    // Parses the data at [pos, limit) and returns the position reached, at least limit; the
    // last copy may run on up to dataEnd. Appends the tokens and applies them to state.
    virtual uint32_t Parse(MatchFinder& finder, uint32_t pos, uint32_t limit, uint32_t dataEnd,
                           LzState& state, std::vector<LzToken>& tokens) = 0;
    // What the coming tokens will probably be coded with: the counts of the block being
    // built (maybe empty) and the tables in force (null when there are none). Only the
    // pricing parser uses them.
    virtual void SetStatistics(const SymbolCounts& blockCounts, const uint8_t* tableLengths) {
        (void)blockCounts;
        (void)tableLengths;
    }
};

struct LazyParams {
    uint32_t lazySteps = 0;  // 0 greedy, 1 or 2 positions looked ahead
};

struct OptimalParams {
    uint32_t passes = 1;       // pricing passes over each stretch
    uint32_t niceLength = 64;  // a copy this long is taken at once
};

// Greedy over a bucket finder (FinderKind::kBuckets), for speed before size.
std::unique_ptr<LzParser> MakeFastParser();
std::unique_ptr<LzParser> MakeLazyParser(const LazyParams& params);
std::unique_ptr<LzParser> MakeOptimalParser(const OptimalParams& params);

}  // namespace zem::pack
