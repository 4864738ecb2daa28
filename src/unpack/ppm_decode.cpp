// Decoding with the PPM model: the block parameters, and one byte per call through the
// range decoder (a one-state or many-state context first, then escapes down the suffix
// chain with the symbols already seen masked). Every context link and state array the
// decoder follows is checked against the units area first.
#include <cstring>

#include "unpack/ppm_model.h"
#include "unpack/ppm_tables.h"

namespace zem {

using namespace ppm;

namespace {

constexpr uint32_t kFlagNewModel = 0x20;
constexpr uint32_t kFlagNewEscape = 0x40;
constexpr uint32_t kOrderMask = 0x1F;
constexpr uint32_t kBinaryShift = 14;
// An escape chain visits each order at most once.
constexpr int32_t kMaxEscapeSteps = int32_t(kMaxOrder) + 1;

}  // namespace

PpmStart PpmModel::DecodeInit(const PpmByteSource& input, int32_t& escape) {
    coder.input = input;
    uint32_t flags = coder.input.NextByte();
    bool newModel = (flags & kFlagNewModel) != 0;
    uint32_t megabytes = 0;
    if (newModel) {
        megabytes = coder.input.NextByte();
    } else if (!HasMemory()) {
        return PpmStart::kFailed;
    }
    if ((flags & kFlagNewEscape) != 0) escape = coder.input.NextByte();
    coder.Start();
    if (newModel) {
        int32_t order = int32_t(flags & kOrderMask) + 1;
        if (order > 16) order = 16 + (order - 16) * 3;
        if (order == 1) {
            FreeMemory();
            return PpmStart::kFailed;
        }
        if (!CreateModel(order, megabytes + 1)) return PpmStart::kOutOfMemory;
    }
    return minContext != nullptr ? PpmStart::kReady : PpmStart::kFailed;
}

bool PpmModel::ResetMinimal() {
    FreeMemory();
    return CreateModel(2, 1);
}

bool PpmModel::DecodeBinSymbol() {
    if (foundState == nullptr) return false;
    PpmState* s = minContext->OneState();
    // The one state is the likely symbol: its successor loads while the suffix does.
    Prefetch(s->Successor());
    hiBitsFlag = kHb2Flag[foundState->symbol];
    uint16_t* bs = BinaryProbability(minContext);
    if (bs == nullptr) return false;
    if (coder.GetCurrentShiftCount(kBinaryShift) < *bs) {
        coder.lowCount = 0;
        coder.highCount = *bs;
        UpdateBinarySuccess(s, *bs);
    } else {
        coder.lowCount = *bs;
        coder.highCount = kBinScale;
        UpdateBinaryEscape(s, *bs);
    }
    return true;
}

// minContext has numStats > 1 states at a checked link, none of them masked.
bool PpmModel::DecodeSymbol1() {
    PpmContext* context = minContext;
    PpmState* p = States(context->Stats());
    PpmState* const end = p + context->NumStats();
    coder.scale = context->SummFreq();
    uint32_t count = coder.GetCurrentCount();
    if (count >= coder.scale) return false;
    uint32_t hi = p->freq;
    if (count < hi) {
        coder.highCount = hi;
        prevSuccess = 2 * hi > coder.scale;
        runLength += prevSuccess;
        coder.lowCount = 0;
        UpdateFirst(context, p);
        return true;
    }
    if (foundState == nullptr) return false;
    prevSuccess = 0;
    while (++p != end) {
        hi += p->freq;
        if (hi > count) {
            coder.lowCount = hi - p->freq;
            coder.highCount = hi;
            UpdateFound(context, p);
            return true;
        }
    }
    hiBitsFlag = kHb2Flag[foundState->symbol];
    coder.lowCount = hi;
    coder.highCount = coder.scale;
    for (p = States(context->Stats()); p != end; p++) charMask[p->symbol] = escCount;
    numMasked = int32_t(context->NumStats());
    foundState = nullptr;
    return true;
}

// minContext has more states (at a checked link) than are masked.
bool PpmModel::DecodeSymbol2() {
    PpmContext* context = minContext;
    int32_t numStats = int32_t(context->NumStats());
    int32_t diff = numStats - numMasked;
    if (diff <= 0) return false;
    // The states load while the escape estimator reads the suffix.
    Prefetch(context->Stats());
    uint32_t escapeFreq = 0;
    See2Context* see = EscapeContext(context, diff, escapeFreq);
    if (see == nullptr) return false;

    PpmState* unmasked[256];
    int32_t found = 0;
    uint32_t hi = 0;
    PpmState* p = States(context->Stats());
    for (PpmState* end = p + numStats; p != end && found < diff; p++) {
        if (charMask[p->symbol] == escCount) continue;
        hi += p->freq;
        unmasked[found++] = p;
    }
    if (found < diff) return false;
    coder.scale = escapeFreq + hi;
    uint32_t count = coder.GetCurrentCount();
    if (count >= coder.scale) return false;
    if (count < hi) {
        PpmState** pick = unmasked;
        hi = (*pick)->freq;
        while (hi <= count) hi += (*++pick)->freq;
        coder.lowCount = hi - (*pick)->freq;
        coder.highCount = hi;
        see->Update();
        UpdateAfterEscape(context, *pick);
    } else {
        coder.lowCount = hi;
        coder.highCount = coder.scale;
        for (int32_t i = 0; i < found; i++) charMask[unmasked[i]->symbol] = escCount;
        see->summ = uint16_t(see->summ + coder.scale);
        numMasked = numStats;
    }
    return true;
}

int32_t PpmModel::DecodeChar() {
    if (heap == nullptr || !IsContextLink(Link(minContext))) return -1;
    uint32_t numStats = minContext->NumStats();
    if (numStats != 1) {
        if (numStats > 256 || !IsStatsLink(minContext->Stats(), numStats)) return -1;
        // An escape or the update after the symbol reads the suffix.
        Prefetch(minContext->Suffix());
        if (!DecodeSymbol1()) return -1;
    } else if (!DecodeBinSymbol()) {
        return -1;
    }
    if (foundState != nullptr) Prefetch(foundState->Successor());
    coder.Decode();
    int32_t steps = 0;
    while (foundState == nullptr) {
        coder.Normalize();
        do {
            if (++steps > kMaxEscapeSteps) return -1;
            orderFall++;
            uint32_t suffix = minContext->Suffix();
            if (!IsContextLink(suffix)) return -1;
            minContext = Ctx(suffix);
        } while (minContext->NumStats() == uint32_t(numMasked));
        numStats = minContext->NumStats();
        if (numStats == 1 || numStats > 256 || !IsStatsLink(minContext->Stats(), numStats)) {
            return -1;
        }
        if (!DecodeSymbol2()) return -1;
        if (foundState != nullptr) Prefetch(foundState->Successor());
        coder.Decode();
    }
    int32_t symbol = foundState->symbol;
    AfterSymbol();
    coder.Normalize();
    return symbol;
}

}  // namespace zem
