// Greedy parsing for the fastest level: the last distance is tried first, then one small
// bucket of earlier positions with the same four bytes. Only a copy's first and last two
// positions are indexed, and data that keeps finding nothing (packed files, noise) is
// crossed in growing strides, where searching costs most and gains least.
#include <algorithm>
#include <cstring>

#include "pack/lz_parser.h"

namespace zem::pack {

namespace {

// Misses in a row before the stride grows by one byte.
constexpr uint32_t kMissesPerStride = 32;
constexpr uint32_t kMaxStride = 16;

uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

class FastParser : public LzParser {
public:
    uint32_t Parse(MatchFinder& finder, uint32_t pos, uint32_t limit, uint32_t dataEnd,
                   LzState& state, std::vector<LzToken>& tokens) override;
};

uint32_t FastParser::Parse(MatchFinder& finder, uint32_t pos, uint32_t limit, uint32_t dataEnd,
                           LzState& state, std::vector<LzToken>& tokens) {
    const uint8_t* data = finder.Data();
    // Counted afresh in every stretch, so that an entry parses alike whatever came before.
    uint32_t misses = 0;
    while (pos < limit) {
        uint32_t avail = std::min(dataEnd - pos, kMaxCopy);
        LzToken token = LzToken::Literal(data[pos]);
        if (avail >= 4) {
            const uint8_t* p = data + pos;
            uint32_t last = state.oldDist[0];
            if (last != 0 && last <= pos - finder.LowestFor(pos) && Load32(p - last) == Load32(p)) {
                uint32_t len =
                    4 + CommonLength(p - last + 4, p + 4, std::min(avail, kMaxRepLength) - 4);
                token = len == state.lastLength ? LzToken::RepeatLast(len, last)
                                                : LzToken::Rep(0, len, last);
                finder.Remember(pos);
            } else {
                LzMatch m = finder.FindInBucket(pos, avail);
                if (m.length != 0) {
                    token =
                        LzToken::Match(std::min(m.length, MaxMatchLength(m.distance)), m.distance);
                }
            }
        }
        if (token.kind == TokenKind::kLiteral) {
            uint32_t stride = std::min(1 + ++misses / kMissesPerStride, kMaxStride);
            stride = std::min(stride, limit - pos);
            for (uint32_t i = 0; i < stride; i++) {
                tokens.push_back(LzToken::Literal(data[pos + i]));
            }
            pos += stride;
            continue;
        }
        misses = 0;
        tokens.push_back(token);
        state.Apply(token);
        pos += token.length;
        finder.Remember(pos - 2);
        finder.Remember(pos - 1);
    }
    return pos;
}

}  // namespace

std::unique_ptr<LzParser> MakeFastParser() {
    return std::make_unique<FastParser>();
}

}  // namespace zem::pack
