// The PPM model's update rules: start and restart, the frequency updates after a symbol,
// rescaling, new states in the contexts between the longest and the current one, and the
// successor contexts built from the text area. Links read from the block are checked before
// they are followed; a damaged link restarts the model instead of leaving the block.
#include "unpack/ppm_model.h"

#include <cstring>
#include <utility>

#include "unpack/ppm_tables.h"

namespace zem {

using namespace ppm;

// Stops the block and clears every pointer into it, so DecodeChar's heap check and DecodeInit's
// minContext check both report that no model exists.
void PpmModel::FreeMemory() {
    memory.Stop();
    heap = nullptr;
    minContext = maxContext = nullptr;
    foundState = nullptr;
}

// A failed Start leaves the model emptied through FreeMemory; DecodeInit turns the false into
// kOutOfMemory.
bool PpmModel::CreateModel(int32_t order, uint32_t megabytes) {
    if (!memory.Start(megabytes)) {
        FreeMemory();
        return false;
    }
    heap = memory.Heap();
    StartModel(order);
    return true;
}

// escCount starts at 1, so a charMask entry of 0 never reads as masked. RestartModel leaves
// dummySee2 alone, so its shift is set here.
void PpmModel::StartModel(int32_t order) {
    escCount = 1;
    maxOrder = order;
    RestartModel();
    dummySee2.shift = kPeriodBits;
}

// Lays the block out again and builds a single order-0 root holding all 256 symbols at frequency
// 1, so any byte stays decodable. initRL is the negated order, capped at 12, minus 1: order 6
// gives -7, order 16 gives -13.
void PpmModel::RestartModel() {
    std::memset(charMask, 0, sizeof(charMask));
    memory.Init();
    initRL = -(maxOrder < 12 ? maxOrder : 12) - 1;
    // A freshly laid out block of 1 MiB or more has room for both.
    uint32_t root = memory.AllocContext();
    // Two 6-byte states fit in one 12-byte unit, so 256 states take 128 units.
    uint32_t stats = memory.AllocUnits(256 / 2);
    minContext = maxContext = Ctx(root);
    minContext->SetSuffix(0);
    // The root is order 0, so it sits maxOrder levels below the longest possible context.
    orderFall = maxOrder;
    minContext->SetNumStats(256);
    minContext->SetSummFreq(256 + 1);
    minContext->SetStats(stats);
    foundState = States(stats);
    runLength = initRL;
    prevSuccess = 0;
    for (uint32_t i = 0; i < 256; i++) {
        PpmState& s = foundState[i];
        s.symbol = uint8_t(i);
        s.freq = 1;
        s.SetSuccessor(0);
    }
    for (uint32_t i = 0; i < 128; i++) {
        for (uint32_t k = 0; k < 8; k++) {
            for (uint32_t m = 0; m < 64; m += 8) {
                // The same eight initial values repeat in each stride of eight columns. Row i
                // divides the initial escape by i + 2, so row 0 halves it and row 127 divides it
                // by 129.
                binSumm[i][k + m] = uint16_t(kBinScale - kInitBinEsc[k] / (i + 2));
            }
        }
    }
    for (uint32_t i = 0; i < 25; i++) {
        // Row i starts at 5i + 10 scaled by 2^3: row 0 holds summ 80, row 24 holds 1040.
        for (uint32_t k = 0; k < 16; k++) see2[i][k].Init(5 * i + 10);
    }
}

void PpmModel::ClearMask() {
    escCount = 1;
    std::memset(charMask, 0, sizeof(charMask));
}

// A one-state context returns its inline state without comparing the symbol. A many-state context
// is checked against the units area before its array is searched. Null means no match or a damaged
// link.
PpmState* PpmModel::FindState(PpmContext* context, uint32_t symbol) {
    uint32_t count = context->NumStats();
    if (count == 1) return context->OneState();
    uint32_t stats = context->Stats();
    if (count > 256 || !IsStatsLink(stats, count)) return nullptr;
    PpmState* p = States(stats);
    for (PpmState* end = p + count; p != end; p++) {
        if (p->symbol == symbol) return p;
    }
    return nullptr;
}

// At full order, a successor above textPtr is already a built context, so the model moves to it
// without updating. An escCount of 0, as UpdateModel's restart leaves it, is reset by ClearMask.
void PpmModel::AfterSymbol() {
    uint32_t successor = foundState->Successor();
    if (orderFall == 0 && successor > memory.textPtr) {
        minContext = maxContext = Ctx(successor);
        return;
    }
    UpdateModel();
    if (escCount == 0) ClearMask();
}

// Moves the found state to the front and adds 4 to it. Every frequency is then halved, rounding up
// when orderFall is nonzero (9 becomes 5, or 4 at full order). The array is re-sorted in
// descending order, zero frequencies are dropped, and summFreq becomes the new sum plus half the
// old escape share.
void PpmModel::Rescale(PpmContext* context) {
    uint32_t oldNumStats = context->NumStats();
    PpmState* stats = States(context->Stats());
    for (PpmState* p = foundState; p != stats; p--) std::swap(p[0], p[-1]);
    stats->freq = uint8_t(stats->freq + 4);
    // Masking with 0xFFFF keeps the sum within the 16-bit stored field.
    uint32_t summ = (context->SummFreq() + 4) & 0xFFFF;
    // Subtracting each state's old frequency from the total leaves esc as the escape share.
    int32_t esc = int32_t(summ) - stats->freq;
    uint32_t adder = orderFall != 0;
    stats->freq = uint8_t((stats->freq + adder) >> 1);
    summ = stats->freq;
    PpmState* p = stats;
    for (uint32_t i = oldNumStats - 1; i > 0; i--) {
        ++p;
        esc -= p->freq;
        p->freq = uint8_t((p->freq + adder) >> 1);
        summ += p->freq;
        if (p[0].freq > p[-1].freq) {
            // Stable insertion: past every earlier state of smaller frequency.
            PpmState moving = *p;
            PpmState* q = p;
            do {
                q[0] = q[-1];
            } while (--q != stats && moving.freq > q[-1].freq);
            *q = moving;
        }
    }
    // After the descending sort, states that fell to zero sit at the tail, ending at p.
    if (p->freq == 0) {
        uint32_t zeros = 0;
        do {
            zeros++;
        } while ((--p)->freq == 0);
        esc += int32_t(zeros);
        uint32_t numStats = oldNumStats - zeros;
        context->SetNumStats(numStats);
        // A lone survivor is halved until esc is at most 1. Frequency 40 with esc 5 goes 40→20
        // (esc 2), then 20→10 (esc 1).
        if (numStats == 1) {
            PpmState only = *stats;
            do {
                only.freq = uint8_t(only.freq - (only.freq >> 1));
                esc >>= 1;
            } while (esc > 1);
            // The array's units are freed and the state moves into the context's inline bytes 2-7.
            memory.FreeUnits(Link(stats), (oldNumStats + 1) >> 1);
            *context->OneState() = only;
            foundState = context->OneState();
            return;
        }
    }
    // Halves esc rounding up: 7 becomes 4.
    esc -= esc >> 1;
    context->SetSummFreq(summ + uint32_t(esc));
    // Units are (states + 1) / 2: 5 states take 3 units and 4 take 2. The array shrinks only when
    // that count changes.
    uint32_t oldUnits = (oldNumStats + 1) >> 1;
    uint32_t newUnits = (context->NumStats() + 1) >> 1;
    if (oldUnits != newUnits) {
        context->SetStats(memory.ShrinkUnits(Link(stats), oldUnits, newUnits));
    }
    foundState = States(context->Stats());
}

// Builds the chain of one-state contexts that the symbol just found leads to: one child
// for each context on the suffix path whose state still points at the same text position.
uint32_t PpmModel::CreateSuccessors(bool skip, PpmState* p1) {
    PpmContext* pc = minContext;
    // Any state whose successor equals this text position shares the found state's continuation
    // and gets a child.
    const uint32_t upBranch = foundState->Successor();
    // The symbol at upBranch is read after the walk down the suffixes.
    Prefetch(upBranch);
    PpmState* ps[kMaxOrder];
    uint32_t count = 0;
    bool walk = true;
    if (!skip) {
        ps[count++] = foundState;
        walk = pc->Suffix() != 0;
    }
    if (walk) {
        PpmState* p = p1;
        // A non-null p1 is the symbol's state already found in the suffix, so the walk steps there
        // without searching.
        if (p != nullptr) {
            if (!IsContextLink(pc->Suffix())) return 0;
            pc = Ctx(pc->Suffix());
        }
        for (;;) {
            if (p == nullptr) {
                if (!IsContextLink(pc->Suffix())) return 0;
                pc = Ctx(pc->Suffix());
                // The walk most often goes on to the next suffix.
                Prefetch(pc->Suffix());
                p = FindState(pc, foundState->symbol);
                if (p == nullptr) return 0;
            }
            uint32_t successor = p->Successor();
            // A different successor is an existing context; it becomes the parent of the new
            // chain.
            if (successor != upBranch) {
                if (successor > memory.heapEnd) return 0;
                pc = Ctx(successor);
                break;
            }
            if (count >= kMaxOrder) return 0;
            ps[count++] = p;
            p = nullptr;
            if (pc->Suffix() == 0) break;
        }
    }
    // Nothing to build: the context the walk ended on is the result.
    if (count == 0) return Link(pc);
    if (upBranch > memory.heapEnd) return 0;

    PpmState up;
    // The child's symbol is the next text byte, and its successor is the byte after it, so the
    // chain keeps following the text.
    up.symbol = heap[upBranch];
    up.SetSuccessor(upBranch + 1);
    if (pc->NumStats() != 1) {
        if (Link(pc) <= memory.textPtr) return 0;
        PpmState* s = FindState(pc, up.symbol);
        if (s == nullptr) return 0;
        // cf is the state's frequency above 1, and s0 is the context's remaining mass. With cf 4
        // and s0 20 the new frequency is 1; with cf 10 and s0 8 it is 1 + 43/16 = 3.
        uint32_t cf = s->freq - 1u;
        uint32_t s0 = pc->SummFreq() - pc->NumStats() - cf;
        uint32_t extra;
        if (2 * cf <= s0) {
            extra = 5 * cf > s0;
        } else {
            if (s0 == 0) return 0;
            extra = (2 * cf + 3 * s0 - 1) / (2 * s0);
        }
        up.freq = uint8_t(1 + extra);
    } else {
        up.freq = pc->OneState()->freq;
    }
    // The last state pushed, the shortest context, gets the first child. Each later child has the
    // previous one as its suffix, so the returned link is the longest context.
    do {
        uint32_t child = memory.AllocContext();
        if (child == 0) return 0;
        PpmContext* c = Ctx(child);
        c->SetNumStats(1);
        *c->OneState() = up;
        c->SetSuffix(Link(pc));
        ps[--count]->SetSuccessor(child);
        pc = c;
    } while (count != 0);
    return Link(pc);
}

// First raises the symbol's frequency in the suffix context when the found frequency is small. It
// then either builds successors at full order, or writes the symbol to the text area and adds it
// to the skipped contexts. Any failure restarts the model with escCount 0.
void PpmModel::UpdateModel() {
    PpmState fs = *foundState;
    PpmState* p = nullptr;
    uint32_t suffix = minContext->Suffix();
    if (fs.freq < kMaxFreq / 4 && suffix != 0) {
        if (!IsContextLink(suffix)) goto restart;
        PpmContext* pc = Ctx(suffix);
        if (pc->NumStats() != 1) {
            p = FindState(pc, fs.symbol);
            if (p == nullptr) goto restart;
            if (p != States(pc->Stats()) && p[0].freq >= p[-1].freq) {
                std::swap(p[0], p[-1]);
                p--;
            }
            if (p->freq < kMaxFreq - 9) {
                p->freq = uint8_t(p->freq + 2);
                pc->SetSummFreq(pc->SummFreq() + 2);
            }
        } else {
            p = pc->OneState();
            // A one-state frequency grows by 1 only while it is below 32.
            p->freq = uint8_t(p->freq + (p->freq < 32));
        }
    }
    {
        if (orderFall == 0) {
            uint32_t built = CreateSuccessors(true, p);
            foundState->SetSuccessor(built);
            if (built == 0) goto restart;
            minContext = maxContext = Ctx(built);
            return;
        }
        heap[memory.textPtr++] = fs.symbol;
        uint32_t successor = memory.textPtr;
        // The text area has reached the units region, so there is no room left and the model
        // restarts.
        if (memory.textPtr >= memory.fakeUnitsStart) goto restart;
        if (fs.Successor() != 0) {
            // A successor at or below textPtr is still a raw text position, so real contexts are
            // built for it first.
            if (fs.Successor() <= memory.textPtr) {
                fs.SetSuccessor(CreateSuccessors(false, p));
                if (fs.Successor() == 0) goto restart;
            }
            if (--orderFall == 0) {
                successor = fs.Successor();
                memory.textPtr -= maxContext != minContext;
            }
        } else {
            // The found state now points into the text, and fs points at minContext, so the model
            // stays in minContext.
            foundState->SetSuccessor(successor);
            fs.SetSuccessor(Link(minContext));
        }
        if (!AddSymbolToContexts(fs, successor)) goto restart;
        maxContext = minContext = Ctx(fs.Successor());
        return;
    }
restart:
    RestartModel();
    escCount = 0;
}

// Appends fs.symbol to every context from maxContext down to (not including) minContext,
// with a frequency guessed from how the symbol fares in minContext. False when memory ran
// out or a link is damaged.
bool PpmModel::AddSymbolToContexts(const PpmState& fs, uint32_t successor) {
    uint32_t ns = minContext->NumStats();
    uint32_t s0 = minContext->SummFreq() - ns - (fs.freq - 1u);
    uint32_t steps = 0;
    for (PpmContext* pc = maxContext; pc != minContext; steps++) {
        if (steps > kMaxOrder) return false;
        uint32_t ns1 = pc->NumStats();
        if (ns1 != 1) {
            if (ns1 >= 256 || !IsStatsLink(pc->Stats(), ns1)) return false;
            // An even state count fills its units exactly, so the array grows by one unit before
            // the append.
            if ((ns1 & 1) == 0) {
                uint32_t grown = memory.ExpandUnits(pc->Stats(), ns1 >> 1);
                pc->SetStats(grown);
                if (grown == 0) return false;
            }
            uint32_t summ = pc->SummFreq();
            pc->SetSummFreq(summ + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (summ <= 8 * ns1)));
        } else {
            // A one-state context becomes a one-unit array, and its state's frequency is doubled,
            // capped at kMaxFreq - 4.
            uint32_t q = memory.AllocUnits(1);
            if (q == 0) return false;
            PpmState* s = States(q);
            *s = *pc->OneState();
            pc->SetStats(q);
            if (s->freq < kMaxFreq / 4 - 1) {
                s->freq = uint8_t(s->freq * 2);
            } else {
                s->freq = kMaxFreq - 4;
            }
            pc->SetSummFreq(s->freq + uint32_t(initEsc) + (ns > 3));
        }
        uint32_t summ = pc->SummFreq();
        uint32_t cf = 2 * fs.freq * (summ + 6);
        uint32_t sf = s0 + summ;
        // With fs.freq 3, summ 10 and s0 20: cf 96 and sf 30 give cf 2 and summ 13.
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            pc->SetSummFreq(summ + 3);
        } else {
            cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
            pc->SetSummFreq(summ + cf);
        }
        // The new state goes at index ns1, after the existing states.
        PpmState* added = States(pc->Stats()) + ns1;
        added->SetSuccessor(successor);
        added->symbol = fs.symbol;
        added->freq = uint8_t(cf);
        pc->SetNumStats(ns1 + 1);
        uint32_t next = pc->Suffix();
        if (!IsContextLink(next)) return false;
        pc = Ctx(next);
    }
    return true;
}

}  // namespace zem
