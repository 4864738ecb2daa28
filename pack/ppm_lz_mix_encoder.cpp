// Segment by segment choice between PPM and LZ blocks inside an entry. The trial coders give
// each segment's price by both methods with everything before it in view; a switch costs a
// flush of the range coder and, towards LZ, a table header, so a segment only changes the
// method when it saves more than that. A model that learnt data of one kind can code the
// next kind worse than a fresh one: a second trial model starts fresh every few segments
// (and at every solid entry) and, when it has packed the segments since its start smaller,
// the real model starts over at the same segment, which is why segments wait to be coded.
#include "pack/ppm_lz_mix_encoder.h"

#include "format/block_format.h"

namespace zem::pack {

namespace {

// Bytes a switch adds (measured on text: an LZ table header after PPM is 60 to 100 bytes).
constexpr uint64_t kToLzCost = 80;
constexpr uint64_t kToPpmCost = 8;
// A new model mid-entry: the switch escape, a flush and a PPM block header.
constexpr uint64_t kRestartCost = 16;

// Codes a segment with a trial PPM coder writing to out; *cost: the bytes it took.
bool PriceByPpm(PpmStreamEncoder& coder, std::vector<uint8_t>& out,
                const std::vector<uint8_t>& data, uint64_t* cost) {
    size_t before = out.size();
    bool ok = coder.AddData(data.data(), data.size()) && coder.Flush();
    *cost = out.size() - before;
    // Only sizes matter: the trial's bytes are dropped now and then.
    if (out.size() > (size_t(1) << 20)) out.clear();
    return ok;
}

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
    waiting.clear();
    segmentsPriced = 0;
    freshRunning = false;
    if (!trialsContinue) {
        PpmStreamEncoder& running = trialPpmModels[runningTrial];
        running.BeginEntry(false);
        if (!running.StartBlock(true, ppmOptions, false)) return false;
        runningAge = 0;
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
        if (segment.size() == mix.segmentBytes && !Measure()) return false;
    }
    return true;
}

bool PpmLzMixEncoder::EndEntry() {
    bool ok = !entryFilters || PassThroughFilters(true);
    ok = ok && (segment.empty() || Measure());
    if (freshRunning) SettleFreshTrial();
    while (ok && !waiting.empty()) ok = CodeOldestSegment();
    segment.clear();
    segmentRecords.clear();
    waiting.clear();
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
    waiting.clear();
    freshRunning = false;
}

bool PpmLzMixEncoder::Measure() {
    PricedSegment priced;
    priced.data.swap(segment);
    priced.records.swap(segmentRecords);
    segment.clear();
    segmentRecords.clear();
    uint64_t number = segmentsPriced++;

    // A fresh model is tried at the start of an entry that goes on with the model (a new
    // file often brings data of another kind) and after every few segments.
    size_t window = mix.restartTrialSegments;
    bool candidate = number == 0 ? runningAge != 0 : runningAge >= window;
    if (window != 0 && !freshRunning && candidate) {
        PpmStreamEncoder& fresh = trialPpmModels[1 - runningTrial];
        fresh.BeginEntry(false);
        freshRunning = fresh.StartBlock(true, ppmOptions, false);
        freshSegments = 0;
        freshCost = runningCost = 0;
        freshStart = number;
    }

    priced.ppmOk = PriceByPpm(trialPpmModels[runningTrial], trialPpmBytes[runningTrial],
                              priced.data, &priced.byPpm);
    runningAge++;
    trialLz.BeginEntry(trialsContinue || number != 0, trialLzOut);
    priced.lzOk = trialLz.Encode(priced.data.data(), priced.data.size()) && trialLz.EndEntry();
    priced.byLz = trialLz.PackedSize();

    if (freshRunning) {
        uint64_t byFresh = 0;
        freshRunning = PriceByPpm(trialPpmModels[1 - runningTrial], trialPpmBytes[1 - runningTrial],
                                  priced.data, &byFresh) &&
                       priced.ppmOk;
        freshCost += byFresh;
        runningCost += priced.byPpm;
        freshSegments++;
    }
    waiting.push_back(std::move(priced));
    if (freshRunning && freshSegments >= window) SettleFreshTrial();
    // A segment is coded once no fresh model that started at it or before is still on trial.
    while (waiting.size() > window) {
        if (!CodeOldestSegment()) return false;
    }
    return true;
}

void PpmLzMixEncoder::SettleFreshTrial() {
    freshRunning = false;
    if (freshCost + kRestartCost >= runningCost) return;
    uint64_t firstWaiting = segmentsPriced - waiting.size();
    if (freshStart < firstWaiting) return;
    waiting[size_t(freshStart - firstWaiting)].restart = true;
    runningTrial = 1 - runningTrial;
    runningAge = freshSegments;
    restarts++;
}

bool PpmLzMixEncoder::CodeOldestSegment() {
    PricedSegment priced = std::move(waiting.front());
    waiting.pop_front();
    if (priced.restart) {
        // The decoder starts a new model at the next PPM block; the one being coded ends.
        modelKept = false;
        if (current == Kind::kPpm) {
            if (!ppm.SwitchToLz()) return false;
            current = Kind::kLz;
        }
    }
    Kind kind;
    if (!priced.ppmOk) {
        kind = Kind::kLz;
    } else if (!priced.lzOk) {
        kind = Kind::kPpm;
    } else if (current == Kind::kLz) {
        kind = priced.byPpm + kToPpmCost < priced.byLz ? Kind::kPpm : Kind::kLz;
    } else {
        kind = priced.byLz + kToLzCost < priced.byPpm ? Kind::kLz : Kind::kPpm;
    }
    if (!SwitchTo(kind)) return false;
    const uint8_t* data = priced.data.data();
    size_t size = priced.data.size();
    // Each filtered block's record just before the block's first byte.
    bool ok = true;
    size_t done = 0;
    for (const SegmentRecord& record : priced.records) {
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
