// PPM block data: the escape codes and the parse. The model codes most bytes well by
// itself, repeats included: a match escape leaves the model without the copied bytes and
// the next symbol in a stale context, which costs more than the match saves (measured on
// text and on executables alike). Only long runs of one byte go through an escape.
#include "pack/ppm_stream_encoder.h"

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
// The parse keeps the bytes a run may start after and the lookahead a run needs; it drops
// what lies before once this much has gathered.
constexpr size_t kHistoryLimit = size_t(1) << 20;

}  // namespace

bool PpmStreamEncoder::StartBlock(bool newModel, const PpmOptions& options, bool announceEscape) {
    if (announceEscape) escape = options.escape;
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
    history.insert(history.end(), data, data + size);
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
    parsed = 0;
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

// Codes the bytes that have enough lookahead behind them (all of them when final).
bool PpmStreamEncoder::Parse(bool final) {
    size_t end = history.size();
    size_t limit = final ? end : (end > kMaxRun ? end - kMaxRun : 0);
    size_t at = parsed;
    while (at < limit) {
        uint32_t run = RunLength(at, end);
        if (run >= kMinRun) {
            if (!Run(run)) return false;
            at += run;
        } else {
            if (!Literal(history[at])) return false;
            at++;
        }
    }
    parsed = at;
    if (parsed > kHistoryLimit) {
        size_t drop = parsed - 1;
        history.erase(history.begin(), history.begin() + std::ptrdiff_t(drop));
        parsed -= drop;
    }
    return true;
}

}  // namespace zem::pack
