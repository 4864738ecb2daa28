// What the parsers hand to the block writer: one token per literal or copy, in the form the
// stream codes it (which of the five kinds of copy), and the copy state the decoder keeps
// (four recent distances, the last length), which a token must agree with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/lz_symbols.h"

namespace zem::pack {

enum class TokenKind : uint8_t {
    kLiteral,     // value = the byte
    kMatch,       // length and distance through slots; distance pushed onto the recent list
    kRep,         // recent distance repIndex; length 2..kMaxRepLength
    kRepeatLast,  // the last length at the last distance (recent distance 0)
    kShort,       // length 2 at distance 1..256
    kFilter,      // main symbol 257: a filter record, whose bytes follow as kFilterByte
    kFilterByte,  // value = a byte of a filter record, sent as 8 plain bits
};

struct LzToken {
    uint32_t value;  // distance, or the byte of a literal
    uint16_t length;
    TokenKind kind;
    uint8_t repIndex;

    static LzToken Literal(uint8_t byte) { return {byte, 1, TokenKind::kLiteral, 0}; }
    static LzToken Match(uint32_t length, uint32_t distance) {
        return {distance, uint16_t(length), TokenKind::kMatch, 0};
    }
    static LzToken Rep(uint32_t index, uint32_t length, uint32_t distance) {
        return {distance, uint16_t(length), TokenKind::kRep, uint8_t(index)};
    }
    static LzToken RepeatLast(uint32_t length, uint32_t distance) {
        return {distance, uint16_t(length), TokenKind::kRepeatLast, 0};
    }
    static LzToken Short(uint32_t distance) { return {distance, 2, TokenKind::kShort, 0}; }
    static LzToken Filter() { return {0, 0, TokenKind::kFilter, 0}; }
    static LzToken FilterByte(uint8_t byte) { return {byte, 0, TokenKind::kFilterByte, 0}; }
};

// The decoder's copy state. The last distance always equals oldDist[0] (every copy that sets
// one sets the other), so it is not kept twice. A fresh state has no usable distance.
struct LzState {
    uint32_t oldDist[4] = {0, 0, 0, 0};
    uint32_t lastLength = 0;

    void PushDistance(uint32_t distance) {
        oldDist[3] = oldDist[2];
        oldDist[2] = oldDist[1];
        oldDist[1] = oldDist[0];
        oldDist[0] = distance;
    }
    void UseRep(uint32_t index) {
        uint32_t distance = oldDist[index];
        for (uint32_t i = index; i > 0; i--) oldDist[i] = oldDist[i - 1];
        oldDist[0] = distance;
    }
    void Apply(const LzToken& token) {
        switch (token.kind) {
            case TokenKind::kMatch:
            case TokenKind::kShort:
                PushDistance(token.value);
                lastLength = token.length;
                break;
            case TokenKind::kRep:
                UseRep(token.repIndex);
                lastLength = token.length;
                break;
            case TokenKind::kLiteral:
            case TokenKind::kRepeatLast:
            case TokenKind::kFilter:
            case TokenKind::kFilterByte:
                break;
        }
    }
};

// Offsets of the four alphabets in the 404 table positions (also the order of the header).
constexpr uint32_t kDistOffset = kMainSymbols;
constexpr uint32_t kLowOffset = kDistOffset + kDistSymbols;
constexpr uint32_t kRepLenOffset = kLowOffset + kLowDistSymbols;

// Symbol frequencies over the 404 table positions.
struct SymbolCounts {
    uint32_t count[kTableSize];

    void Clear();
    void Add(const SymbolCounts& other);
    // Counts the symbols of the tokens; low-distance symbols are counted one per distance.
    void AddTokens(const LzToken* tokens, size_t size);
};

// Length-limited Huffman code lengths for the four alphabets from their counts.
void BuildTableLengths(const SymbolCounts& counts, uint8_t* lengths);

}  // namespace zem::pack
