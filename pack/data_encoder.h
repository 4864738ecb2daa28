// The seam between the archive writer and the ways entry data is packed. The writer feeds
// each entry's bytes through one encoder and measures what lands in the sink; compressors,
// solid state and encryption plug in here without the writer knowing how.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/byte_stream.h"

namespace zem::pack {

class DataEncoder {
public:
    virtual ~DataEncoder() = default;
    // Method byte ('0' to '5') and unpack version written into the entry's header.
    [[nodiscard]] virtual uint8_t Method() const = 0;
    [[nodiscard]] virtual uint8_t UnpackVersion() const = 0;
    // Extra file-header flags the packed data needs (kFileSolid, kFileEncrypted, ...).
    [[nodiscard]] virtual uint16_t EntryFlags() const { return 0; }
    // One entry: BeginEntry, any number of Encode calls, EndEntry. Packed bytes go to sink
    // at its current position. An encoder that keeps state across entries (solid) resets
    // only when it is told to by its owner, not here.
    [[nodiscard]] virtual bool BeginEntry(ByteSink& sink, uint64_t expectedSize) = 0;
    [[nodiscard]] virtual bool Encode(const uint8_t* data, size_t size) = 0;
    [[nodiscard]] virtual bool EndEntry() = 0;
};

// Method '0': the data as it is.
class StoredEncoder : public DataEncoder {
public:
    uint8_t Method() const override;
    uint8_t UnpackVersion() const override;
    bool BeginEntry(ByteSink& sink, uint64_t expectedSize) override;
    bool Encode(const uint8_t* data, size_t size) override;
    bool EndEntry() override;

private:
    ByteSink* out = nullptr;
};

}  // namespace zem::pack
