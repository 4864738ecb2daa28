// Segment by segment choice between PPM and LZ blocks inside an entry. The trial coders give
// each segment's price by both methods with everything before it in view; a switch costs a
// flush of the range coder and, towards LZ, a table header, so a segment only changes the
// method when it saves more than that.
#include "pack/ppm_lz_mix_encoder.h"

#include "format/block_format.h"

namespace zem::pack {

namespace {

// Bytes a switch adds (measured on text: an LZ table header after PPM is 60 to 100 bytes).
constexpr uint64_t kToLzCost = 80;
constexpr uint64_t kToPpmCost = 8;

}  // namespace

PpmLzMixEncoder::PpmLzMixEncoder(const PpmOptions& options, int lzLevel, bool solidArchive,
                                 int methodLevel, const PpmLzMixOptions& mixOptions)
    : ppmOptions(options),
      mix(mixOptions),
      level(methodLevel),
      solid(solidArchive),
      lz(lzLevel),
      trialLz(lzLevel) {
    if (mix.segmentBytes == 0) mix.segmentBytes = 1;
    lzOut.out = &packed;
    lz.ShareFilterRecords(&records);
}

uint8_t PpmLzMixEncoder::Method() const {
    return uint8_t(format::kMethodStore + level);
}

uint8_t PpmLzMixEncoder::UnpackVersion() const {
    return format::kVersionCurrent;
}

uint16_t PpmLzMixEncoder::EntryFlags() const {
    return continuing ? format::kFileSolid : 0;
}

bool PpmLzMixEncoder::BeginEntry(ByteSink& out, uint64_t) {
    sink = &out;
    packed.clear();
    segment.clear();
    entryContinues = continuing;
    if (!continuing) modelKept = false;
    current = Kind::kNone;
    segmentRecords.clear();
    entryFilters = filtersOn;
    filterStage.BeginEntry();
    records.Save(&entryRecords);
    // The decoder forgets its filter definitions at every entry that is not solid.
    if (!continuing) records.Reset();
    ppm.BeginEntry(continuing);
    lz.BeginEntry(continuing, lzOut);
    if (!trialsContinue) {
        trialPpm.BeginEntry(false);
        if (!trialPpm.StartBlock(true, ppmOptions, false)) return false;
    }
    return true;
}

bool PpmLzMixEncoder::Encode(const uint8_t* data, size_t size) {
    if (!entryFilters) return AddToSegments(data, size, nullptr);
    filterStage.Take(data, size);
    return PassThroughFilters(false);
}

bool PpmLzMixEncoder::PassThroughFilters(bool final) {
    FilterPiece piece;
    while (filterStage.Next(final, &piece)) {
        if (!AddToSegments(piece.data, piece.size, piece.filtered ? &piece.use : nullptr)) {
            return false;
        }
    }
    return true;
}

bool PpmLzMixEncoder::AddToSegments(const uint8_t* data, size_t size, const FilterUse* use) {
    if (use != nullptr) segmentRecords.push_back({segment.size(), *use});
    while (size != 0) {
        size_t take = mix.segmentBytes - segment.size();
        if (take > size) take = size;
        segment.insert(segment.end(), data, data + take);
        data += take;
        size -= take;
        if (segment.size() == mix.segmentBytes) {
            if (!CodeSegment(segment.data(), segment.size())) return false;
            segment.clear();
        }
    }
    return true;
}

bool PpmLzMixEncoder::EndEntry() {
    bool ok = !entryFilters || PassThroughFilters(true);
    ok = ok && (segment.empty() || CodeSegment(segment.data(), segment.size()));
    segment.clear();
    if (ok && current == Kind::kNone) ok = SwitchTo(Kind::kPpm);
    if (ok) ok = current == Kind::kPpm ? ppm.EndEntry() : lz.EndEntry();
    ok = Drain() && ok;
    sink = nullptr;
    continuing = solid && ok;
    trialsContinue = continuing;
    modelKept = modelKept && ok;
    return ok;
}

void PpmLzMixEncoder::DiscardEntry() {
    // The decoder never sees this entry: the LZ coder goes back to where it stood, if it
    // can, and the next PPM block starts a new model (this one learnt the dropped data).
    continuing = entryContinues && lz.DiscardEntry();
    records.Restore(entryRecords);
    modelKept = false;
    ppm.BeginEntry(false);
    trialsContinue = false;
}

PpmLzMixEncoder::Kind PpmLzMixEncoder::Choose(const uint8_t* data, size_t size) {
    size_t before = trialPpmBytes.size();
    bool ppmOk = trialPpm.AddData(data, size) && trialPpm.Flush();
    uint64_t byPpm = trialPpmBytes.size() - before;
    if (trialPpmBytes.size() > (size_t(1) << 20)) trialPpmBytes.clear();

    trialLz.BeginEntry(trialsContinue || current != Kind::kNone, trialLzOut);
    bool lzOk = trialLz.Encode(data, size) && trialLz.EndEntry();
    uint64_t byLz = trialLz.PackedSize();

    if (!ppmOk) return Kind::kLz;
    if (!lzOk) return Kind::kPpm;
    if (current == Kind::kLz) return byPpm + kToPpmCost < byLz ? Kind::kPpm : Kind::kLz;
    return byLz + kToLzCost < byPpm ? Kind::kLz : Kind::kPpm;
}

bool PpmLzMixEncoder::CodeSegment(const uint8_t* data, size_t size) {
    Kind kind = Choose(data, size);
    if (!SwitchTo(kind)) return false;
    // Each filtered block's record just before the block's first byte.
    bool ok = true;
    size_t done = 0;
    for (const SegmentRecord& record : segmentRecords) {
        ok = ok && CodePart(kind, data + done, record.at - done);
        if (kind == Kind::kPpm) {
            ok = ok && ppm.FilterRecord(records, record.use);
            ppmRecords++;
        } else {
            lz.QueueFilterRecord(record.use);
            lzRecords++;
        }
        done = record.at;
    }
    segmentRecords.clear();
    ok = ok && CodePart(kind, data + done, size - done);
    if (kind == Kind::kPpm) {
        lz.AddWindowBytes(data, size);
        ppmBytes += size;
    } else {
        ppm.AddWindowBytes(data, size);
        lzBytes += size;
    }
    return ok && Drain();
}

bool PpmLzMixEncoder::CodePart(Kind kind, const uint8_t* data, size_t size) {
    if (size == 0) return true;
    return kind == Kind::kPpm ? ppm.AddData(data, size) : lz.Encode(data, size);
}

// Ends the block being coded and starts one of the other kind. An entry may start with
// either; a PPM block follows an LZ end-of-block code (or starts the entry's stream), an LZ
// block follows the PPM switch escape.
bool PpmLzMixEncoder::SwitchTo(Kind kind) {
    if (kind == current) return true;
    if (kind == Kind::kLz) {
        if (current == Kind::kPpm && !ppm.SwitchToLz()) return false;
        current = kind;
        return true;
    }
    if (current == Kind::kLz || current == Kind::kNone) {
        if (!lz.EndStretch()) return false;
    }
    bool newModel = !modelKept || !ppm.HasModel() || (current == Kind::kLz && mix.restartModel);
    // A new model names the escape byte: the coder forgot it when an entry was dropped, while
    // the decoder kept the one it had. Blocks that go on with the model keep it too.
    bool announce = newModel && ppmOptions.escape != 2;
    current = kind;
    if (!ppm.StartBlock(newModel, ppmOptions, announce)) return false;
    modelKept = true;
    return true;
}

bool PpmLzMixEncoder::Drain() {
    if (packed.empty()) return true;
    bool ok = sink != nullptr && sink->Write(packed.data(), packed.size());
    packed.clear();
    return ok;
}

}  // namespace zem::pack
