// PPM entries for the archive writer. Packed bytes leave for the sink after every piece of
// input, so an entry never waits in memory as a whole (only the parse's history does).
#include "pack/ppm_data_encoder.h"

#include "format/block_format.h"

namespace zem::pack {

PpmOptions PpmOptionsForLevel(int level) {
    // Matches pay less the higher the order (measured on the bench corpus): at order 16
    // the model alone codes the text part smallest.
    static const PpmOptions kByLevel[5] = {
        {4, 8, 2, 32}, {6, 16, 2, 64}, {8, 32, 2, 128}, {12, 64, 2, 128}, {16, 128, 2, 0}};
    return kByLevel[level < 1 ? 0 : level > 5 ? 4 : level - 1];
}

PpmDataEncoder::PpmDataEncoder(const PpmOptions& ppmOptions, bool solidArchive, int methodLevel)
    : options(ppmOptions), level(methodLevel), solid(solidArchive) {}

uint8_t PpmDataEncoder::Method() const {
    return uint8_t(format::kMethodStore + level);
}

uint8_t PpmDataEncoder::UnpackVersion() const {
    return format::kVersionCurrent;
}

uint16_t PpmDataEncoder::EntryFlags() const {
    return continuing ? format::kFileSolid : 0;
}

bool PpmDataEncoder::BeginEntry(ByteSink& out, uint64_t) {
    sink = &out;
    packed.clear();
    entryContinues = continuing;
    stream.BeginEntry(continuing);
    entryFilters = filtersOn;
    filterStage.BeginEntry();
    records.Save(&entryRecords);
    // The decoder forgets its filter definitions at every entry that is not solid.
    if (!continuing) records.Reset();
    // A solid entry continues the model the decoder holds; any other entry, and a solid one
    // after an entry the decoder never saw, starts a fresh model.
    bool newModel = !(continuing && modelKept);
    bool announce = newModel && options.escape != 2;
    return stream.StartBlock(newModel, options, announce) && Drain();
}

bool PpmDataEncoder::Encode(const uint8_t* data, size_t size) {
    if (!entryFilters) return stream.AddData(data, size) && Drain();
    filterStage.Take(data, size);
    return PassThroughFilters(false) && Drain();
}

// A filtered block's record goes just before the block's first byte.
bool PpmDataEncoder::PassThroughFilters(bool final) {
    FilterPiece piece;
    while (filterStage.Next(final, &piece)) {
        if (piece.filtered && !stream.FilterRecord(records, piece.use)) return false;
        if (!stream.AddData(piece.data, piece.size)) return false;
    }
    return true;
}

bool PpmDataEncoder::EndEntry() {
    bool ok = (!entryFilters || PassThroughFilters(true)) && stream.EndEntry() && Drain();
    sink = nullptr;
    continuing = solid && ok;
    modelKept = ok;
    return ok;
}

void PpmDataEncoder::DiscardEntry() {
    // The next entry continues what came before this one, if anything did; but neither
    // the model nor the bytes this entry added are the decoder's, so it starts a new model
    // and matches nothing before it.
    continuing = entryContinues;
    modelKept = false;
    stream.BeginEntry(false);
    records.Restore(entryRecords);
}

bool PpmDataEncoder::Drain() {
    if (packed.empty()) return true;
    bool ok = sink != nullptr && sink->Write(packed.data(), packed.size());
    packed.clear();
    return ok;
}

}  // namespace zem::pack
