// Choosing between the LZ and the PPM method by packing a sample with both. A trial entry
// is discarded like an entry that ends up stored, so neither encoder keeps anything of it.
#include "pack/auto_data_encoder.h"

#include "format/block_format.h"

namespace zem::pack {

AutoDataEncoder::AutoDataEncoder(int methodLevel, bool solidArchive, bool filters)
    : level(methodLevel),
      solid(solidArchive),
      lz(methodLevel, solidArchive),
      ppm(PpmOptionsForLevel(methodLevel), solidArchive, methodLevel) {
    lz.EnableFilters(filters);
    ppm.EnableFilters(filters);
    if (methodLevel >= kMixLevel) {
        mixed = std::make_unique<PpmLzMixEncoder>(PpmOptionsForLevel(methodLevel), methodLevel,
                                                  solidArchive, methodLevel);
        mixed->EnableFilters(filters);
    }
}

uint8_t AutoDataEncoder::Method() const {
    return uint8_t(format::kMethodStore + level);
}

uint8_t AutoDataEncoder::UnpackVersion() const {
    return format::kVersionCurrent;
}

uint16_t AutoDataEncoder::EntryFlags() const {
    return solid && chosen != nullptr ? chosen->EntryFlags() : 0;
}

bool AutoDataEncoder::BeginEntry(ByteSink& out, uint64_t expectedSize) {
    sink = &out;
    expected = expectedSize;
    sample.clear();
    if (mixed) {
        chosen = mixed.get();
    } else if (!solid) {
        chosen = nullptr;
    }
    return chosen == nullptr || chosen->BeginEntry(out, expectedSize);
}

bool AutoDataEncoder::Encode(const uint8_t* data, size_t size) {
    if (chosen != nullptr) return chosen->Encode(data, size);
    sample.insert(sample.end(), data, data + size);
    return sample.size() < kTrialSize || Choose();
}

bool AutoDataEncoder::EndEntry() {
    if (chosen == nullptr && !Choose()) return false;
    return chosen->EndEntry();
}

void AutoDataEncoder::DiscardEntry() {
    if (chosen != nullptr) chosen->DiscardEntry();
}

size_t AutoDataEncoder::TrialSize(DataEncoder& encoder, const std::vector<uint8_t>& sample) {
    MemorySink trial;
    bool ok =
        encoder.BeginEntry(trial, sample.size()) && encoder.Encode(sample.data(), sample.size());
    ok = encoder.EndEntry() && ok;
    encoder.DiscardEntry();
    return ok ? trial.Bytes().size() : SIZE_MAX;
}

// Packs the sample (the first kTrialSize bytes, or the whole entry) both ways, then starts
// the entry with the smaller method and hands it the sample.
bool AutoDataEncoder::Choose() {
    size_t trialBytes = sample.size() < kTrialSize ? sample.size() : kTrialSize;
    std::vector<uint8_t> head(sample.begin(), sample.begin() + std::ptrdiff_t(trialBytes));
    size_t byPpm = TrialSize(ppm, head);
    size_t byLz = TrialSize(lz, head);
    chosen = byPpm < byLz ? static_cast<DataEncoder*>(&ppm) : &lz;
    bool ok = chosen->BeginEntry(*sink, expected) && chosen->Encode(sample.data(), sample.size());
    sample.clear();
    sample.shrink_to_fit();
    return ok;
}

}  // namespace zem::pack
