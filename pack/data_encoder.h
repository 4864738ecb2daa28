// The seam between the archive writer and the ways entry data is packed. The writer feeds
// each entry's bytes through one encoder and measures what lands in the sink; compressors,
// solid state and encryption plug in here without the writer knowing how.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/byte_stream.h"
#include "pack/lz_encoder.h"

namespace zem::pack {

class DataEncoder {
public:
    virtual ~DataEncoder() = default;
    // Method byte ('0' to '5') and unpack version written into the entry's header.
    [[nodiscard]] virtual uint8_t Method() const = 0;
    [[nodiscard]] virtual uint8_t UnpackVersion() const = 0;
    // Extra file-header flags the next entry's packed data needs (kFileSolid, ...).
    [[nodiscard]] virtual uint16_t EntryFlags() const { return 0; }
    // One entry: BeginEntry, any number of Encode calls, EndEntry. Packed bytes go to sink
    // at its current position. An encoder that keeps state across entries (solid) resets
    // only when it is told to by its owner, not here.
    [[nodiscard]] virtual bool BeginEntry(ByteSink& sink, uint64_t expectedSize) = 0;
    [[nodiscard]] virtual bool Encode(const uint8_t* data, size_t size) = 0;
    [[nodiscard]] virtual bool EndEntry() = 0;
    // The entry just ended is not in the archive (it failed, or is stored instead): the
    // entries after it must not depend on it.
    virtual void DiscardEntry() {}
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

// Methods '1' to '5': the LZ compressor at that level. In a solid archive every entry
// continues the stream of the compressed entry before it (stored entries and folders are
// not part of the stream); otherwise every entry starts afresh.
class LzDataEncoder : public DataEncoder {
public:
    LzDataEncoder(int level, bool solid);
    uint8_t Method() const override;
    uint8_t UnpackVersion() const override;
    uint16_t EntryFlags() const override;
    bool BeginEntry(ByteSink& sink, uint64_t expectedSize) override;
    bool Encode(const uint8_t* data, size_t size) override;
    bool EndEntry() override;
    void DiscardEntry() override;
    // Standard filters where they pay (x86 code, samples, pixels); on unless turned off.
    void EnableFilters(bool on) { encoder.EnableFilters(on); }

private:
    class SinkAdapter : public PackedSink {
    public:
        bool WritePacked(const uint8_t* data, size_t size) override {
            return sink->Write(data, size);
        }
        ByteSink* sink = nullptr;
    };

    LzEncoder encoder;
    SinkAdapter adapter;
    bool solid;
    bool continuing = false;      // the next entry continues a stream already in the archive
    bool entryContinues = false;  // the current entry does
};

}  // namespace zem::pack
