// PPM symbols in the encoding direction. Each step picks the coded sub-range the decoder
// will find for the symbol and then calls the very update the decoder calls at that point.
#include "pack/ppm_symbol_encoder.h"

#include "unpack/ppm_tables.h"

namespace zem::pack {

namespace {

// The first header byte holds kFlagPpm, the new-escape and new-model flags, and the order code in
// the five bits below kFlagNewModel. That code is written only for a new model.
constexpr uint8_t kFlagPpm = 0x80;
constexpr uint8_t kFlagNewEscape = 0x40;
constexpr uint8_t kFlagNewModel = 0x20;
constexpr uint32_t kBinaryShift = 14;

// Orders 2..16 become 1..15. Above 16, each step of 3 adds one: 19 gives 16 and 64 gives 16 + 16 -
// 1 = 31, which still fits under kFlagNewModel.
uint8_t OrderCode(int32_t order) {
    return uint8_t(order <= 16 ? order - 1 : 16 + (order - 16) / 3 - 1);
}

}  // namespace

bool IsPpmOrder(int32_t order) {
    if (order >= 2 && order <= 16) return true;
    return order > 16 && order <= 64 && (order - 16) % 3 == 0;
}

bool PpmSymbolEncoder::StartBlock(bool newModel, int32_t order, uint32_t megabytes,
                                  int32_t newEscape) {
    // Validation comes before any byte is appended. A continued model must already hold memory, or
    // there is nothing to continue.
    if (newModel && (!IsPpmOrder(order) || megabytes < 1 || megabytes > 256)) return false;
    if (!newModel && !model.HasMemory()) return false;
    uint8_t flags = kFlagPpm;
    if (newModel) flags |= uint8_t(kFlagNewModel | OrderCode(order));
    if (newEscape >= 0) flags |= kFlagNewEscape;
    out->push_back(flags);
    // Megabytes are stored minus one so the full range 1..256 fits a byte: 1 is written as 0 and
    // 256 as 255.
    if (newModel) out->push_back(uint8_t(megabytes - 1));
    if (newEscape >= 0) out->push_back(uint8_t(newEscape));
    // The coder starts after the header bytes, so its output follows them in the same vector.
    coder.Start(out);
    return !newModel || model.CreateModel(order, megabytes);
}

bool PpmSymbolEncoder::EncodeSymbol(uint32_t symbol) {
    // A context with several symbols is coded by cumulative frequency, and a context with one
    // symbol by its binary probability. Either path leaves foundState null on an escape.
    if (model.minContext->NumStats() != 1) {
        EncodeInFirstContext(symbol);
    } else {
        EncodeBinary(symbol);
    }
    // On an escape, the loop walks suffixes and skips each context whose symbols are all masked
    // already. It fails at the root, which has no suffix. Normalize runs before each try, in the
    // decoder's order.
    while (model.foundState == nullptr) {
        coder.Normalize();
        do {
            uint32_t suffix = model.minContext->Suffix();
            if (suffix == 0) return false;
            model.orderFall++;
            model.minContext = model.Ctx(suffix);
        } while (model.minContext->NumStats() == uint32_t(model.numMasked));
        if (!EncodeAfterEscape(symbol)) return false;
    }
    model.AfterSymbol();
    coder.Normalize();
    return true;
}

void PpmSymbolEncoder::EncodeInFirstContext(uint32_t symbol) {
    PpmContext* context = model.minContext;
    PpmState* p = model.States(context->Stats());
    PpmState* const end = p + context->NumStats();
    uint32_t scale = context->SummFreq();
    uint32_t hi = p->freq;
    if (p->symbol == symbol) {
        // The first symbol counts as a success when it holds over half the total. For example,
        // freq 60 of SummFreq 100 sets prevSuccess and extends runLength.
        model.prevSuccess = 2 * hi > scale;
        model.runLength += model.prevSuccess;
        coder.Encode(0, hi, scale);
        model.UpdateFirst(context, p);
        return;
    }
    model.prevSuccess = 0;
    while (++p != end) {
        hi += p->freq;
        if (p->symbol == symbol) {
            coder.Encode(hi - p->freq, hi, scale);
            model.UpdateFound(context, p);
            return;
        }
    }
    // hiBitsFlag is read from the previous foundState here, before foundState is cleared below.
    model.hiBitsFlag = ppm::kHb2Flag[model.foundState->symbol];
    // After the loop, hi is the sum of all frequencies, so the escape takes [hi, SummFreq). Every
    // symbol is then masked with escCount so that suffix contexts skip it.
    coder.Encode(hi, scale, scale);
    for (p = model.States(context->Stats()); p != end; p++) {
        model.charMask[p->symbol] = model.escCount;
    }
    model.numMasked = int32_t(context->NumStats());
    model.foundState = nullptr;
}

void PpmSymbolEncoder::EncodeBinary(uint32_t symbol) {
    PpmState* s = model.minContext->OneState();
    model.hiBitsFlag = ppm::kHb2Flag[model.foundState->symbol];
    // The symbol takes [0, *bs) and the escape takes [*bs, kBinScale). Both are over a range
    // shifted by kBinaryShift.
    uint16_t* bs = model.BinaryProbability(model.minContext);
    if (s->symbol == symbol) {
        coder.EncodeShift(0, *bs, kBinaryShift);
        model.UpdateBinarySuccess(s, *bs);
    } else {
        coder.EncodeShift(*bs, ppm::kBinScale, kBinaryShift);
        model.UpdateBinaryEscape(s, *bs);
    }
}

// Only unmasked states count, and the scan stops once diff of them are seen. For example, with
// unmasked frequencies 3 and 5, escapeFreq 2 and the second symbol wanted, the code is [3, 8) of
// 10.
bool PpmSymbolEncoder::EncodeAfterEscape(uint32_t symbol) {
    PpmContext* context = model.minContext;
    int32_t numStats = int32_t(context->NumStats());
    int32_t diff = numStats - model.numMasked;
    uint32_t escapeFreq = 0;
    See2Context* see = model.EscapeContext(context, diff, escapeFreq);
    if (see == nullptr) return false;

    // One slot per byte value, so no context can overflow it.
    PpmState* unmasked[256];
    int32_t found = 0;
    uint32_t hi = 0;
    uint32_t low = 0;
    PpmState* hit = nullptr;
    PpmState* p = model.States(context->Stats());
    for (PpmState* end = p + numStats; p != end && found < diff; p++) {
        if (model.charMask[p->symbol] == model.escCount) continue;
        if (p->symbol == symbol) {
            hit = p;
            low = hi;
        }
        hi += p->freq;
        unmasked[found++] = p;
    }
    uint32_t scale = escapeFreq + hi;
    if (hit != nullptr) {
        coder.Encode(low, low + hit->freq, scale);
        see->Update();
        model.UpdateAfterEscape(context, hit);
        return true;
    }
    // On a miss, the escape [hi, scale) is coded and the unmasked states are masked too. Then
    // numMasked covers the whole context for the next suffix.
    coder.Encode(hi, scale, scale);
    for (int32_t i = 0; i < found; i++) model.charMask[unmasked[i]->symbol] = model.escCount;
    see->summ = uint16_t(see->summ + scale);
    model.numMasked = numStats;
    return true;
}

}  // namespace zem::pack
