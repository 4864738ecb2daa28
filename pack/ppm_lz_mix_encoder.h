// PPM entries with LZ stretches inside: the entry's data goes in segments, each coded by the
// method that packs it smaller, the two kinds of blocks following each other in one stream.
// Text goes PPM; tables of code points, lists and other stretches that repeat long strings
// the model cannot predict go LZ, which also decodes them many times faster.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "pack/data_encoder.h"
#include "pack/filter_record_writer.h"
#include "pack/filter_stage.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_stream_encoder.h"

namespace zem::pack {

// How segments are chosen; the defaults are the ones the automatic method uses.
struct PpmLzMixOptions {
    size_t segmentBytes = 64 * 1024;
    // A PPM block after an LZ stretch starts a new model instead of going on with the one
    // the earlier PPM blocks left.
    bool restartModel = false;
    // Segments a fresh trial model gets to show that starting the model over pays (the
    // statistics of earlier data can hold a model back on data of another kind); the
    // segments wait that long before they are coded. 0: the model never starts over.
    size_t restartTrialSegments = 8;
};

// Each segment is first packed by two trial coders that see the whole entry, one PPM and
// one LZ; the cheaper method, counting what a switch costs, codes it for real. In a solid
// archive the entries continue one window, one model and one set of LZ tables. With
// filters on, the data passes the filter stage before it is cut into segments; a filtered
// block's record goes into whichever kind of block codes its first byte (the decoder keeps
// one set of filter definitions for both).
class PpmLzMixEncoder : public DataEncoder {
public:
    PpmLzMixEncoder(const PpmOptions& ppmOptions, int lzLevel, bool solid, int level,
                    const PpmLzMixOptions& mixOptions = PpmLzMixOptions());
    uint8_t Method() const override;
    uint8_t UnpackVersion() const override;
    uint16_t EntryFlags() const override;
    bool BeginEntry(ByteSink& sink, uint64_t expectedSize) override;
    bool Encode(const uint8_t* data, size_t size) override;
    bool EndEntry() override;
    void DiscardEntry() override;

    // Standard filters where they pay (x86 code, samples, pixels); off unless turned on.
    // Takes effect with the next entry.
    void EnableFilters(bool on) { filtersOn = on; }

    // Bytes coded by each method in the entries so far, for reports and tests.
    uint64_t PpmBytes() const { return ppmBytes; }
    uint64_t LzBytes() const { return lzBytes; }
    // Filter records written into blocks of each kind so far.
    uint64_t PpmFilterRecords() const { return ppmRecords; }
    uint64_t LzFilterRecords() const { return lzRecords; }
    // Times the model started over inside an entry.
    uint64_t Restarts() const { return restarts; }

private:
    enum class Kind : uint8_t { kNone, kPpm, kLz };

    class VectorAdapter : public PackedSink {
    public:
        bool WritePacked(const uint8_t* data, size_t size) override {
            out->insert(out->end(), data, data + size);
            return true;
        }
        std::vector<uint8_t>* out = nullptr;
    };
    class CountingAdapter : public PackedSink {
    public:
        bool WritePacked(const uint8_t*, size_t size) override {
            count += size;
            return true;
        }
        uint64_t count = 0;
    };

    [[nodiscard]] bool PassThroughFilters(bool final);
    // Adds data to the segment being collected (use: the record of a filtered block that
    // starts with it), coding each segment that fills.
    [[nodiscard]] bool AddToSegments(const uint8_t* data, size_t size, const FilterUse* use);
    // Prices a full (or the entry's last) segment with the trial coders and queues it.
    [[nodiscard]] bool Measure();
    // Compares the fresh trial model with the running one; marks a restart where it pays.
    void SettleFreshTrial();
    [[nodiscard]] bool CodeOldestSegment();
    [[nodiscard]] bool CodePart(Kind kind, const uint8_t* data, size_t size);
    [[nodiscard]] bool SwitchTo(Kind kind);
    [[nodiscard]] bool Drain();

    PpmOptions ppmOptions;
    PpmLzMixOptions mix;
    int level;
    bool solid;

    std::vector<uint8_t> packed;  // the entry's stream, drained to the sink as it grows
    PpmStreamEncoder ppm{&packed};
    LzEncoder lz;
    VectorAdapter lzOut;
    ByteSink* sink = nullptr;

    // The trial coders: every byte of every entry, each by one method. The second PPM
    // model is the fresh one: it starts at a candidate segment and, when it beats the
    // running model there, takes its place (the real model starts over at that segment).
    std::vector<uint8_t> trialPpmBytes[2];
    PpmStreamEncoder trialPpmModels[2]{PpmStreamEncoder(&trialPpmBytes[0]),
                                       PpmStreamEncoder(&trialPpmBytes[1])};
    int runningTrial = 0;   // index of the running model's trial; the fresh one is the other
    size_t runningAge = 0;  // segments the running trial model has seen since it started
    bool freshRunning = false;
    size_t freshSegments = 0;
    uint64_t freshCost = 0;
    uint64_t runningCost = 0;  // of the running model over the fresh one's segments
    uint64_t freshStart = 0;   // number of the segment the fresh model started at
    LzEncoder trialLz;
    CountingAdapter trialLzOut;
    bool trialsContinue = false;

    // Segments priced and waiting to be coded, numbered from the entry's first.
    struct SegmentRecord {
        size_t at;  // the block's first byte in the segment
        FilterUse use;
    };
    struct PricedSegment {
        std::vector<uint8_t> data;
        std::vector<SegmentRecord> records;
        uint64_t byPpm = 0;
        uint64_t byLz = 0;
        bool ppmOk = false;
        bool lzOk = false;
        bool restart = false;  // the model starts over at this segment
    };
    std::deque<PricedSegment> waiting;
    uint64_t segmentsPriced = 0;  // in this entry

    Kind current = Kind::kNone;  // the kind of the block being coded
    bool continuing = false;     // the next entry is solid
    bool entryContinues = false;
    bool modelKept = false;  // the decoder holds the model the PPM coder holds
    std::vector<uint8_t> segment;
    std::vector<SegmentRecord> segmentRecords;

    bool filtersOn = false;
    bool entryFilters = false;  // filtersOn when the entry began
    FilterStage filterStage;
    FilterRecordWriter records;              // the decoder's filter definitions, mirrored
    FilterRecordWriter::Saved entryRecords;  // as they were before the entry
    uint64_t ppmBytes = 0;
    uint64_t lzBytes = 0;
    uint64_t ppmRecords = 0;
    uint64_t lzRecords = 0;
    uint64_t restarts = 0;
};

}  // namespace zem::pack
