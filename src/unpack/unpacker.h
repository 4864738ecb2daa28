// The Unpacker: turns the packed data of an entry into its bytes. Owns the 4 MiB window,
// the input reader and its refill from the channel, the clipped output path and all decoder
// state, part of which survives from one entry to the next in solid archives.
#pragma once

#include <cstdint>

#include "format/lz_format.h"
#include "platform/text.h"
#include "unpack/bit_reader.h"
#include "unpack/filter_vm.h"
#include "unpack/huff_table.h"
#include "unpack/packed_io.h"
#include "unpack/ppm_model.h"

namespace zem {

using lz::kBitLenSymbols;
using lz::kDistSymbols;
using lz::kLowDistSymbols;
using lz::kMainSymbols;
using lz::kRepLenSymbols;
using lz::kTableLengths;
using lz::kWindowMask;
using lz::kWindowSize;

enum BlockType : int32_t { kBlockLz = 0, kBlockPpm = 1 };

// A flush is due once fewer free window bytes than this lie ahead of unpPos; one decoding
// step writes at most this many (a 258-byte match with both distance bonuses).
constexpr uint32_t kFlushMargin = 260;

inline bool FlushIsDue(uint32_t flushedPos, uint32_t unpPos) {
    return ((flushedPos - unpPos) & kWindowMask) < kFlushMargin && flushedPos != unpPos;
}

struct FilterRecord;

// Fields. "Solid" marks what survives into the next entry of a solid archive; the rest is
// set again for every entry by ResetState.
//   reader            packed input of the entry; pos never exceeds readTop by more than one
//                     decoding step reads, and the refill keeps that inside the buffer.
//   channel           source of packed and sink of unpacked bytes; not owned.
//   ppm               solid; the PPM model with its memory (none until a PPM block asks).
//   ppmEscape         solid; escape symbol of PPM blocks, 2 after a reset.
//   vm                solid; the filter machine, its memory allocated by the first record.
//   filters, pendingFilters, oldFilterLengths, lastFilter
//                     solid; filter definitions, runs waiting for their window block, last
//                     block length per filter number, the filter used when a record names none.
//                     Every run in pendingFilters has its definition in filters.
//   recordReader      the bytes of the filter record being read (allocated with vm's memory).
//   tablesRead        solid; a complete set of LZ tables is loaded.
//   mainTable .. repLenTable  solid; the four LZ decode tables.
//   bitLenTable       code-length codes, used only while a block header is read.
//   oldDist           solid; the four latest distances, newest first.
//   lastDist, lastLength  solid; the last match, repeated by main symbol 258.
//   unpPos            solid; window position of the next byte, always below kWindowSize
//                     whenever control leaves the decoding loop.
//   flushedPos        solid; bytes before it (cyclically, back to unpPos) are passed on.
//   readTop           valid bytes in reader.buffer, 0..kInputBufferSize.
//   readBorder        readTop - 30: decoding refills once reader.pos passes it.
//   prevLengths       solid; code lengths of the last table set, base of delta-coded ones.
//   blockType         solid; kBlockLz or kBlockPpm.
//   window            kWindowSize bytes, positions masked with kWindowMask.
//   destSize          bytes the entry must produce; output beyond it is dropped.
//   writtenSize       bytes produced so far, counted on past destSize.
//   prevLowDist, lowDistRepeat  solid; low four distance bits repeated for the next
//                     lowDistRepeat distances of the upper slots.
class Unpacker {
public:
    Unpacker() = default;
    ~Unpacker() { Destroy(); }
    Unpacker(const Unpacker&) = delete;
    Unpacker& operator=(const Unpacker&) = delete;

    void Create(PackedIo* io);
    // Uses externalWindow (kWindowSize bytes, not freed here) or allocates a zeroed window.
    void Init(uint8_t* externalWindow = nullptr);
    void SetOutputSize(int64_t size) { destSize = size; }
    // Decodes one entry of unpack version 29 or 36; other versions do nothing.
    void Unpack(uint32_t version, bool solid);
    void Destroy();

    void ResetState(bool solid);
    [[nodiscard]] bool FillInput();
    void WriteArea(uint32_t start, uint32_t end);
    void WriteData(const uint8_t* data, uint32_t size);

    // LZ decoder.
    void DecodeCurrent(bool solid);
    [[nodiscard]] bool ReadBlockHeader();
    [[nodiscard]] bool ReadBlockEnd();
    void CopyMatch(uint32_t length, uint32_t distance);

    // Where PPM blocks and filter records join the LZ decoder.
    [[nodiscard]] bool StartPpmBlock();
    [[nodiscard]] bool DecodePpmStep();
    [[nodiscard]] bool ReadFilterRecord();
    [[nodiscard]] bool ReadFilterRecordPpm();
    void FlushWindow();
    void ResetFilters();

    // Filter records: false rejects the record and stops the entry.
    [[nodiscard]] bool AddFilter(uint32_t firstByte, const uint8_t* bytes, uint32_t size);
    void ExecuteFilter(FilterProgram& program);

    BitReader reader;
    PackedIo* channel = nullptr;
    PpmModel ppm;
    int32_t ppmEscape = 2;
    FilterVm vm;
    BitReader recordReader;
    GrowArray<FilterRecord*> filters;
    GrowArray<FilterRecord*> pendingFilters;
    GrowArray<int32_t> oldFilterLengths;
    int32_t lastFilter = 0;
    // Memory held by all definitions and queued runs together, kept below a limit so that
    // a few bytes of records cannot make the unpacker take gigabytes.
    uint64_t filterBytes = 0;
    bool tablesRead = false;
    HuffTable mainTable{};
    HuffTable distTable{};
    HuffTable lowDistTable{};
    HuffTable repLenTable{};
    HuffTable bitLenTable{};
    uint32_t oldDist[4] = {};
    uint32_t lastDist = 0;
    uint32_t lastLength = 0;
    uint32_t unpPos = 0;
    uint32_t flushedPos = 0;
    int32_t readTop = 0;
    int32_t readBorder = 0;
    uint8_t prevLengths[kTableLengths] = {};
    int32_t blockType = kBlockLz;
    uint8_t* window = nullptr;
    bool windowIsExternal = false;
    int64_t destSize = 0;
    int64_t writtenSize = 0;
    int32_t prevLowDist = 0;
    int32_t lowDistRepeat = 0;

private:
    void ReadBitLengths(uint8_t* bitLengths);
    [[nodiscard]] bool ReadCodeLengths(uint8_t* lengths);
    [[nodiscard]] bool DecodeLzRun();
    void PushDistance(uint32_t distance);
    [[nodiscard]] int32_t DecodePpmChar();
    [[nodiscard]] bool DecodePpmEscape();
    void EnsureFilterMemory();
    void QueueFilterRun(FilterRecord* run);
    void LoadFilterBlock(uint32_t blockStart, uint32_t blockLength);
    void RunWithPersistentData(FilterRecord& run);
    // Counts the record's present size against the limit; false when that is exceeded.
    [[nodiscard]] bool ChargeFilterMemory(FilterRecord& record);
    void DropRecord(FilterRecord* record);
    // Zero-filled up to here beyond the loaded bytes of recordReader.
    uint32_t recordBytesUsed = 0;
};

}  // namespace zem
