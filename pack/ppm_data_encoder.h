// The PPM method behind the archive writer's encoder seam: each entry one PPM block ending
// with the end-of-entry escape; in a solid archive the entries continue one model. Blocks
// that a standard filter suits are transformed, their records coded as PPM symbols.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/data_encoder.h"
#include "pack/filter_record_writer.h"
#include "pack/filter_stage.h"
#include "pack/ppm_stream_encoder.h"

namespace zem::pack {

// The model order, memory and shortest match for levels 1 (fastest) to 5 (smallest).
[[nodiscard]] PpmOptions PpmOptionsForLevel(int level);

class PpmDataEncoder : public DataEncoder {
public:
    // level only names the method byte ('1' to '5') of the entries.
    PpmDataEncoder(const PpmOptions& options, bool solid, int level = 5);
    uint8_t Method() const override;
    uint8_t UnpackVersion() const override;
    uint16_t EntryFlags() const override;
    bool BeginEntry(ByteSink& sink, uint64_t expectedSize) override;
    bool Encode(const uint8_t* data, size_t size) override;
    bool EndEntry() override;
    void DiscardEntry() override;
    // Standard filters where they pay (x86 code, samples, pixels); off unless turned on.
    void EnableFilters(bool on) { filtersOn = on; }

private:
    [[nodiscard]] bool Drain();
    // Hands what the filter stage lets go (all of it when final) to the stream.
    [[nodiscard]] bool PassThroughFilters(bool final);

    PpmOptions options;
    int level;
    std::vector<uint8_t> packed;
    PpmStreamEncoder stream{&packed};
    ByteSink* sink = nullptr;
    bool solid;
    bool continuing = false;      // the next entry is flagged solid and continues the window
    bool entryContinues = false;  // the current entry does
    bool modelKept = false;       // the decoder's model is the one this side holds
    bool filtersOn = false;
    bool entryFilters = false;  // filtersOn when the entry began
    FilterStage filterStage;
    FilterRecordWriter records;              // mirrors the decoder's filter definitions
    FilterRecordWriter::Saved entryRecords;  // as they were before the entry
};

}  // namespace zem::pack
