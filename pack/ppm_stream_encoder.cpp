// PPM block data: the escape codes and a greedy parse. The model codes most bytes well by
// itself; long runs of one byte are worth the escape's extra symbols. So are long matches
// for a model of low order, which cannot see a repeat coming; for higher orders a match
// costs more than it saves (it leaves the model without the copied bytes and the next
// symbol in a stale context), and the parse leaves repeats to the model.
#include "pack/ppm_stream_encoder.h"

#include <cstring>

namespace zem::pack {

namespace {

constexpr uint32_t kEscapeLiteral = 1;
constexpr uint32_t kEscapeNewHeader = 0;
constexpr uint32_t kEscapeEndOfEntry = 2;
constexpr uint32_t kEscapeFilterRecord = 3;
constexpr uint32_t kEscapeMatch = 4;
constexpr uint32_t kEscapeRun = 5;
constexpr uint32_t kMinRun = 16;
constexpr uint32_t kMaxRun = 255 + 4;
constexpr uint32_t kMinMatch = 32;
// The code can ask for 287 bytes, but the decoder only promises 260 free window bytes
// ahead of a step: a longer copy would overwrite output not yet written out.
constexpr uint32_t kMaxMatch = 259;
constexpr uint32_t kLookahead = kMaxMatch > kMaxRun ? kMaxMatch : kMaxRun;
// Matches stay well inside the decoder's window (the flush margin lies ahead of it).
constexpr uint64_t kMaxDistance = (1u << 22) - 1024;
// The parse keeps at most this much history, dropping half of it when it grows beyond.
constexpr size_t kHistoryLimit = size_t(8) << 20;
constexpr uint32_t kHashBits = 16;

uint32_t Hash4(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return (v * 2654435761u) >> (32 - kHashBits);
}

}  // namespace

bool PpmStreamEncoder::StartBlock(bool newModel, const PpmOptions& options, bool announceEscape) {
    if (announceEscape) escape = options.escape;
    minMatch = options.minMatch == 0          ? 0
               : options.minMatch < kMinMatch ? kMinMatch
                                              : options.minMatch;
    return symbols.StartBlock(newModel, options.order, options.megabytes,
                              announceEscape ? options.escape : -1);
}

bool PpmStreamEncoder::Escape(uint32_t code) {
    return symbols.EncodeSymbol(uint32_t(escape)) && symbols.EncodeSymbol(code);
}

bool PpmStreamEncoder::Literal(uint8_t byte) {
    if (byte == escape) return Escape(kEscapeLiteral);
    return symbols.EncodeSymbol(byte);
}

bool PpmStreamEncoder::Run(uint32_t length) {
    return Escape(kEscapeRun) && symbols.EncodeSymbol(length - 4);
}

bool PpmStreamEncoder::Match(uint32_t distance, uint32_t length) {
    uint32_t d = distance - 2;
    return Escape(kEscapeMatch) && symbols.EncodeSymbol((d >> 16) & 0xFF) &&
           symbols.EncodeSymbol((d >> 8) & 0xFF) && symbols.EncodeSymbol(d & 0xFF) &&
           symbols.EncodeSymbol(length - 32);
}

// The block starts at the record (start 0), in the same bytes as after an LZ block's filter
// symbol: first byte, length, body.
bool PpmStreamEncoder::FilterRecord(FilterRecordWriter& records, FilterUse use) {
    use.start = 0;
    std::vector<uint8_t> record;
    records.Write(use, record);
    uint32_t sizeCode = record[0] & 7u;
    size_t bodyAt = sizeCode < 6 ? 1 : sizeCode == 6 ? 2 : 3;
    std::vector<uint8_t> body(record.begin() + std::ptrdiff_t(bodyAt), record.end());
    return FilterRecord(record[0], body);
}

bool PpmStreamEncoder::FilterRecord(uint8_t flags, const std::vector<uint8_t>& body) {
    size_t n = body.size();
    if (n == 0 || n > 0xFFFF || !Parse(true) || !Escape(kEscapeFilterRecord)) return false;
    bool ok;
    if (n <= 6) {
        ok = symbols.EncodeSymbol((flags & 0xF8u) | uint32_t(n - 1));
    } else if (n < 7 + 256) {
        ok = symbols.EncodeSymbol((flags & 0xF8u) | 6u) && symbols.EncodeSymbol(uint32_t(n - 7));
    } else {
        ok = symbols.EncodeSymbol((flags & 0xF8u) | 7u) && symbols.EncodeSymbol(uint32_t(n >> 8)) &&
             symbols.EncodeSymbol(uint32_t(n & 0xFF));
    }
    for (size_t i = 0; ok && i < n; i++) ok = symbols.EncodeSymbol(body[i]);
    return ok;
}

void PpmStreamEncoder::AddWindowBytes(const uint8_t* data, size_t size) {
    if (hashHead.empty()) hashHead.assign(size_t(1) << kHashBits, -1);
    size_t from = history.size();
    history.insert(history.end(), data, data + size);
    for (size_t at = from > 3 ? from - 3 : 0; at < history.size(); at++) Remember(at);
    parsed = history.size();
}

bool PpmStreamEncoder::EndEntry() {
    if (!Parse(true) || !Escape(kEscapeEndOfEntry)) return false;
    symbols.FinishBlock();
    return true;
}

bool PpmStreamEncoder::SwitchToLz() {
    if (!Parse(true) || !Escape(kEscapeNewHeader)) return false;
    symbols.FinishBlock();
    return true;
}

void PpmStreamEncoder::BeginEntry(bool continuesPrevious) {
    if (continuesPrevious) return;
    escape = 2;
    history.clear();
    historyBase = 0;
    parsed = 0;
    hashHead.clear();
}

bool PpmStreamEncoder::AddData(const uint8_t* data, size_t size) {
    history.insert(history.end(), data, data + size);
    return Parse(false);
}

uint32_t PpmStreamEncoder::RunLength(size_t at, size_t end) const {
    if (at == 0) return 0;
    uint8_t last = history[at - 1];
    uint32_t n = 0;
    while (at + n < end && n < kMaxRun && history[at + n] == last) n++;
    return n;
}

void PpmStreamEncoder::Remember(size_t at) {
    if (at + 4 <= history.size()) {
        hashHead[Hash4(&history[at])] = int64_t(historyBase + at);
    }
}

uint32_t PpmStreamEncoder::MatchAt(size_t at, size_t end, uint32_t* distance) {
    if (minMatch == 0 || at + 4 > end) return 0;
    int64_t candidate = hashHead[Hash4(&history[at])];
    if (candidate < int64_t(historyBase)) return 0;
    size_t from = size_t(uint64_t(candidate) - historyBase);
    uint64_t d = at - from;
    if (d < 2 || d > kMaxDistance) return 0;
    uint32_t n = 0;
    while (at + n < end && n < kMaxMatch && history[from + n] == history[at + n]) n++;
    *distance = uint32_t(d);
    return n;
}

// Codes the bytes that have enough lookahead behind them (all of them when final).
bool PpmStreamEncoder::Parse(bool final) {
    if (hashHead.empty()) hashHead.assign(size_t(1) << kHashBits, -1);
    size_t end = history.size();
    size_t limit = final ? end : (end > kLookahead ? end - kLookahead : 0);
    size_t at = parsed;
    while (at < limit) {
        uint32_t run = RunLength(at, end);
        uint32_t distance = 0;
        uint32_t match = MatchAt(at, end, &distance);
        uint32_t step = 1;
        bool ok;
        if (run >= kMinRun && run >= match) {
            step = run;
            ok = Run(run);
        } else if (minMatch != 0 && match >= minMatch) {
            step = match;
            ok = Match(distance, match);
        } else {
            ok = Literal(history[at]);
        }
        if (!ok) return false;
        for (uint32_t i = 0; i < step; i++) Remember(at + i);
        at += step;
    }
    parsed = at;
    if (parsed > kHistoryLimit) {
        size_t drop = parsed - kHistoryLimit / 2;
        history.erase(history.begin(), history.begin() + std::ptrdiff_t(drop));
        historyBase += drop;
        parsed -= drop;
    }
    return true;
}

}  // namespace zem::pack
