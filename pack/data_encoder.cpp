// The stored method and the LZ methods behind the archive writer's encoder seam.

#include "pack/data_encoder.h"

#include "format/block_format.h"

namespace zem::pack {

uint8_t StoredEncoder::Method() const {
    return format::kMethodStore;
}

uint8_t StoredEncoder::UnpackVersion() const {
    return format::kVersionCurrent;
}

bool StoredEncoder::BeginEntry(ByteSink& sink, uint64_t) {
    out = &sink;
    return true;
}

bool StoredEncoder::Encode(const uint8_t* data, size_t size) {
    return out != nullptr && out->Write(data, size);
}

bool StoredEncoder::EndEntry() {
    out = nullptr;
    return true;
}

LzDataEncoder::LzDataEncoder(int level, bool solidArchive) : encoder(level), solid(solidArchive) {
    encoder.EnableFilters(true);
}

uint8_t LzDataEncoder::Method() const {
    return uint8_t(format::kMethodStore + encoder.Level());
}

uint8_t LzDataEncoder::UnpackVersion() const {
    return format::kVersionCurrent;
}

uint16_t LzDataEncoder::EntryFlags() const {
    return continuing ? format::kFileSolid : 0;
}

bool LzDataEncoder::BeginEntry(ByteSink& sink, uint64_t) {
    adapter.sink = &sink;
    entryContinues = continuing;
    encoder.BeginEntry(continuing, adapter);
    return true;
}

bool LzDataEncoder::Encode(const uint8_t* data, size_t size) {
    return encoder.Encode(data, size);
}

bool LzDataEncoder::EndEntry() {
    bool ok = encoder.EndEntry();
    adapter.sink = nullptr;
    continuing = solid;
    return ok;
}

void LzDataEncoder::DiscardEntry() {
    // The next entry continues the stream before this one, when there was one and the
    // compressor still has its state; otherwise it starts a new stream (the decoder resets
    // on an entry that is not solid).
    continuing = entryContinues && encoder.DiscardEntry();
}

}  // namespace zem::pack
