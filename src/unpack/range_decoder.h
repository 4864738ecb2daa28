// The range decoder of PPM blocks and the byte source it reads: packed bytes taken one at
// a time from the unpacker's input buffer, refilled through a callback shortly before the
// buffer's end. Everything here is inline: it runs several times for every decoded symbol.
#pragma once

#include <cstdint>

namespace zem {

// The unpacker's input as the range decoder sees it. The buffer holds bufferSize bytes;
// pos is the unpacker's own read index, shared with its bit reader.
struct PpmByteSource {
    const uint8_t* buffer = nullptr;
    int32_t* pos = nullptr;
    int32_t bufferSize = 0;
    // Refills the buffer (it may move the unread bytes to its front and change *pos).
    void (*refill)(void* owner) = nullptr;
    void* owner = nullptr;

    // Past the last bytes of the buffer (a refill that brought nothing) zeros come in, as
    // the decoder then runs on garbage until its own checks stop it.
    uint8_t NextByte() {
        int32_t at = *pos;
        if (at > bufferSize - kRefillMargin) {
            refill(owner);
            at = *pos;
            if (at >= bufferSize) return 0;
        }
        *pos = at + 1;
        return buffer[at];
    }

    static constexpr int32_t kRefillMargin = 30;
};

// low, code, range  the coder's interval and the code value inside it.
// lowCount, highCount, scale  the sub-range of the symbol just decoded, out of scale.
struct RangeDecoder {
    uint32_t low = 0;
    uint32_t code = 0;
    uint32_t range = 0;
    uint32_t lowCount = 0;
    uint32_t highCount = 0;
    uint32_t scale = 0;
    PpmByteSource input;

    void Start() {
        low = 0;
        code = 0;
        range = 0xFFFFFFFF;
        for (int i = 0; i < 4; i++) code = (code << 8) | input.NextByte();
    }

    // A scale above the range (only in a damaged model) yields a count no symbol has.
    uint32_t GetCurrentCount() {
        range /= scale;
        if (range == 0) return 0xFFFFFFFF;
        return (code - low) / range;
    }
    uint32_t GetCurrentShiftCount(uint32_t shift) {
        range >>= shift;
        return (code - low) / range;
    }
    void Decode() {
        low += range * lowCount;
        range *= highCount - lowCount;
    }
    void Normalize() {
        for (;;) {
            if ((low ^ (low + range)) >= kTop) {
                if (range >= kBottom) break;
                range = (0 - low) & (kBottom - 1);
            }
            code = (code << 8) | input.NextByte();
            range <<= 8;
            low <<= 8;
        }
    }

    static constexpr uint32_t kTop = 1u << 24;
    static constexpr uint32_t kBottom = 1u << 15;
};

}  // namespace zem
