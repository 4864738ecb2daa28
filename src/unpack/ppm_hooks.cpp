// Where PPM blocks join the LZ decoder: the block start, one PPM step with its escape
// codes (new block header, end of entry, filter record, matches) and filter records read
// as PPM symbols. A decoding error leaves a fresh minimal model and stops the entry.
#include "report/error_handler.h"
#include "unpack/unpacker.h"

namespace zem {

namespace {

enum PpmEscapeCode : int32_t {
    kEscapeNewTables = 0,
    kEscapeEndOfEntry = 2,
    kEscapeFilterRecord = 3,
    kEscapeMatch = 4,
    kEscapeRun = 5,
};

void RefillForPpm(void* owner) {
    // A failed refill leaves the buffer as it is; the decoding loop notices it.
    (void)static_cast<Unpacker*>(owner)->FillInput();
}

}  // namespace

bool Unpacker::StartPpmBlock() {
    PpmByteSource source;
    source.buffer = reader.buffer;
    source.pos = &reader.pos;
    source.bufferSize = kInputBufferSize;
    source.refill = RefillForPpm;
    source.owner = this;
    PpmStart start = ppm.DecodeInit(source, ppmEscape);
    if (start == PpmStart::kOutOfMemory) Errors().ReportMemoryError();
    return start == PpmStart::kReady;
}

// Every -1 of the model resets it and returns the decoder to LZ blocks.
int32_t Unpacker::DecodePpmChar() {
    int32_t ch = ppm.DecodeChar();
    if (ch == -1) {
        if (!ppm.ResetMinimal()) Errors().ReportMemoryError();
        blockType = kBlockLz;
    }
    return ch;
}

// Literals follow each other here for as long as the decoding loop would find nothing to
// do between them: the input before its refill border, the window before its flush margin.
bool Unpacker::DecodePpmStep() {
    for (;;) {
        int32_t ch = DecodePpmChar();
        if (ch == -1) return false;
        if (ch == ppmEscape) return DecodePpmEscape();
        window[unpPos] = uint8_t(ch);
        unpPos = (unpPos + 1) & kWindowMask;
        if (reader.pos > readBorder || FlushIsDue(flushedPos, unpPos)) return true;
    }
}

// After the escape byte: its code and what the code carries.
bool Unpacker::DecodePpmEscape() {
    int32_t code = DecodePpmChar();
    switch (code) {
        case -1:
        case kEscapeEndOfEntry:
            return false;
        case kEscapeNewTables:
            return ReadBlockHeader();
        case kEscapeFilterRecord:
            return ReadFilterRecordPpm();
        case kEscapeMatch: {
            uint32_t distance = 0;
            for (int i = 0; i < 3; i++) {
                int32_t part = DecodePpmChar();
                if (part == -1) return false;
                distance = (distance << 8) | uint32_t(part);
            }
            int32_t length = DecodePpmChar();
            if (length == -1) return false;
            CopyMatch(uint32_t(length) + 32, distance + 2);
            return true;
        }
        case kEscapeRun: {
            int32_t length = DecodePpmChar();
            if (length == -1) return false;
            CopyMatch(uint32_t(length) + 4, 1);
            return true;
        }
        default:
            // Any other code stores the escape byte itself.
            window[unpPos] = uint8_t(ppmEscape);
            unpPos = (unpPos + 1) & kWindowMask;
            return true;
    }
}

// The fields of an LZ filter record, each byte a PPM symbol: the first byte, the record
// length (in the first byte, or one or two more symbols), the record.
bool Unpacker::ReadFilterRecordPpm() {
    int32_t firstByte = DecodePpmChar();
    if (firstByte == -1) return false;
    uint32_t size = (uint32_t(firstByte) & 7) + 1;
    if (size == 7) {
        int32_t extra = DecodePpmChar();
        if (extra == -1) return false;
        size = uint32_t(extra) + 7;
    } else if (size == 8) {
        int32_t high = DecodePpmChar();
        if (high == -1) return false;
        int32_t low = DecodePpmChar();
        if (low == -1) return false;
        size = uint32_t(high) * 256 + uint32_t(low);
    }
    EnsureFilterMemory();
    uint8_t* bytes = recordReader.buffer;
    for (uint32_t i = 0; i < size; i++) {
        int32_t b = DecodePpmChar();
        if (b == -1) return false;
        // Only the first kInputBufferSize bytes of a record can matter.
        if (i < uint32_t(kInputBufferSize)) bytes[i] = uint8_t(b);
    }
    return AddFilter(uint32_t(firstByte), bytes, size);
}

}  // namespace zem
