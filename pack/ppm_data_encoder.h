// The PPM method behind the archive writer's encoder seam: each entry one PPM block ending
// with the end-of-entry escape; in a solid archive the entries continue one model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/data_encoder.h"
#include "pack/ppm_stream_encoder.h"

namespace zem::pack {

// The model order and memory for compression levels 1 (fastest) to 5 (smallest).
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

private:
    [[nodiscard]] bool Drain();

    PpmOptions options;
    int level;
    std::vector<uint8_t> packed;
    PpmStreamEncoder stream{&packed};
    ByteSink* sink = nullptr;
    bool solid;
    bool continuing = false;      // the next entry is flagged solid and continues the window
    bool entryContinues = false;  // the current entry does
    bool modelKept = false;       // the decoder's model is the one this side holds
};

}  // namespace zem::pack
