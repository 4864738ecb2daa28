// The compressor of the LZ method: takes the data of one entry after the other, in pieces of
// any size, and writes each entry's packed stream to a sink. Entries of a solid run share
// the window, the copy state and (while they fit) the Huffman tables of the entry before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/bit_writer.h"
#include "pack/filter_record_writer.h"
#include "pack/filter_stage.h"
#include "pack/lz_block_splitter.h"
#include "pack/lz_block_writer.h"
#include "pack/lz_parser.h"
#include "pack/match_finder.h"

namespace zem::pack {

// Receives the packed bytes of an entry in order.
class PackedSink {
public:
    virtual ~PackedSink() = default;
    [[nodiscard]] virtual bool WritePacked(const uint8_t* data, size_t size) = 0;
};

// Use:  LzEncoder enc(level);
//       for each entry: enc.BeginEntry(solid, sink); enc.Encode(...)...; enc.EndEntry();
// An entry's stream is complete when EndEntry returns; its length is PackedSize(). A solid
// entry continues the previous one (the decoder must see the same sequence of entries);
// the first entry starts afresh whatever solid says. An entry that the archive ends up
// storing instead is dropped with DiscardEntry, so that the next one continues the entry
// before it, as the decoder does (it never sees stored data).
// Memory: about 13 MiB at level 1, 30 MiB at levels 2 and 3 and 50 MiB at levels 4 and 5,
// taken at the first entry and kept for the following ones.
// Filters (x86 calls, deltas) belong between Encode and the match finder: a filter turns a
// stretch of input before it is appended, and its record travels as a token of its own
// (main symbol 257) at the position where the decoder must apply it.
class LzEncoder {
public:
    static constexpr int kMinLevel = 1;
    static constexpr int kMaxLevel = 5;
    static constexpr int kDefaultLevel = 3;

    explicit LzEncoder(int level = kDefaultLevel);
    LzEncoder(const LzEncoder&) = delete;
    LzEncoder& operator=(const LzEncoder&) = delete;

    void BeginEntry(bool solid, PackedSink& sink);
    // False when the sink refused bytes; the entry is then lost.
    [[nodiscard]] bool Encode(const uint8_t* data, size_t size);
    [[nodiscard]] bool EndEntry();
    // Forgets the entry just ended. True when the state before it is back, so that the
    // next entry may be solid; false when the next entry has to start afresh (the window
    // slid during the entry, or there was nothing before it).
    [[nodiscard]] bool DiscardEntry();

    // An entry whose data also travels in blocks of another kind (PPM): EndStretch ends the
    // LZ blocks coded so far (nothing stays waiting; a header must come next), and
    // AddWindowBytes, only after it, puts the bytes the decoder gets from those other blocks
    // in the window, where later matches may reach them. Encode then goes on with LZ blocks.
    [[nodiscard]] bool EndStretch();
    void AddWindowBytes(const uint8_t* data, size_t size);

    // Standard filters on the regions that suit them (off by default); takes effect with
    // the next entry.
    void EnableFilters(bool on) { filtersOn = on; }
    // For an owner that filters the data itself and codes it in blocks of both kinds: the
    // records go through the owner's writer (which it saves, resets and restores with its
    // entries), and QueueFilterRecord puts one before the next byte Encode is given.
    void ShareFilterRecords(FilterRecordWriter* shared) { records = shared; }
    void QueueFilterRecord(const FilterUse& use) { pendingRecords.push_back({finder.End(), use}); }

    uint64_t PackedSize() const { return packedSize; }
    int Level() const { return level; }

private:
    void Process(bool final);
    [[nodiscard]] bool FlushOutput();
    void AppendInput(const uint8_t* data, size_t size);
    // Filter step (lz_encoder_filters.cpp).
    void BeginFilters(bool solid);
    void PassThroughFilters(bool final);
    void PlaceFilterRecords(uint32_t from, size_t firstToken);

    int level;
    MatchFinderParams finderParams;
    uint32_t segmentBytes;
    std::unique_ptr<LzParser> parser;
    MatchFinder finder;
    bool ready = false;  // finder allocated and holding a valid history

    BitWriter out;
    LzBlockWriter writer{out};
    BlockSplitter splitter{writer};
    LzState state;
    uint32_t pos = 1;  // parse position in the finder's buffer

    // The state at the start of the entry, for DiscardEntry.
    bool canGoBack = false;
    MatchFinder::Mark entryMark{};
    LzState entryState;
    LzBlockWriter::Saved entryTables{};

    PackedSink* sink = nullptr;
    uint64_t packedSize = 0;
    bool sinkFailed = false;

    // Filters: blocks already in the finder (at pos, finder position) whose records go
    // into the token stream before the token that produces their first byte.
    struct PendingRecord {
        uint32_t pos;
        FilterUse use;
    };
    bool filtersOn = false;
    bool entryFilters = false;  // filtersOn when the entry began
    FilterStage filterStage;
    FilterRecordWriter ownRecords;
    FilterRecordWriter* records = &ownRecords;
    FilterRecordWriter::Saved entryRecords;
    std::vector<PendingRecord> pendingRecords;
};

}  // namespace zem::pack
