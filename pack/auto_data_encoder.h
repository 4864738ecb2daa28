// The method chosen by trial: the first bytes of an entry are packed with the LZ and the
// PPM method, and the smaller result decides the entry. A solid archive decides once, at
// its first entry. At the smallest level every entry is coded in segments, each by the
// method that packs it smaller: a container of text and code (a tar, a disk image) gets
// both, where a trial of its first bytes would pick one for all of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/data_encoder.h"
#include "pack/ppm_data_encoder.h"
#include "pack/ppm_lz_mix_encoder.h"

namespace zem::pack {

class AutoDataEncoder : public DataEncoder {
public:
    AutoDataEncoder(int level, bool solid, bool filters);
    uint8_t Method() const override;
    uint8_t UnpackVersion() const override;
    uint16_t EntryFlags() const override;
    bool BeginEntry(ByteSink& sink, uint64_t expectedSize) override;
    bool Encode(const uint8_t* data, size_t size) override;
    bool EndEntry() override;
    void DiscardEntry() override;
    // The smallest level codes every entry in segments, each by the smaller method.
    static constexpr int kMixLevel = 5;

    static constexpr size_t kTrialSize = 64 * 1024;

private:
    [[nodiscard]] bool Choose();
    static size_t TrialSize(DataEncoder& encoder, const std::vector<uint8_t>& sample);

    int level;
    bool solid;
    LzDataEncoder lz;
    PpmDataEncoder ppm;
    std::unique_ptr<PpmLzMixEncoder> mixed;  // at kMixLevel: takes every entry
    DataEncoder* chosen = nullptr;           // null while the entry's first bytes are collected
    ByteSink* sink = nullptr;
    uint64_t expected = 0;
    std::vector<uint8_t> sample;
};

}  // namespace zem::pack
