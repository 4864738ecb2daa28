// Entry handling, window feeding and block cutting of the LZ compressor.
#include "pack/lz_encoder.h"

#include <algorithm>

namespace zem::pack {

namespace {

// Bytes of input kept unparsed behind the parse position until the entry ends, so that
// every copy can reach its full length.
constexpr uint32_t kLookahead = kMaxCopy + 1;
// Tokens that make statistics worth pricing with.
constexpr uint64_t kPricingTokens = 4000;

struct LevelConfig {
    MatchFinderParams finder;
    uint32_t segmentBytes;  // input parsed per segment of the block splitter
    uint32_t maxSegments;
    bool optimal;
    bool fast;
    LazyParams lazy;
    OptimalParams opt;
};

LevelConfig ConfigFor(int level) {
    LevelConfig c{};
    // The fastest level cuts blocks from fewer, longer segments: each cut plans tables.
    c.segmentBytes = level <= 1 ? 65536 : level <= 3 ? 16384 : 4096;
    c.maxSegments = level <= 1 ? 8 : 64;
    switch (level) {
        case 1:
            c.finder = {FinderKind::kBuckets, 16, 1, 64};
            c.fast = true;
            break;
        case 2:
            c.finder = {FinderKind::kChains, 17, 12, 64};
            c.lazy.lazySteps = 1;
            break;
        case 3:
            c.finder = {FinderKind::kChains, 18, 32, 128};
            c.lazy.lazySteps = 2;
            break;
        case 4:
            c.finder = {FinderKind::kTrees, 18, 12, 48};
            c.optimal = true;
            c.opt = {1, 48};
            break;
        default:
            c.finder = {FinderKind::kTrees, 20, 96, 192};
            c.optimal = true;
            c.opt = {2, 192};
            break;
    }
    return c;
}

}  // namespace

LzEncoder::LzEncoder(int requestedLevel)
    : level(std::min(std::max(requestedLevel, kMinLevel), kMaxLevel)) {
    LevelConfig config = ConfigFor(level);
    finderParams = config.finder;
    segmentBytes = config.segmentBytes;
    splitter.SetMaxSegments(config.maxSegments);
    parser = config.optimal ? MakeOptimalParser(config.opt)
             : config.fast  ? MakeFastParser()
                            : MakeLazyParser(config.lazy);
}

void LzEncoder::BeginEntry(bool solid, PackedSink& newSink) {
    sink = &newSink;
    packedSize = 0;
    sinkFailed = false;
    canGoBack = ready;
    if (!ready) {
        finder.Init(finderParams);
        pos = finder.End();
        ready = true;
        solid = false;
    }
    entryMark = finder.GetMark();
    entryState = state;
    writer.Save(&entryTables);
    BeginFilters(solid);
    if (!solid) {
        finder.ForgetHistory();
        pos = finder.End();
        state = LzState();
        writer.ForgetTables();
    }
}

bool LzEncoder::Encode(const uint8_t* data, size_t size) {
    if (entryFilters) {
        filterStage.Take(data, size);
        PassThroughFilters(false);
    } else {
        AppendInput(data, size);
    }
    return FlushOutput();
}

void LzEncoder::AppendInput(const uint8_t* data, size_t size) {
    while (size != 0 && !sinkFailed) {
        size_t taken = finder.Append(data, size);
        data += taken;
        size -= taken;
        if (finder.FreeSpace() == 0) {
            Process(false);
            uint32_t shift = finder.SlideIfFull(pos);
            pos -= shift;
            for (PendingRecord& record : pendingRecords) record.pos -= shift;
            if (shift != 0) canGoBack = false;
        }
    }
}

bool LzEncoder::EndEntry() {
    if (entryFilters) PassThroughFilters(true);
    Process(true);
    splitter.Flush();
    // The tables stay in force: a following solid entry renews them with its first block
    // when new ones pay (an end-of-block code and one bit more than renewing here).
    writer.EndEntry(false);
    return FlushOutput();
}

bool LzEncoder::EndStretch() {
    if (entryFilters) PassThroughFilters(true);
    Process(true);
    splitter.Flush();
    writer.EndStretch();
    return FlushOutput();
}

void LzEncoder::AddWindowBytes(const uint8_t* data, size_t size) {
    while (size != 0) {
        size_t taken = finder.Append(data, size);
        data += taken;
        size -= taken;
        // Indexed as far as the parse would have, so that the window can slide; the rest is
        // indexed by the next search, with the data after it in view.
        uint32_t end = finder.End();
        uint32_t indexTo = end > pos + kLookahead ? end - kLookahead : pos;
        if (finderParams.kind == FinderKind::kBuckets) {
            for (uint32_t p = pos; p < indexTo; p++) finder.Remember(p);
        } else {
            finder.InsertUpTo(indexTo);
        }
        pos = indexTo;
        if (finder.FreeSpace() == 0) {
            uint32_t shift = finder.SlideIfFull(pos);
            pos -= shift;
            if (shift != 0) canGoBack = false;
        }
    }
    pos = finder.End();
}

bool LzEncoder::DiscardEntry() {
    if (!canGoBack) return false;
    finder.RollBack(entryMark);
    pos = finder.End();
    state = entryState;
    writer.Restore(entryTables);
    if (records == &ownRecords) records->Restore(entryRecords);
    return true;
}

void LzEncoder::Process(bool final) {
    uint32_t end = finder.End();
    uint32_t limit = final ? end : (end > pos + kLookahead ? end - kLookahead : pos);
    SymbolCounts recent;
    while (pos < limit) {
        uint32_t segmentEnd = std::min(limit, pos + segmentBytes);
        splitter.RecentCounts(kPricingTokens, recent);
        parser->SetStatistics(recent, writer.HasTables() ? writer.Lengths() : nullptr);
        uint32_t from = pos;
        size_t firstToken = splitter.Tokens().size();
        pos = parser->Parse(finder, pos, segmentEnd, end, state, splitter.Tokens());
        if (!pendingRecords.empty()) PlaceFilterRecords(from, firstToken);
        splitter.EndSegment();
        (void)FlushOutput();
    }
}

bool LzEncoder::FlushOutput() {
    std::vector<uint8_t>& bytes = out.Bytes();
    if (!bytes.empty() && !sinkFailed) {
        if (!sink->WritePacked(bytes.data(), bytes.size())) sinkFailed = true;
        packedSize += bytes.size();
    }
    out.ClearBytes();
    return !sinkFailed;
}

}  // namespace zem::pack
