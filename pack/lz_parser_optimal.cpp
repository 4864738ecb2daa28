// Near-optimal parsing for the best levels: all matches of a stretch of input are collected
// from the binary trees, then a shortest-path search over the positions picks literals and
// copies by their price in the Huffman codes the block will probably get. A second pass
// prices with the statistics of the first one.
#include <algorithm>

#include "pack/lz_parser.h"

namespace zem::pack {

namespace {

constexpr uint32_t kScale = 16;  // prices in 1/16 bit
constexpr uint32_t kInfinity = 0xFFFFFFFFu;
// Price of a symbol that has no code yet: it would need one, and a long one.
constexpr uint32_t kUnusedMainBits = 11;
constexpr uint32_t kUnusedOtherBits = 8;
// Blocks with fewer tokens than this say little about the coming ones.
constexpr uint64_t kMinCountedTokens = 2000;

uint32_t DistSlotBits(uint32_t slot) {
    if (slot < 4) return 0;
    if (slot < 34) return (slot - 2) / 2;
    return slot < 48 ? 16 : 18;
}

// Guessed code lengths for a stream without statistics yet.
void DefaultLengths(uint8_t* lengths) {
    for (uint32_t i = 0; i < kTableSize; i++) lengths[i] = 6;
    for (uint32_t b = 0; b < 256; b++) lengths[b] = 8;
    lengths[kRepeatLastSymbol] = 6;
    for (uint32_t k = 0; k < 4; k++) lengths[kFirstRep + k] = uint8_t(5 + k / 2);
    for (uint32_t s = 0; s < 8; s++) lengths[kFirstShort + s] = 8;
    for (uint32_t s = 0; s < kRepLenSymbols; s++) lengths[kRepLenOffset + s] = s < 8 ? 3 : 6;
    for (uint32_t s = 0; s < kLowDistSymbols; s++) lengths[kLowOffset + s] = 4;
}

struct Prices {
    uint32_t literal[256];
    uint32_t matchLength[256];  // by length - 3 - bonus, extra bits included
    uint32_t repLength[256];    // by length - 2
    uint32_t rep[4];
    uint32_t repeatLast;
    uint32_t shortDistance[kMaxShortDistance + 1];
    uint32_t distSlot[kDistSymbols];  // extra bits included, except the low four of slots > 9
    uint32_t low[16];

    void Build(const uint8_t* lengths);
    uint32_t Distance(uint32_t distance) const {
        SlotCode code = DistanceCode(distance - 1);
        uint32_t price = distSlot[code.slot];
        if (code.slot > kLastDirectDistSlot) price += low[code.extra & 0xF];
        return price;
    }
};

void Prices::Build(const uint8_t* lengths) {
    auto price = [lengths](uint32_t index, uint32_t unused) {
        return (lengths[index] != 0 ? lengths[index] : unused) * kScale;
    };
    for (uint32_t b = 0; b < 256; b++) literal[b] = price(b, kUnusedMainBits);
    for (uint32_t v = 0; v < 256; v++) {
        SlotCode code = LengthCode(v);
        matchLength[v] = price(kFirstMatch + code.slot, kUnusedMainBits) + code.bits * kScale;
        repLength[v] = price(kRepLenOffset + code.slot, kUnusedOtherBits) + code.bits * kScale;
    }
    for (uint32_t k = 0; k < 4; k++) rep[k] = price(kFirstRep + k, kUnusedMainBits);
    repeatLast = price(kRepeatLastSymbol, kUnusedMainBits);
    shortDistance[0] = kInfinity;
    for (uint32_t d = 1; d <= kMaxShortDistance; d++) {
        SlotCode code = ShortDistanceCode(d - 1);
        shortDistance[d] = price(kFirstShort + code.slot, kUnusedMainBits) + code.bits * kScale;
    }
    for (uint32_t s = 0; s < kDistSymbols; s++) {
        uint32_t bits = DistSlotBits(s);
        if (s > kLastDirectDistSlot) bits -= 4;
        distSlot[s] = price(kDistOffset + s, kUnusedOtherBits) + bits * kScale;
    }
    for (uint32_t v = 0; v < 16; v++) low[v] = price(kLowOffset + v, kUnusedOtherBits);
}

// One position of the search: the cheapest known way to reach it from the start of the
// stretch, as the token that ends here and the node it starts at. The copy state is that of
// the cheapest path, filled in when the position is processed.
struct Node {
    uint32_t price;
    uint32_t from;
    LzToken token;
    LzState state;
};

class OptimalParser : public LzParser {
public:
    explicit OptimalParser(const OptimalParams& config) : params(config) {
        DefaultLengths(baseLengths);
    }

    uint32_t Parse(MatchFinder& finder, uint32_t pos, uint32_t limit, uint32_t dataEnd,
                   LzState& state, std::vector<LzToken>& tokens) override;
    void SetStatistics(const SymbolCounts& blockCounts, const uint8_t* tableLengths) override;

private:
    void CollectMatches(MatchFinder& finder, uint32_t pos, uint32_t span, uint32_t dataEnd);
    uint32_t RunPass(const MatchFinder& finder, uint32_t pos, uint32_t span, uint32_t dataEnd,
                     LzState& state, std::vector<LzToken>& out);
    void ProcessNode(const uint8_t* data, uint32_t i, uint32_t p, uint32_t maxLen, uint32_t reach);
    LzToken LongCopy(const uint8_t* data, uint32_t i, uint32_t p, uint32_t maxLen,
                     uint32_t reach) const;
    void Backtrack(uint32_t to, uint32_t from, std::vector<LzToken>& out);

    void Relax(uint32_t j, uint32_t price, uint32_t from, const LzToken& token) {
        Node& node = nodes[j];
        if (price < node.price) {
            node.price = price;
            node.from = from;
            node.token = token;
        }
    }

    OptimalParams params;
    uint8_t baseLengths[kTableSize];
    SymbolCounts baseCounts{};
    bool useBaseCounts = false;
    Prices prices;

    std::vector<uint32_t> matchStart;  // per position of the stretch, into matches
    std::vector<LzMatch> matches;
    std::vector<Node> nodes;
    std::vector<LzToken> reversed;
    std::vector<LzToken> passTokens;
};

void OptimalParser::SetStatistics(const SymbolCounts& blockCounts, const uint8_t* tableLengths) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < kDistOffset; i++) total += blockCounts.count[i];
    useBaseCounts = total >= kMinCountedTokens;
    if (useBaseCounts) {
        baseCounts = blockCounts;
        BuildTableLengths(baseCounts, baseLengths);
    } else if (tableLengths != nullptr) {
        std::copy(tableLengths, tableLengths + kTableSize, baseLengths);
    } else {
        DefaultLengths(baseLengths);
    }
}

// Matches of every position of the stretch. Where a match reaches the nice length, the
// positions it covers are only indexed: the search will take that match without looking
// inside it.
void OptimalParser::CollectMatches(MatchFinder& finder, uint32_t pos, uint32_t span,
                                   uint32_t dataEnd) {
    matchStart.assign(span + 1, 0);
    matches.clear();
    LzMatch found[MatchFinder::kMaxMatches];
    for (uint32_t i = 0; i < span;) {
        matchStart[i] = uint32_t(matches.size());
        uint32_t p = pos + i;
        uint32_t count = finder.FindAll(p, std::min(dataEnd - p, kMaxCopy), found);
        matches.insert(matches.end(), found, found + count);
        uint32_t next = i + 1;
        if (count != 0 && found[count - 1].length >= params.niceLength) {
            next = i + found[count - 1].length;
            finder.InsertUpTo(pos + next);
            for (uint32_t j = i + 1; j < next && j < span; j++) {
                matchStart[j] = uint32_t(matches.size());
            }
        }
        i = next;
    }
    matchStart[span] = uint32_t(matches.size());
}

uint32_t OptimalParser::Parse(MatchFinder& finder, uint32_t pos, uint32_t limit, uint32_t dataEnd,
                              LzState& state, std::vector<LzToken>& tokens) {
    uint32_t span = limit - pos;
    CollectMatches(finder, pos, span, dataEnd);
    prices.Build(baseLengths);
    uint32_t reached = pos;
    for (uint32_t pass = 0; pass < params.passes; pass++) {
        LzState passState = state;
        passTokens.clear();
        reached = RunPass(finder, pos, span, dataEnd, passState, passTokens);
        if (pass + 1 == params.passes) {
            state = passState;
            break;
        }
        SymbolCounts counts;
        counts.Clear();
        counts.AddTokens(passTokens.data(), passTokens.size());
        if (useBaseCounts) counts.Add(baseCounts);
        uint8_t lengths[kTableSize];
        BuildTableLengths(counts, lengths);
        prices.Build(lengths);
    }
    tokens.insert(tokens.end(), passTokens.begin(), passTokens.end());
    // The finder has indexed what the collection covered; a long copy at the end may reach
    // further, and the next call indexes the rest.
    return reached;
}

// A copy of at least the nice length from position p, taken without search; the token has
// length 0 when there is none.
LzToken OptimalParser::LongCopy(const uint8_t* data, uint32_t i, uint32_t p, uint32_t maxLen,
                                uint32_t reach) const {
    const LzState& s = nodes[i].state;
    LzToken best = LzToken::Literal(0);
    best.length = 0;
    for (uint32_t k = 0; k < 4; k++) {
        uint32_t d = s.oldDist[k];
        if (d == 0 || d > reach) continue;
        uint32_t len = CommonLength(data + p - d, data + p, std::min(maxLen, kMaxRepLength));
        if (len >= params.niceLength && len > best.length) best = LzToken::Rep(k, len, d);
    }
    uint32_t first = matchStart[i];
    uint32_t last = matchStart[i + 1];
    if (last != first) {
        const LzMatch& m = matches[last - 1];
        uint32_t len = std::min({m.length, maxLen, MaxMatchLength(m.distance)});
        if (len >= params.niceLength && len > best.length) best = LzToken::Match(len, m.distance);
    }
    return best;
}

// Offers every way to leave position i: a literal, each recent distance at every length,
// the repeat of the last copy, and every found match at every length it allows.
void OptimalParser::ProcessNode(const uint8_t* data, uint32_t i, uint32_t p, uint32_t maxLen,
                                uint32_t reach) {
    const Node& node = nodes[i];
    const LzState& s = node.state;
    Relax(i + 1, node.price + prices.literal[data[p]], i, LzToken::Literal(data[p]));
    if (maxLen < 2) return;
    for (uint32_t k = 0; k < 4; k++) {
        uint32_t d = s.oldDist[k];
        if (d == 0 || d > reach) continue;
        bool seen = false;
        for (uint32_t j = 0; j < k; j++) seen = seen || s.oldDist[j] == d;
        if (seen) continue;
        uint32_t len = CommonLength(data + p - d, data + p, std::min(maxLen, kMaxRepLength));
        if (len < 2) continue;
        uint32_t base = node.price + prices.rep[k];
        for (uint32_t l = 2; l <= len; l++) {
            Relax(i + l, base + prices.repLength[l - 2], i, LzToken::Rep(k, l, d));
        }
        if (k == 0 && s.lastLength >= 2 && s.lastLength <= len) {
            Relax(i + s.lastLength, node.price + prices.repeatLast, i,
                  LzToken::RepeatLast(s.lastLength, d));
        }
    }
    uint32_t shorter = 1;
    for (uint32_t m = matchStart[i]; m < matchStart[i + 1]; m++) {
        uint32_t d = matches[m].distance;
        uint32_t lo = shorter + 1;
        uint32_t hi = std::min({matches[m].length, maxLen, MaxMatchLength(d)});
        shorter = matches[m].length;
        if (lo == 2) {
            if (d <= kMaxShortDistance) {
                Relax(i + 2, node.price + prices.shortDistance[d], i, LzToken::Short(d));
            }
            lo = 3;
        }
        lo = std::max(lo, MinMatchLength(d));
        uint32_t base = node.price + prices.Distance(d);
        uint32_t bonus = LengthBonus(d);
        for (uint32_t l = lo; l <= hi; l++) {
            Relax(i + l, base + prices.matchLength[l - 3 - bonus], i, LzToken::Match(l, d));
        }
    }
}

// Appends the tokens of the cheapest path from node from to node to.
void OptimalParser::Backtrack(uint32_t to, uint32_t from, std::vector<LzToken>& out) {
    reversed.clear();
    for (uint32_t j = to; j != from; j = nodes[j].from) reversed.push_back(nodes[j].token);
    out.insert(out.end(), reversed.rbegin(), reversed.rend());
}

uint32_t OptimalParser::RunPass(const MatchFinder& finder, uint32_t pos, uint32_t span,
                                uint32_t dataEnd, LzState& state, std::vector<LzToken>& out) {
    const uint8_t* data = finder.Data();
    nodes.resize(size_t(span) + kMaxCopy + 1);
    for (Node& n : nodes) n.price = kInfinity;
    uint32_t start = 0;  // node the current path search starts from
    nodes[0].price = 0;
    nodes[0].state = state;
    uint32_t furthest = 0;
    uint32_t i = 0;
    while (i < span) {
        Node& node = nodes[i];
        if (i != start) {
            node.state = nodes[node.from].state;
            node.state.Apply(node.token);
        }
        uint32_t p = pos + i;
        uint32_t maxLen = std::min(dataEnd - p, kMaxCopy);
        uint32_t reach = p - finder.LowestFor(p);
        LzToken longCopy = LongCopy(data, i, p, maxLen, reach);
        if (longCopy.length != 0) {
            Backtrack(i, start, out);
            out.push_back(longCopy);
            LzState after = node.state;
            after.Apply(longCopy);
            uint32_t next = i + longCopy.length;
            for (uint32_t j = next; j <= furthest; j++) nodes[j].price = kInfinity;
            nodes[next].price = 0;
            nodes[next].state = after;
            furthest = next;
            start = i = next;
            continue;
        }
        ProcessNode(data, i, p, maxLen, reach);
        furthest = std::max(furthest, i + std::min(maxLen, kMaxCopy));
        i++;
    }
    if (start == i) {
        state = nodes[i].state;
    } else {
        Backtrack(i, start, out);
        state = nodes[nodes[i].from].state;
        state.Apply(nodes[i].token);
    }
    return pos + i;
}

}  // namespace

std::unique_ptr<LzParser> MakeOptimalParser(const OptimalParams& params) {
    return std::make_unique<OptimalParser>(params);
}

}  // namespace zem::pack
