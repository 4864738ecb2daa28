// Greedy and lazy parsing for the fast levels: at each position the best copy is chosen by an
// estimated saving in bits (recent distances are cheap, far distances cost their extra
// bits), and a lazy parser first looks whether a copy starting one or two bytes later saves
// more.
#include <algorithm>

#include "pack/lz_parser.h"

namespace zem::pack {

namespace {

// Rough costs in bits; only their differences steer the choices.
constexpr int32_t kLiteralBits = 6;
constexpr int32_t kRepBits = 4;
constexpr int32_t kRepeatLastBits = 3;
constexpr int32_t kMatchBits = 10;

struct Candidate {
    LzToken token;
    int32_t saving;  // bits saved against literals; <= 0 means "take a literal"
};

int32_t MatchSaving(uint32_t length, uint32_t distance) {
    int32_t bits = kMatchBits + LengthCode(length - 3 - LengthBonus(distance)).bits +
                   DistanceCode(distance - 1).bits;
    return int32_t(length) * kLiteralBits - bits;
}

int32_t RepSaving(uint32_t index, uint32_t length) {
    int32_t bits = kRepBits + int32_t(index) + LengthCode(length - 2).bits;
    return int32_t(length) * kLiteralBits - bits;
}

class LazyParser : public LzParser {
public:
    explicit LazyParser(const LazyParams& config) : params(config) {}

    uint32_t Parse(MatchFinder& finder, uint32_t pos, uint32_t limit, uint32_t dataEnd,
                   LzState& state, std::vector<LzToken>& tokens) override;

private:
    Candidate Evaluate(MatchFinder& finder, uint32_t pos, uint32_t dataEnd,
                       const LzState& state) const;

    LazyParams params;
};

Candidate LazyParser::Evaluate(MatchFinder& finder, uint32_t pos, uint32_t dataEnd,
                               const LzState& state) const {
    Candidate best = {LzToken::Literal(0), 0};
    uint32_t avail = std::min(dataEnd - pos, kMaxCopy);
    if (avail < 2) return best;
    const uint8_t* data = finder.Data();
    const uint32_t reach = pos - finder.LowestFor(pos);
    uint32_t longestRep = 0;
    for (uint32_t k = 0; k < 4; k++) {
        uint32_t distance = state.oldDist[k];
        if (distance == 0 || distance > reach) continue;
        uint32_t len =
            CommonLength(data + pos - distance, data + pos, std::min(avail, kMaxRepLength));
        if (len < 2 || len <= longestRep) continue;
        longestRep = len;
        int32_t saving = RepSaving(k, len);
        if (saving > best.saving) best = {LzToken::Rep(k, len, distance), saving};
        if (k == 0 && state.lastLength >= 2 && len >= state.lastLength) {
            saving = int32_t(state.lastLength) * kLiteralBits - kRepeatLastBits;
            if (saving > best.saving) {
                best = {LzToken::RepeatLast(state.lastLength, distance), saving};
            }
        }
    }
    LzMatch m = finder.FindBest(pos, avail);
    if (m.length != 0) {
        uint32_t len = std::min(m.length, MaxMatchLength(m.distance));
        int32_t saving = MatchSaving(len, m.distance);
        if (saving > best.saving) best = {LzToken::Match(len, m.distance), saving};
    }
    return best;
}

uint32_t LazyParser::Parse(MatchFinder& finder, uint32_t pos, uint32_t limit, uint32_t dataEnd,
                           LzState& state, std::vector<LzToken>& tokens) {
    const uint8_t* data = finder.Data();
    while (pos < limit) {
        Candidate current = Evaluate(finder, pos, dataEnd, state);
        if (current.saving <= 0) {
            tokens.push_back(LzToken::Literal(data[pos]));
            pos++;
            continue;
        }
        // Look ahead while a later start saves more than the literal it costs.
        for (uint32_t step = 1; step <= params.lazySteps && pos + step < dataEnd;) {
            Candidate later = Evaluate(finder, pos + step, dataEnd, state);
            if (later.saving > current.saving + int32_t(step) * kLiteralBits / 2) {
                for (uint32_t i = 0; i < step; i++)
                    tokens.push_back(LzToken::Literal(data[pos + i]));
                pos += step;
                current = later;
                step = 1;
                continue;
            }
            step++;
        }
        tokens.push_back(current.token);
        state.Apply(current.token);
        pos += current.token.length;
        finder.InsertUpTo(pos);
    }
    return pos;
}

}  // namespace

std::unique_ptr<LzParser> MakeLazyParser(const LazyParams& params) {
    return std::make_unique<LazyParser>(params);
}

}  // namespace zem::pack
