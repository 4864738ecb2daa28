// The PPM model of PPM blocks: an order-2..64 context model with secondary escape
// estimation over the sub-allocated block, its update rules (shared by every direction of
// coding) and the decoding of one byte per call with the range decoder.
#pragma once

#include <cstdint>
#include <utility>

#include "unpack/ppm_context.h"
#include "unpack/ppm_sub_allocator.h"
#include "unpack/ppm_tables.h"
#include "unpack/range_decoder.h"

namespace zem {

enum class PpmStart : int32_t {
    kReady,        // the model is ready to decode the block
    kFailed,       // the block cannot be decoded (order 1, or no model to continue)
    kOutOfMemory,  // the block's memory size cannot be allocated
};

// Fields (links are offsets into memory; minContext, maxContext and foundState are pointers
// into it, valid while memory holds a block):
//   see2, dummySee2   escape estimation by context class; dummySee2 (shift 7, never
//                     adapting) serves contexts of all 256 symbols.
//   minContext        the context the next symbol is decoded in.
//   maxContext        the longest context of the last update.
//   foundState        the state of the last decoded symbol; null while escaping.
//   numMasked         symbols of the current escape chain already excluded.
//   initEsc           escape estimate from the last escape out of a one-state context.
//   orderFall         how many orders the current context lies below the longest one.
//   maxOrder          2..64.
//   runLength, initRL run of successful predictions (negative while short); its reset value.
//   charMask          symbols excluded in the current escape chain hold escCount.
//   escCount          mask generation: a new value unmasks everything at once.
//   prevSuccess       the last one-state or first-symbol prediction succeeded.
//   hiBitsFlag        hb2Flag of the symbol before the current escape chain.
//   binSumm           probability (out of 2^14) of the one symbol of one-state contexts.
//   heap              memory.Heap(), cached.
class PpmModel {
public:
    PpmModel() = default;
    PpmModel(const PpmModel&) = delete;
    PpmModel& operator=(const PpmModel&) = delete;

    // Reads a block's parameters from input; may replace escape.
    [[nodiscard]] PpmStart DecodeInit(const PpmByteSource& input, int32_t& escape);
    // 0..255, or -1 when the data or the model is damaged.
    [[nodiscard]] int32_t DecodeChar();
    // A fresh order-2 model in 1 MiB after a decoding error; false when even that cannot
    // be allocated.
    [[nodiscard]] bool ResetMinimal();
    bool HasMemory() const { return memory.GetAllocatedMemory() != 0; }
    void FreeMemory();

    // A new model of this order in a block of this many megabytes (the block is kept when
    // it has that size already); false when the block cannot be allocated.
    [[nodiscard]] bool CreateModel(int32_t order, uint32_t megabytes);

    // The update rules.
    void StartModel(int32_t order);
    void RestartModel();
    void UpdateModel();
    [[nodiscard]] bool AddSymbolToContexts(const PpmState& fs, uint32_t successor);
    uint32_t CreateSuccessors(bool skip, PpmState* p1);
    void Rescale(PpmContext* context);
    // A symbol found in context: as its first state, at a later state without escapes
    // before it, or after escapes (p among the states left unmasked).
    void UpdateFirst(PpmContext* context, PpmState* p);
    void UpdateFound(PpmContext* context, PpmState* p);
    void UpdateAfterEscape(PpmContext* context, PpmState* p);
    // One-state contexts: the probability that the state is the symbol (null when the
    // context's links or counts are damaged), and its adaptation by the outcome.
    uint16_t* BinaryProbability(PpmContext* context);
    void UpdateBinarySuccess(PpmState* s, uint16_t& bs);
    void UpdateBinaryEscape(PpmState* s, uint16_t& bs);
    // The escape estimator for diff unmasked symbols of context (null when its suffix link
    // is damaged); scale receives the escape frequency.
    See2Context* EscapeContext(PpmContext* context, int32_t diff, uint32_t& scale);
    // After a symbol: follow a built successor or update the model.
    void AfterSymbol();
    void ClearMask();
    // The state of symbol in context, null when a damaged context lacks it.
    PpmState* FindState(PpmContext* context, uint32_t symbol);

    // Decoding in the current context.
    [[nodiscard]] bool DecodeBinSymbol();
    [[nodiscard]] bool DecodeSymbol1();
    [[nodiscard]] bool DecodeSymbol2();

    PpmContext* Ctx(uint32_t link) const { return reinterpret_cast<PpmContext*>(heap + link); }
    PpmState* States(uint32_t link) const { return reinterpret_cast<PpmState*>(heap + link); }
    uint32_t Link(const void* p) const { return uint32_t(static_cast<const uint8_t*>(p) - heap); }
    // Starts loading the unit at link into the cache ahead of its use: the model's block
    // is far larger than the caches, and most of its reads miss them.
    void Prefetch(uint32_t link) const {
        if (link <= memory.heapEnd) __builtin_prefetch(heap + link);
    }
    // A link that may be followed to a context: inside the units area.
    bool IsContextLink(uint32_t link) const {
        return link > memory.textPtr && link <= memory.heapEnd;
    }
    // A state array of count states inside the units area.
    bool IsStatsLink(uint32_t link, uint32_t count) const {
        return link > memory.textPtr && link <= memory.heapEnd &&
               count * sizeof(PpmState) <= memory.heapEnd + kPpmUnitSize - link;
    }

    See2Context see2[25][16] = {};
    See2Context dummySee2 = {};
    PpmContext* minContext = nullptr;
    PpmContext* maxContext = nullptr;
    PpmState* foundState = nullptr;
    int32_t numMasked = 0;
    int32_t initEsc = 0;
    int32_t orderFall = 0;
    int32_t maxOrder = 0;
    int32_t runLength = 0;
    int32_t initRL = 0;
    uint8_t charMask[256] = {};
    uint8_t escCount = 0;
    uint8_t prevSuccess = 0;
    uint8_t hiBitsFlag = 0;
    uint16_t binSumm[128][64] = {};
    RangeDecoder coder;
    SubAllocator memory;
    uint8_t* heap = nullptr;
};

// The updates run for every symbol in both directions; defined here to be inlined there.

inline void PpmModel::UpdateFirst(PpmContext* context, PpmState* p) {
    foundState = p;
    p->freq = uint8_t(p->freq + 4);
    context->SetSummFreq(context->SummFreq() + 4);
    if (p->freq > ppm::kMaxFreq) Rescale(context);
}

inline void PpmModel::UpdateFound(PpmContext* context, PpmState* p) {
    foundState = p;
    p->freq = uint8_t(p->freq + 4);
    context->SetSummFreq(context->SummFreq() + 4);
    if (p[0].freq > p[-1].freq) {
        std::swap(p[0], p[-1]);
        foundState = --p;
        if (p->freq > ppm::kMaxFreq) Rescale(context);
    }
}

inline void PpmModel::UpdateAfterEscape(PpmContext* context, PpmState* p) {
    foundState = p;
    p->freq = uint8_t(p->freq + 4);
    context->SetSummFreq(context->SummFreq() + 4);
    if (p->freq > ppm::kMaxFreq) Rescale(context);
    escCount++;
    runLength = initRL;
}

inline uint16_t* PpmModel::BinaryProbability(PpmContext* context) {
    PpmState* s = context->OneState();
    uint32_t suffix = context->Suffix();
    if (s->freq == 0 || s->freq > 128 || !IsContextLink(suffix)) return nullptr;
    uint32_t suffixStats = Ctx(suffix)->NumStats();
    if (suffixStats == 0 || suffixStats > 256) return nullptr;
    uint32_t column = prevSuccess + ppm::kNs2BinIndex[suffixStats - 1] + hiBitsFlag +
                      2 * ppm::kHb2Flag[s->symbol] + ((uint32_t(runLength) >> 26) & 0x20);
    return &binSumm[s->freq - 1][column];
}

inline void PpmModel::UpdateBinarySuccess(PpmState* s, uint16_t& bs) {
    foundState = s;
    s->freq = uint8_t(s->freq + (s->freq < 128));
    bs = uint16_t(bs + ppm::kInterval - ppm::BinaryMean(bs));
    prevSuccess = 1;
    runLength++;
}

inline void PpmModel::UpdateBinaryEscape(PpmState* s, uint16_t& bs) {
    bs = uint16_t(bs - ppm::BinaryMean(bs));
    initEsc = ppm::kExpEscape[(bs >> 10) & 15];
    numMasked = 1;
    charMask[s->symbol] = escCount;
    prevSuccess = 0;
    foundState = nullptr;
}

inline See2Context* PpmModel::EscapeContext(PpmContext* context, int32_t diff, uint32_t& scale) {
    int32_t numStats = int32_t(context->NumStats());
    if (numStats == 256) {
        scale = 1;
        return &dummySee2;
    }
    uint32_t suffix = context->Suffix();
    if (!IsContextLink(suffix)) return nullptr;
    int32_t suffixStats = int32_t(Ctx(suffix)->NumStats());
    uint32_t column = uint32_t(diff < suffixStats - numStats) +
                      2 * uint32_t(int32_t(context->SummFreq()) < 11 * numStats) +
                      4 * uint32_t(numMasked > diff) + hiBitsFlag;
    See2Context* see = &see2[ppm::kNs2Index[diff - 1]][column];
    scale = see->Mean();
    return see;
}

}  // namespace zem
