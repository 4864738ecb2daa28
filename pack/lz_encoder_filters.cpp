// The filter step of the LZ compressor: entry data passes the filter stage on its way to the
// match finder, and each filtered block's record joins the token stream just before the
// token that produces the block's first byte, so that the reader knows of the block before
// any of it leaves its window.
#include "pack/lz_encoder.h"

namespace zem::pack {

void LzEncoder::BeginFilters(bool solid) {
    entryFilters = filtersOn;
    pendingRecords.clear();
    filterStage.BeginEntry();
    if (records != &ownRecords) return;
    records->Save(&entryRecords);
    // The reader forgets its filter definitions at every entry that is not solid.
    if (!solid) records->Reset();
}

void LzEncoder::PassThroughFilters(bool final) {
    FilterPiece piece;
    while (!sinkFailed && filterStage.Next(final, &piece)) {
        if (piece.filtered) pendingRecords.push_back({finder.End(), piece.use});
        AppendInput(piece.data, piece.size);
    }
}

// Tokens from firstToken on produce the bytes from `from` to pos. A record whose block
// starts there goes before the token holding the block's first byte, with the distance to
// that byte as the block start.
void LzEncoder::PlaceFilterRecords(uint32_t from, size_t firstToken) {
    std::vector<LzToken>& tokens = splitter.Tokens();
    std::vector<uint8_t> bytes;
    size_t done = 0;
    size_t t = firstToken;
    uint32_t tokenPos = from;
    for (const PendingRecord& record : pendingRecords) {
        if (record.pos >= pos) break;
        while (tokenPos + tokens[t].length <= record.pos) tokenPos += tokens[t++].length;
        FilterUse use = record.use;
        use.start = record.pos - tokenPos;
        bytes.clear();
        records->Write(use, bytes);
        std::vector<LzToken> inserted;
        inserted.push_back(LzToken::Filter());
        for (uint8_t b : bytes) inserted.push_back(LzToken::FilterByte(b));
        tokens.insert(tokens.begin() + ptrdiff_t(t), inserted.begin(), inserted.end());
        t += inserted.size();
        done++;
    }
    pendingRecords.erase(pendingRecords.begin(), pendingRecords.begin() + ptrdiff_t(done));
}

}  // namespace zem::pack
