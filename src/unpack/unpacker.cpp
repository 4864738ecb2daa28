// The unpacker frame: life cycle, the state reset between entries, the dispatch by unpack
// version, the input refill and the output path clipped to the entry's size.
#include "unpack/unpacker.h"

#include <cstring>

#include "format/block_format.h"
#include "report/error_handler.h"

namespace zem {

namespace {

// Refill once fewer unread bytes than this remain: one decoding step reads far less.
constexpr int32_t kReadBorderMargin = 30;
// The unread tail moves to the front only when more than half of the buffer is consumed.
constexpr int32_t kCompactThreshold = kInputBufferSize / 2;

}  // namespace

void Unpacker::Create(PackedIo* io) {
    Destroy();
    reader.Create();
    channel = io;
}

void Unpacker::Init(uint8_t* externalWindow) {
    if (window != nullptr && !windowIsExternal) Release(window);
    if (externalWindow != nullptr) {
        window = externalWindow;
        windowIsExternal = true;
    } else {
        // Matches may reach before the first byte of the run; they read zeros, never what
        // the heap held before.
        window = static_cast<uint8_t*>(AllocateZeroed(kWindowSize));
        if (window == nullptr) Errors().ReportMemoryError();
        windowIsExternal = false;
    }
    ResetState(false);
}

void Unpacker::Unpack(uint32_t version, bool solid) {
    if (window == nullptr || reader.buffer == nullptr) return;
    if (version == format::kVersionCurrent || version == format::kVersionCurrentAlt) {
        DecodeCurrent(solid);
    }
}

void Unpacker::Destroy() {
    if (window != nullptr && !windowIsExternal) Release(window);
    window = nullptr;
    windowIsExternal = false;
    ResetFilters();
    filters.Clear();
    pendingFilters.Clear();
    oldFilterLengths.Clear();
    ppm.FreeMemory();
    reader.Destroy();
}

void Unpacker::ResetState(bool solid) {
    if (!solid) {
        tablesRead = false;
        std::memset(oldDist, 0, sizeof(oldDist));
        lastDist = 0;
        lastLength = 0;
        std::memset(prevLengths, 0, sizeof(prevLengths));
        std::memset(&mainTable, 0, sizeof(mainTable));
        std::memset(&distTable, 0, sizeof(distTable));
        std::memset(&lowDistTable, 0, sizeof(lowDistTable));
        std::memset(&repLenTable, 0, sizeof(repLenTable));
        std::memset(&bitLenTable, 0, sizeof(bitLenTable));
        unpPos = 0;
        flushedPos = 0;
        ppmEscape = 2;
        blockType = kBlockLz;
        ResetFilters();
    }
    reader.Reset();
    writtenSize = 0;
    readTop = 0;
    readBorder = 0;
}

bool Unpacker::FillInput() {
    int32_t dataSize = readTop - reader.pos;
    if (dataSize < 0) return false;
    if (reader.pos > kCompactThreshold) {
        if (dataSize > 0) std::memmove(reader.buffer, reader.buffer + reader.pos, size_t(dataSize));
        reader.pos = 0;
        readTop = dataSize;
    }
    int32_t request = (kInputBufferSize - readTop) & ~int32_t(15);
    int32_t got = channel->ReadPacked(reader.buffer + readTop, request);
    // A channel never delivers more than asked; if one did, the rest is not taken.
    if (got > 0) readTop += got < request ? got : request;
    readBorder = readTop - kReadBorderMargin;
    return got != -1;
}

void Unpacker::WriteArea(uint32_t start, uint32_t end) {
    if (end < start) {
        WriteData(window + start, (0 - start) & kWindowMask);
        WriteData(window, end);
    } else {
        WriteData(window + start, end - start);
    }
}

void Unpacker::WriteData(const uint8_t* data, uint32_t size) {
    if (writtenSize >= destSize) return;
    int64_t room = destSize - writtenSize;
    channel->WriteUnpacked(data, size_t(room < int64_t(size) ? room : int64_t(size)));
    writtenSize += size;
}

}  // namespace zem
