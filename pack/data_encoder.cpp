// The stored method: entry data copied to the archive unchanged.

#include "pack/data_encoder.h"

#include "archive/format.h"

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

}  // namespace zem::pack
