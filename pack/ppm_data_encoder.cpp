// PPM entries for the archive writer. Packed bytes leave for the sink after every piece of
// input, so an entry never waits in memory as a whole (only the parse's history does).
#include "pack/ppm_data_encoder.h"

#include "archive/format.h"

namespace zem::pack {

PpmDataEncoder::PpmDataEncoder(const PpmOptions& ppmOptions, bool solidArchive)
    : options(ppmOptions), solid(solidArchive) {}

uint8_t PpmDataEncoder::Method() const {
    return format::kMethodBest;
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
    stream.BeginEntry(continuing);
    // A solid entry continues the model the decoder holds; any other entry, and a solid one
    // after an entry the decoder never saw, starts a fresh model.
    bool newModel = !(continuing && modelKept);
    bool announce = newModel && options.escape != 2;
    return stream.StartBlock(newModel, options, announce) && Drain();
}

bool PpmDataEncoder::Encode(const uint8_t* data, size_t size) {
    return stream.AddData(data, size) && Drain();
}

bool PpmDataEncoder::EndEntry() {
    bool ok = stream.EndEntry() && Drain();
    sink = nullptr;
    continuing = solid && ok;
    modelKept = ok;
    return ok;
}

void PpmDataEncoder::DiscardEntry() {
    // The window still continues (the decoder skips the entry), but neither the model nor
    // the bytes this entry added are the decoder's.
    modelKept = false;
    if (continuing) stream.BeginEntry(false);
}

bool PpmDataEncoder::Drain() {
    if (packed.empty()) return true;
    bool ok = sink != nullptr && sink->Write(packed.data(), packed.size());
    packed.clear();
    return ok;
}

}  // namespace zem::pack
