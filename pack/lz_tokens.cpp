// Symbol counting of tokens, for block cutting and pricing.
#include "pack/lz_tokens.h"

#include <cstring>

#include "pack/huffman_builder.h"

namespace zem::pack {

void SymbolCounts::Clear() {
    std::memset(count, 0, sizeof(count));
}

void SymbolCounts::Add(const SymbolCounts& other) {
    for (uint32_t i = 0; i < kTableSize; i++) count[i] += other.count[i];
}

void SymbolCounts::AddTokens(const LzToken* tokens, size_t size) {
    for (size_t i = 0; i < size; i++) {
        const LzToken& t = tokens[i];
        switch (t.kind) {
            case TokenKind::kLiteral:
                count[t.value]++;
                break;
            case TokenKind::kMatch: {
                // The match token stores the distance itself; slots code distance - 1.
                uint32_t value = t.value - 1;
                // Far distances add a bonus byte to the length, so it is taken off before coding:
                // length 20 with no bonus gives value 17, top bit 4, two extra bits, slot 12.
                count[kFirstMatch + LengthCode(t.length - 3 - LengthBonus(t.value)).slot]++;
                count[kDistOffset + DistanceCode(value).slot]++;
                // Values from 32 on also send their low four bits as a low-distance symbol:
                // distance 100 (value 99) counts low symbol 3.
                if (value >= kFirstLowDistValue) count[kLowOffset + (value & 0xF)]++;
                break;
            }
            case TokenKind::kRep:
                count[kFirstRep + t.repIndex]++;
                // Recent-distance lengths are coded from 2, not 3, and carry no bonus.
                count[kRepLenOffset + LengthCode(t.length - 2).slot]++;
                break;
            case TokenKind::kRepeatLast:
                count[kRepeatLastSymbol]++;
                break;
            case TokenKind::kShort:
                count[kFirstShort + ShortDistanceCode(t.value - 1).slot]++;
                break;
            case TokenKind::kFilter:
                count[kFilterSymbol]++;
                break;
            case TokenKind::kFilterByte:
                // Filter bytes go out as plain bits, so they have no symbol to count.
                break;
        }
    }
}

// Each alphabet gets its own code, built from its slice of counts into the same offset of lengths.
void BuildTableLengths(const SymbolCounts& counts, uint8_t* lengths) {
    BuildCodeLengths(counts.count, kMainSymbols, kMaxCodeLength, lengths);
    BuildCodeLengths(counts.count + kDistOffset, kDistSymbols, kMaxCodeLength,
                     lengths + kDistOffset);
    BuildCodeLengths(counts.count + kLowOffset, kLowDistSymbols, kMaxCodeLength,
                     lengths + kLowOffset);
    BuildCodeLengths(counts.count + kRepLenOffset, kRepLenSymbols, kMaxCodeLength,
                     lengths + kRepLenOffset);
}

}  // namespace zem::pack
