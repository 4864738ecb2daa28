// Block headers, table coding and symbol output of the LZ stream.
#include "pack/lz_block_writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "pack/huffman_builder.h"

namespace zem::pack {

namespace {

// Never a real low value, which is always masked to four bits, so it can share a vector with them.
// AddLowSymbols skips it and WriteTokens sends nothing for it.
constexpr uint8_t kLowCovered = 0xFF;  // distance whose low bits a repeat symbol supplies
// This is the longest run one code-length item covers. Symbols 17 and 19 carry 7 extra bits
// holding run-11, so 11+127 = 138.
constexpr uint32_t kMaxRun = 138;

// One symbol of the code-length alphabet with the value of its extra field.
struct LevelItem {
    uint8_t symbol;
    uint8_t extra;
};

// One way to send a table: the code-length code, the items and their total bits. bits starts at
// the maximum so the first plan tried always replaces it.
struct TablePlan {
    bool delta = false;
    uint8_t levelLengths[kLevelSymbols] = {};
    std::vector<LevelItem> items;
    uint64_t bits = ~uint64_t(0);
};

// Symbols 0..15 are lengths or deltas with no extra field. 16 and 18 carry 3 bits (runs of 3..10),
// and 17 and 19 carry 7 (runs of 11..138).
uint32_t LevelExtraBits(uint32_t symbol) {
    return symbol < 16 ? 0 : (symbol == 16 || symbol == 18) ? 3 : 7;
}

// Counts zeros starting at from, stopping at size, at limit or at the first nonzero length.
uint32_t ZeroRun(const uint8_t* lengths, uint32_t from, uint32_t size, uint32_t limit) {
    uint32_t run = 0;
    while (from + run < size && run < limit && lengths[from + run] == 0) run++;
    return run;
}

// Bits of the 20 four-bit code-length lengths: 15 is sent as 15,0 and a run of 3 to 17
// zeros as 15,run-2.
uint32_t LevelLengthBits(const uint8_t* levelLengths) {
    // Must price exactly what WriteTablePlan writes, since plan.bits decides between keeping and
    // renewing tables. For example, a run of 5 zeros costs 8 bits instead of 20.
    uint32_t bits = 0;
    for (uint32_t i = 0; i < kLevelSymbols;) {
        uint32_t run = ZeroRun(levelLengths, i, kLevelSymbols, 17);
        if (run >= 3) {
            bits += 8;
            i += run;
            continue;
        }
        bits += levelLengths[i] == 15 ? 8 : 4;
        i++;
    }
    return bits;
}

// Cheapest split of the 404 lengths into code-length items under the given item costs:
// a delta against base, a run of the previous length, or a run of zeros.
void TokenizeTable(const uint8_t* lengths, const uint8_t* base, const uint32_t* cost,
                   std::vector<LevelItem>& items) {
    // best[i] is the least cost of lengths i..kTableSize-1. It is filled from the end, so
    // best[i+k] is known when position i is tried.
    uint32_t best[kTableSize + 1];
    uint16_t step[kTableSize + 1];
    best[kTableSize] = 0;
    uint32_t run = 0;  // equal lengths from i on
    for (uint32_t i = kTableSize; i-- > 0;) {
        // A single item sends the difference to base modulo 16. With an all-zero base it is the
        // length itself.
        best[i] = cost[(lengths[i] - base[i]) & 0xF] + best[i + 1];
        step[i] = 1;
        // run counts the equal lengths from i forward: one more than at i+1 when lengths[i+1]
        // matches, else 1.
        run = i + 1 < kTableSize && lengths[i + 1] == lengths[i] ? run + 1 : 1;
        uint32_t longest = std::min(run, kMaxRun);
        // A repeat copies the previous length, so it needs lengths[i-1] equal and is never used at
        // i = 0. Example: lengths 7,7,7,7 at i-1..i+2 give run 3 at i, so k = 3 is priced as
        // cost[16] + 3 + best[i+3].
        uint32_t repeat = i > 0 && lengths[i] == lengths[i - 1] ? longest : 0;
        uint32_t zeros = lengths[i] == 0 ? longest : 0;
        // Every run length from 3 up is tried. Strict < keeps the first candidate on ties: the
        // single item, then shorter runs.
        for (uint32_t k = 3; k <= repeat || k <= zeros; k++) {
            if (k <= repeat) {
                uint32_t c = (k <= 10 ? cost[16] + 3 : cost[17] + 7) + best[i + k];
                if (c < best[i]) best[i] = c, step[i] = uint16_t(k);
            }
            if (k <= zeros) {
                uint32_t c = (k <= 10 ? cost[18] + 3 : cost[19] + 7) + best[i + k];
                // The high bit marks a zero run; the low bits hold k, at most 138.
                if (c < best[i]) best[i] = c, step[i] = uint16_t(k | 0x8000);
            }
        }
    }
    items.clear();
    // Walking forward from 0 along step recovers the chosen items in stream order.
    for (uint32_t i = 0; i < kTableSize;) {
        uint32_t k = step[i] & 0x7FFF;
        if (k == 1) {
            items.push_back({uint8_t((lengths[i] - base[i]) & 0xF), 0});
        } else {
            bool zeros = (step[i] & 0x8000) != 0;
            // 16 and 18 take runs of 3..10 with extra k-3; 17 and 19 take 11..138 with extra k-11.
            uint32_t symbol = (zeros ? 18 : 16) + (k > 10 ? 1 : 0);
            items.push_back({uint8_t(symbol), uint8_t(k > 10 ? k - 11 : k - 3)});
        }
        i += k;
    }
}

// Tokenizes, builds the code-length code from the result, and repeats with the real costs.
void PlanTableFrom(const uint8_t* lengths, const uint8_t* base, bool delta, TablePlan& best) {
    uint32_t cost[kLevelSymbols];
    // With no code-length code built yet, the first round prices every item at 4 bits.
    for (uint32_t& c : cost) c = 4;
    TablePlan plan;
    plan.delta = delta;
    for (int round = 0; round < 3; round++) {
        TokenizeTable(lengths, base, cost, plan.items);
        uint32_t freqs[kLevelSymbols] = {};
        for (const LevelItem& item : plan.items) freqs[item.symbol]++;
        BuildCodeLengths(freqs, kLevelSymbols, kMaxCodeLength, plan.levelLengths);
        // The 2 bits are the block-type bit and the delta flag that WriteTablePlan writes first.
        plan.bits = 2 + LevelLengthBits(plan.levelLengths);
        for (const LevelItem& item : plan.items) {
            plan.bits += plan.levelLengths[item.symbol] + LevelExtraBits(item.symbol);
        }
        // best persists across calls, so PlanTable's delta attempt only replaces the absolute plan
        // when it is smaller.
        if (plan.bits < best.bits) best = plan;
        for (uint32_t s = 0; s < kLevelSymbols; s++) {
            // Symbols left without a code are priced at 8 bits, so the next round can still pick
            // them, at a penalty.
            cost[s] = plan.levelLengths[s] != 0 ? plan.levelLengths[s] : 8;
        }
    }
}

void PlanTable(const uint8_t* lengths, const uint8_t* base, TablePlan& plan) {
    static const uint8_t kZeros[kTableSize] = {};
    plan = TablePlan();
    PlanTableFrom(lengths, kZeros, false, plan);
    // Delta against an all-zero base would equal absolute coding, so it is only tried when base
    // holds a nonzero length; after ForgetTables it never does.
    if (std::memcmp(base, kZeros, kTableSize) != 0) PlanTableFrom(lengths, base, true, plan);
}

// The header after the alignment: block type LZ, the delta flag, the 20 code-length
// lengths, then the items.
void WriteTablePlan(const TablePlan& plan, BitWriter& out) {
    // Field order and widths must match what PlanTableFrom counted.
    out.PutBits(0, 1);
    out.PutBits(plan.delta ? 1 : 0, 1);
    for (uint32_t i = 0; i < kLevelSymbols;) {
        uint32_t run = ZeroRun(plan.levelLengths, i, kLevelSymbols, 17);
        if (run >= 3) {
            out.PutBits(15, 4);
            out.PutBits(run - 2, 4);
            i += run;
            continue;
        }
        out.PutBits(plan.levelLengths[i], 4);
        // A real length of 15 is followed by 0 so that it is not read as a zero-run escape, whose
        // second nibble is at least 1.
        if (plan.levelLengths[i] == 15) out.PutBits(0, 4);
        i++;
    }
    uint16_t levelCodes[kLevelSymbols];
    MakeCanonicalCodes(plan.levelLengths, kLevelSymbols, levelCodes);
    for (const LevelItem& item : plan.items) {
        out.PutBits(levelCodes[item.symbol], plan.levelLengths[item.symbol]);
        out.PutBits(item.extra, LevelExtraBits(item.symbol));
    }
}

// Bits of the symbols counted, or ~0 when one of them has no code.
uint64_t DataBits(const SymbolCounts& counts, const uint8_t* lengths) {
    uint64_t bits = 0;
    for (uint32_t i = 0; i < kTableSize; i++) {
        if (counts.count[i] == 0) continue;
        // The maximum makes WriteBlock's comparison choose new tables when the tables in force
        // lack a needed code.
        if (lengths[i] == 0) return ~uint64_t(0);
        bits += uint64_t(counts.count[i]) * lengths[i];
    }
    return bits;
}

// The low four bits of the distances that send them through the low-distance alphabet.
void CollectLowValues(const LzToken* tokens, size_t size, std::vector<uint8_t>& lowValues) {
    // Sized for the worst case and shrunk to the count found.
    lowValues.resize(size);
    size_t n = 0;
    for (size_t i = 0; i < size; i++) {
        const LzToken& t = tokens[i];
        // Must select exactly the matches that WriteTokens sends through the low-distance
        // alphabet, since it takes one planned entry per such match, in order.
        if (t.kind == TokenKind::kMatch && t.value - 1 >= kFirstLowDistValue) {
            lowValues[n++] = uint8_t((t.value - 1) & 0xF);
        }
    }
    lowValues.resize(n);
}

void AddLowSymbols(const std::vector<uint8_t>& symbols, SymbolCounts& counts) {
    for (uint8_t s : symbols) {
        // kLowRepeat is counted like any low symbol; covered entries cost nothing.
        if (s != kLowCovered) counts.count[kLowOffset + s]++;
    }
}

// Counts everything but the low-distance symbols, which depend on the repeat planning.
void CountWithoutLow(const LzToken* tokens, size_t size, SymbolCounts& counts,
                     std::vector<uint8_t>* lowValues) {
    for (size_t i = 0; i < size; i++) {
        const LzToken& t = tokens[i];
        switch (t.kind) {
            case TokenKind::kLiteral:
                counts.count[t.value]++;
                break;
            case TokenKind::kMatch: {
                // The length slot is taken after subtracting 3 and the distance's LengthBonus.
                // Beyond the direct distance slots, the low four bits of the extra go to lowValues
                // instead of being counted.
                SlotCode len = LengthCode(t.length - 3 - LengthBonus(t.value));
                SlotCode dist = DistanceCode(t.value - 1);
                counts.count[kFirstMatch + len.slot]++;
                counts.count[kDistOffset + dist.slot]++;
                if (dist.slot > kLastDirectDistSlot && lowValues != nullptr) {
                    lowValues->push_back(uint8_t(dist.extra & 0xF));
                }
                break;
            }
            case TokenKind::kRep:
                counts.count[kFirstRep + t.repIndex]++;
                counts.count[kRepLenOffset + LengthCode(t.length - 2).slot]++;
                break;
            case TokenKind::kRepeatLast:
                counts.count[kRepeatLastSymbol]++;
                break;
            case TokenKind::kShort:
                counts.count[kFirstShort + ShortDistanceCode(t.value - 1).slot]++;
                break;
            case TokenKind::kFilter:
                counts.count[kFilterSymbol]++;
                break;
            case TokenKind::kFilterByte:
                // A filter byte is sent as 8 raw bits with no symbol.
                break;
        }
    }
}

}  // namespace

// Prices a header without writing it, using the same planning WriteBlock uses.
uint64_t TableHeaderBits(const uint8_t* newLengths, const uint8_t* base) {
    TablePlan plan;
    PlanTable(newLengths, base, plan);
    return plan.bits;
}

void LzBlockWriter::ForgetTables() {
    tablesInForce = false;
    std::memset(lengths, 0, sizeof(lengths));
    // Zeroed codes leave every symbol at length 0, so nothing can be sent until a header sets
    // tables.
    std::memset(&codes, 0, sizeof(codes));
    prevLowDist = 0;
}

// Codes are not saved, because Restore rebuilds them from lengths with SetTables.
void LzBlockWriter::Save(Saved* saved) const {
    saved->tablesInForce = tablesInForce;
    std::memcpy(saved->lengths, lengths, kTableSize);
    saved->prevLowDist = prevLowDist;
}

void LzBlockWriter::Restore(const Saved& saved) {
    SetTables(saved.lengths);
    tablesInForce = saved.tablesInForce;
    prevLowDist = saved.prevLowDist;
}

// A repeat symbol stands for the next 16 low values when all of them equal the last value
// sent. Runs stay inside the block, so no repeat is pending when the block ends.
void LzBlockWriter::PlanLowSymbols(uint32_t startLowDist, std::vector<uint8_t>& symbols) const {
    // One symbol (or covered mark) per value: sized once, filled by index.
    size_t n = lowValues.size();
    // Example with last = 5 and seventeen values of 5: the first 16 become kLowRepeat plus 15
    // covered marks, and the 17th is sent as 5. A value equal to last in a run shorter than 16 is
    // still sent as itself.
    symbols.resize(n);
    uint32_t last = startLowDist;
    for (size_t i = 0; i < n;) {
        size_t same = 0;
        while (same < 16 && i + same < n && lowValues[i + same] == last) same++;
        // Greedy: a repeat is taken whenever 16 values equal last, without weighing it against
        // literal symbols.
        if (same == 16) {
            symbols[i] = uint8_t(kLowRepeat);
            std::memset(&symbols[i + 1], kLowCovered, 15);
            i += 16;
            continue;
        }
        // last follows literal values only, as WriteTokens does for prevLowDist.
        last = lowValues[i];
        symbols[i] = uint8_t(last);
        i++;
    }
}

void LzBlockWriter::WriteBlock(const LzToken* tokens, size_t size, const SymbolCounts* counted) {
    SymbolCounts counts;
    lowValues.clear();
    if (counted != nullptr) {
        counts = *counted;
        // The given counts are reused, but their low-distance part is cleared and recounted from
        // the repeat plan.
        std::memset(counts.count + kLowOffset, 0, kLowDistSymbols * sizeof(counts.count[0]));
        CollectLowValues(tokens, size, lowValues);
    } else {
        counts.Clear();
        CountWithoutLow(tokens, size, counts, &lowValues);
    }
    counts.count[kEndOfBlock]++;  // the block ends with it, whatever follows

    SymbolCounts newCounts = counts;
    // A header resets the decoder's last low value, so the plan for new tables starts from 0.
    PlanLowSymbols(0, lowNew);
    AddLowSymbols(lowNew, newCounts);
    uint8_t newLengths[kTableSize];
    BuildTableLengths(newCounts, newLengths);
    TablePlan plan;
    // The tables in force are the delta base.
    PlanTable(newLengths, lengths, plan);

    uint64_t renewBits = plan.bits + DataBits(newCounts, newLengths);
    // Leaving tables in force costs their end-of-block code plus the 1-bit flag, then padding to a
    // byte. Example: BitCount 13 and lead 6 give (13+6)&7 = 3, so 5 padding bits.
    uint64_t lead = tablesInForce ? lengths[kEndOfBlock] + 1 : 0;
    renewBits += lead + ((8 - ((out.BitCount() + lead) & 7)) & 7);
    if (tablesInForce) {
        SymbolCounts keepCounts = counts;
        // Keeping the tables continues the decoder's low-value state, so this plan starts from
        // prevLowDist.
        PlanLowSymbols(prevLowDist, lowKeep);
        AddLowSymbols(lowKeep, keepCounts);
        // Ties keep the tables and save the header. Both totals include the end-of-block symbol
        // counted above.
        if (DataBits(keepCounts, lengths) <= renewBits) {
            WriteTokens(tokens, size, lowKeep);
            return;
        }
        PutSymbol(kEndOfBlock);
        out.PutBits(1, 1);  // new tables follow
    }
    out.AlignToByte();
    WriteTablePlan(plan, out);
    SetTables(newLengths);
    // Matches lowNew, which was planned from 0.
    prevLowDist = 0;
    tablesInForce = true;
    WriteTokens(tokens, size, lowNew);
}

void LzBlockWriter::SetTables(const uint8_t* newLengths) {
    std::memcpy(lengths, newLengths, kTableSize);
    std::memcpy(codes.length, newLengths, kTableSize);
    // Each of the four alphabets gets its own canonical numbering, starting at its offset in the
    // lengths.
    MakeCanonicalCodes(newLengths, kMainSymbols, codes.code);
    MakeCanonicalCodes(newLengths + kDistOffset, kDistSymbols, codes.code + kDistOffset);
    MakeCanonicalCodes(newLengths + kLowOffset, kLowDistSymbols, codes.code + kLowOffset);
    MakeCanonicalCodes(newLengths + kRepLenOffset, kRepLenSymbols, codes.code + kRepLenOffset);
}

void LzBlockWriter::WriteTokens(const LzToken* tokens, size_t size,
                                const std::vector<uint8_t>& lowSymbols) {
    // Index into lowSymbols: one entry per match beyond the direct distance slots, in token order.
    size_t low = 0;
    for (size_t i = 0; i < size; i++) {
        const LzToken& t = tokens[i];
        switch (t.kind) {
            case TokenKind::kLiteral:
                PutSymbol(t.value);
                break;
            case TokenKind::kMatch: {
                assert(t.length >= MinMatchLength(t.value) && t.length <= MaxMatchLength(t.value));
                assert(t.value >= 1 && t.value <= kMaxDistance);
                SlotCode len = LengthCode(t.length - 3 - LengthBonus(t.value));
                PutSymbol(kFirstMatch + len.slot);
                out.PutBits(len.extra, len.bits);
                SlotCode dist = DistanceCode(t.value - 1);
                PutSymbol(kDistOffset + dist.slot);
                if (dist.slot <= kLastDirectDistSlot) {
                    out.PutBits(dist.extra, dist.bits);
                    break;
                }
                // Above the direct slots the extra is split: the high bits go raw, the low four go
                // through the low-distance alphabet.
                if (dist.bits > 4) out.PutBits(dist.extra >> 4, dist.bits - 4);
                uint8_t symbol = lowSymbols[low++];
                // A preceding repeat already supplies these four bits, so nothing is written.
                if (symbol == kLowCovered) {
                    assert((dist.extra & 0xF) == prevLowDist);
                    break;
                }
                PutSymbol(kLowOffset + symbol);
                // A repeat resends the previous value, so prevLowDist stays unchanged.
                if (symbol != kLowRepeat) prevLowDist = symbol;
                assert((dist.extra & 0xF) == prevLowDist);
                break;
            }
            case TokenKind::kRep: {
                assert(t.length >= 2 && t.length <= kMaxRepLength && t.repIndex < 4);
                PutSymbol(kFirstRep + t.repIndex);
                SlotCode len = LengthCode(t.length - 2);
                PutSymbol(kRepLenOffset + len.slot);
                out.PutBits(len.extra, len.bits);
                break;
            }
            case TokenKind::kRepeatLast:
                PutSymbol(kRepeatLastSymbol);
                break;
            case TokenKind::kShort: {
                assert(t.value >= 1 && t.value <= kMaxShortDistance);
                SlotCode dist = ShortDistanceCode(t.value - 1);
                PutSymbol(kFirstShort + dist.slot);
                out.PutBits(dist.extra, dist.bits);
                break;
            }
            case TokenKind::kFilter:
                PutSymbol(kFilterSymbol);
                break;
            case TokenKind::kFilterByte:
                out.PutBits(t.value, 8);
                break;
        }
    }
}

void LzBlockWriter::EndEntry(bool renewTables) {
    // With no tables in force there is no end-of-block code yet, so an empty block writes a header
    // first.
    if (!tablesInForce) WriteBlock(nullptr, 0);
    PutSymbol(kEndOfBlock);
    out.PutBits(renewTables ? 1 : 0, 2);  // entry ends; bit 14: the next one reads tables
    out.AlignToByte();
    // Without renewTables the tables stay in force for a following solid entry.
    tablesInForce = !renewTables;
}

void LzBlockWriter::EndStretch() {
    if (tablesInForce) {
        PutSymbol(kEndOfBlock);
        out.PutBits(1, 1);  // a new header follows in this entry
    }
    out.AlignToByte();
    // lengths are kept, so they remain the delta base for the next header in this entry.
    tablesInForce = false;
}

}  // namespace zem::pack
