// The records the PPM model keeps inside its sub-allocated block, in their stored layout:
// 6-byte states and 12-byte contexts whose links are 32-bit offsets from the block start.
// Only byte loads and memcpy touch them, so unaligned states and overlaid fields are safe.
#pragma once

#include <cstdint>
#include <cstring>

namespace zem {

// symbol, freq, then the successor link (a context, or a raw position in the text area).
struct PpmState {
    uint8_t symbol;
    uint8_t freq;
    uint8_t successorBytes[4];

    uint32_t Successor() const {
        uint32_t v;
        std::memcpy(&v, successorBytes, 4);
        return v;
    }
    void SetSuccessor(uint32_t v) { std::memcpy(successorBytes, &v, 4); }
};
static_assert(sizeof(PpmState) == 6, "a state is six bytes in the model's block");

// Bytes 0-1 numStats; 2-3 summFreq and 4-7 the stats link, or, when numStats is 1, the
// single state in bytes 2-7; 8-11 the suffix link. The layout is read literally: the
// summFreq of a one-state context is the state's symbol and freq as stored.
struct PpmContext {
    uint8_t bytes[12];

    uint32_t NumStats() const { return Load16(0); }
    void SetNumStats(uint32_t v) { Store16(0, v); }
    uint32_t SummFreq() const { return Load16(2); }
    void SetSummFreq(uint32_t v) { Store16(2, v); }
    uint32_t Stats() const { return Load32(4); }
    void SetStats(uint32_t v) { Store32(4, v); }
    uint32_t Suffix() const { return Load32(8); }
    void SetSuffix(uint32_t v) { Store32(8, v); }
    PpmState* OneState() { return reinterpret_cast<PpmState*>(bytes + 2); }

private:
    uint32_t Load16(uint32_t at) const {
        uint16_t v;
        std::memcpy(&v, bytes + at, 2);
        return v;
    }
    void Store16(uint32_t at, uint32_t v) {
        uint16_t s = uint16_t(v);
        std::memcpy(bytes + at, &s, 2);
    }
    uint32_t Load32(uint32_t at) const {
        uint32_t v;
        std::memcpy(&v, bytes + at, 4);
        return v;
    }
    void Store32(uint32_t at, uint32_t v) { std::memcpy(bytes + at, &v, 4); }
};
static_assert(sizeof(PpmContext) == 12, "a context is one unit");

// Secondary escape estimation: an adaptive escape frequency, summ scaled by 2^shift.
struct See2Context {
    uint16_t summ;
    uint8_t shift;
    uint8_t count;

    void Init(uint32_t initValue) {
        shift = 3;
        summ = uint16_t(initValue << shift);
        count = 4;
    }
    uint32_t Mean() {
        uint32_t r = uint32_t(summ >> shift);
        summ = uint16_t(summ - r);
        return r + (r == 0);
    }
    void Update() {
        if (shift < 7 && --count == 0) {
            summ = uint16_t(summ * 2);
            count = uint8_t(3 << shift++);
        }
    }
};

}  // namespace zem
