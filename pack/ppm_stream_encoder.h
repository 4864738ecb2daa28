// The data of PPM blocks: bytes as model symbols, with the escape byte's codes for a
// literal escape byte, runs, long matches, the end of the entry and a switch to an LZ
// block. A greedy parse over the entry's recent bytes picks runs and (if asked) matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/filter_record_writer.h"
#include "pack/ppm_symbol_encoder.h"

namespace zem::pack {

struct PpmOptions {
    int32_t order = 6;        // 2..16, 19, 22, ... 64
    uint32_t megabytes = 16;  // model memory, 1..256
    int32_t escape = 2;       // escape byte of the blocks; 2 needs no announcement
    uint32_t minMatch = 0;    // shortest match the parse codes (32..259); 0: no matches
};

// Use: BeginEntry, StartBlock, then AddData (pieces of any size), then Finish with EndEntry (the
// decoder's entry ends) or SwitchToLz (an LZ block header must follow at once). Packed
// bytes are appended to the output vector as they are made; those already there never
// change.
class PpmStreamEncoder {
public:
    explicit PpmStreamEncoder(std::vector<uint8_t>* output) : symbols(output) {}

    // newModel: a fresh model with options; otherwise the model of the previous block
    // continues. announceEscape: the block names options.escape (the decoder keeps an
    // announced escape until its next full reset).
    [[nodiscard]] bool StartBlock(bool newModel, const PpmOptions& options, bool announceEscape);
    [[nodiscard]] bool AddData(const uint8_t* data, size_t size);
    [[nodiscard]] bool EndEntry();
    [[nodiscard]] bool SwitchToLz();
    // A new entry: one that does not continue the previous entry in the decoder's window
    // (not solid, or after an entry the decoder never saw) starts with the escape byte of a
    // reset decoder and matches nothing before it.
    void BeginEntry(bool continuesPrevious);
    bool HasModel() const { return symbols.HasModel(); }

    // Codes every byte added so far (AddData keeps a lookahead back otherwise).
    [[nodiscard]] bool Flush() { return Parse(true); }
    // Bytes the decoder's window got meanwhile from an LZ block: later matches may reach
    // them. Only after SwitchToLz (nothing waiting to be coded).
    void AddWindowBytes(const uint8_t* data, size_t size);
    // Escape 3: a filter record (its flags in the high bits of firstByte, its body) for the
    // decoder's filter machine. Codes what waits first.
    [[nodiscard]] bool FilterRecord(uint8_t flags, const std::vector<uint8_t>& body);
    // The record of a filtered block that starts with the next byte added, in the form
    // records (the decoder's definitions, mirrored) gives it.
    [[nodiscard]] bool FilterRecord(FilterRecordWriter& records, FilterUse use);

    // The escape codes, as single steps (after Flush when data was added).
    [[nodiscard]] bool Literal(uint8_t byte);
    [[nodiscard]] bool Run(uint32_t length);                       // 4..259 copies of the last byte
    [[nodiscard]] bool Match(uint32_t distance, uint32_t length);  // 2.., 32..287

private:
    [[nodiscard]] bool Parse(bool final);
    [[nodiscard]] bool Escape(uint32_t code);
    uint32_t RunLength(size_t at, size_t end) const;
    uint32_t MatchAt(size_t at, size_t end, uint32_t* distance);
    void Remember(size_t at);

    PpmSymbolEncoder symbols;
    int32_t escape = 2;
    uint32_t minMatch = 0;
    std::vector<uint8_t> history;  // the entry's bytes from historyBase on
    uint64_t historyBase = 0;
    size_t parsed = 0;              // index in history of the first byte not yet coded
    std::vector<int64_t> hashHead;  // last absolute position of each 4-byte hash
};

}  // namespace zem::pack
