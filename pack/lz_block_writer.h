// Turns parsed tokens into the LZ stream: block headers that carry the four Huffman tables
// (absolute or as deltas against the tables before, whichever is shorter), the symbols and
// extra bits of each token, and the end-of-block and end-of-entry codes. It mirrors what the
// decoder holds between blocks and entries, so a block keeps the tables in force when they
// code it more cheaply than a new header would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/bit_writer.h"
#include "pack/lz_symbols.h"
#include "pack/lz_tokens.h"

namespace zem::pack {

// State mirrored from the decoder:
//   tablesInForce  the decoder holds tables this stream may go on with (within an entry, or
//                  at the start of a solid entry whose predecessor kept them).
//   lengths        the tables in force, which are also the decoder's delta base for the next
//                  header; all 0 after ForgetTables.
//   prevLowDist    the decoder's last low-distance value (reset by every header).
class LzBlockWriter {
public:
    explicit LzBlockWriter(BitWriter& output) : out(output) { ForgetTables(); }

    // Start of a non-solid entry: the decoder drops its tables and its delta base.
    void ForgetTables();
    // Writes the tokens, with a new header unless the tables in force code them cheaper.
    // counted, when given, holds SymbolCounts::AddTokens of exactly these tokens, which
    // spares counting them again.
    void WriteBlock(const LzToken* tokens, size_t size, const SymbolCounts* counted = nullptr);
    // End of the entry's data; renewTables makes a following solid entry start with a
    // header, otherwise it may go on with the tables in force.
    void EndEntry(bool renewTables);
    // The entry goes on in a block of another kind: the decoder reads a new header next, and
    // a later LZ block sends its tables against the ones in force now.
    void EndStretch();

    bool HasTables() const { return tablesInForce; }
    const uint8_t* Lengths() const { return lengths; }

    // What the decoder holds between entries, to go back to when an entry is dropped.
    struct Saved {
        bool tablesInForce;
        uint8_t lengths[kTableSize];
        uint32_t prevLowDist;
    };
    void Save(Saved* saved) const;
    void Restore(const Saved& saved);

private:
    struct Codes {
        uint8_t length[kTableSize];
        uint16_t code[kTableSize];
    };

    void PlanLowSymbols(uint32_t startLowDist, std::vector<uint8_t>& symbols) const;
    void WriteTokens(const LzToken* tokens, size_t size, const std::vector<uint8_t>& lowSymbols);
    void SetTables(const uint8_t* newLengths);
    void PutSymbol(uint32_t symbol) { out.PutBits(codes.code[symbol], codes.length[symbol]); }

    BitWriter& out;
    bool tablesInForce = false;
    uint8_t lengths[kTableSize];
    Codes codes;
    uint32_t prevLowDist = 0;

    // Scratch of the block being written.
    std::vector<uint8_t> lowValues;
    std::vector<uint8_t> lowKeep;
    std::vector<uint8_t> lowNew;
};

// Bits to send a set of 404 code lengths as a header (without the alignment before it), for
// the cheaper of absolute and delta coding against base.
uint64_t TableHeaderBits(const uint8_t* newLengths, const uint8_t* base);

}  // namespace zem::pack
