// The native standard filters. Sizes, widths and channel counts come from registers that a
// filter record may set to anything; arithmetic is 32-bit as in the machine, loops run in
// 64 bits so that no step can wrap, and every position derived from a register other than
// the checked size is masked like a program's memory access.
#include "unpack/standard_filters.h"

#include "unpack/filter_memory.h"
#include "unpack/filter_vm.h"

namespace zem {

namespace {

// The largest block the in-place filters accept, and the largest for the filters that
// write their output after the input.
constexpr int32_t kInPlaceLimit = int32_t(kVmWorkAreaSize);
constexpr int32_t kCopyLimit = int32_t(kVmWorkAreaSize / 2);

inline void StoreGlobal(uint8_t* memory, uint32_t field, uint32_t value) {
    Store32(memory + kVmGlobalAddress + field, value);
}

inline uint32_t Magnitude(int32_t value) {
    return value < 0 ? 0u - uint32_t(value) : uint32_t(value);
}

// Relative call (and jump) targets were made absolute when the archive was written; undo
// it for targets inside a 16 MiB image.
void X86Filter(uint8_t* memory, const uint32_t* r, bool jumps) {
    int32_t size = int32_t(r[4]);
    uint32_t fileOffset = r[6];
    if (size >= kInPlaceLimit || size < 4) return;
    const uint8_t secondMarker = jumps ? 0xE9 : 0xE8;
    constexpr int32_t kImageSize = 0x1000000;
    for (int32_t cur = 0; cur < size - 4;) {
        uint8_t b = memory[cur++];
        if (b != 0xE8 && b != secondMarker) continue;
        int32_t pos = int32_t(uint32_t(cur) + fileOffset);
        uint8_t* field = memory + cur;
        int32_t addr = int32_t(Load32(field));
        if (addr < 0) {
            if (int32_t(uint32_t(addr) + uint32_t(pos)) >= 0) {
                Store32(field, uint32_t(addr) + uint32_t(kImageSize));
            }
        } else if (addr < kImageSize) {
            Store32(field, uint32_t(addr) - uint32_t(pos));
        }
        cur += 4;
    }
}

uint32_t GetBits(const uint8_t* data, uint32_t bitPos, uint32_t count) {
    uint32_t value = Load32(data + bitPos / 8) >> (bitPos % 8);
    return value & (0xFFFFFFFFu >> (32 - count));
}

void SetBits(uint8_t* data, uint32_t value, uint32_t bitPos, uint32_t count) {
    uint32_t shift = bitPos % 8;
    uint32_t mask = ~((0xFFFFFFFFu >> (32 - count)) << shift);
    value <<= shift;
    for (uint32_t i = 0; i < 4; i++) {
        uint8_t& byte = data[bitPos / 8 + i];
        byte = uint8_t((byte & mask) | value);
        mask = (mask >> 8) | 0xFF000000u;
        value >>= 8;
    }
}

// Branch targets in 16-byte bundles: which of the three 41-bit slots may hold a branch
// depends on the bundle's template (low five bits of its first byte).
void Ia64Filter(uint8_t* memory, const uint32_t* r) {
    static const uint8_t kSlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
    int32_t size = int32_t(r[4]);
    uint32_t offset = r[6] >> 4;
    if (size >= kInPlaceLimit || size < 21) return;
    for (int32_t p = 0; p < size - 21; p += 16, offset++) {
        uint8_t* bundle = memory + p;
        int32_t t = (bundle[0] & 0x1F) - 16;
        if (t < 0 || kSlotMasks[t] == 0) continue;
        for (uint32_t slot = 0; slot < 3; slot++) {
            if ((kSlotMasks[t] & (1u << slot)) == 0) continue;
            uint32_t start = slot * 41 + 5;
            if (GetBits(bundle, start + 37, 4) != 5) continue;
            uint32_t target = GetBits(bundle, start + 13, 20);
            SetBits(bundle, (target - offset) & 0xFFFFF, start + 13, 20);
        }
    }
}

// Channels were stored one after another, each as negated byte deltas; interleave them
// again behind the input.
void DeltaFilter(uint8_t* memory, const uint32_t* r) {
    int32_t size = int32_t(r[4]);
    int64_t channels = int32_t(r[0]);
    StoreGlobal(memory, kGlobalOutputPos, uint32_t(size));
    if (size >= kCopyLimit) return;
    int32_t src = 0;
    // A channel that starts at or after the block's end produces nothing.
    for (int64_t c = 0; c < channels && c < size; c++) {
        uint8_t prev = 0;
        for (int64_t dst = int64_t(size) + c; dst < 2 * int64_t(size); dst += channels) {
            prev = uint8_t(prev - memory[src++]);
            memory[dst] = prev;
        }
    }
}

// Paeth-style prediction of a byte from its left, upper and upper-left neighbours.
inline uint32_t PredictRgb(uint32_t prev, uint32_t up, uint32_t upLeft) {
    int32_t pred = int32_t(prev + up - upLeft);
    uint32_t pa = Magnitude(pred - int32_t(prev));
    uint32_t pb = Magnitude(pred - int32_t(up));
    uint32_t pc = Magnitude(pred - int32_t(upLeft));
    if (pa <= pb && pa <= pc) return prev;
    return pb <= pc ? up : upLeft;
}

// Three colour planes of a picture with `width` bytes a row, predicted from the pixels left
// of and above each one; then green is added back into red and blue. The upper neighbours
// come from the width a record chose, so their positions are masked.
void RgbFilter(uint8_t* memory, const uint32_t* r) {
    int32_t size = int32_t(r[4]);
    uint32_t width = r[0] - 3;
    int32_t posR = int32_t(r[1]);
    StoreGlobal(memory, kGlobalOutputPos, uint32_t(size));
    if (size >= kCopyLimit || posR < 0) return;
    uint8_t* out = memory + size;
    int32_t src = 0;
    for (int32_t c = 0; c < 3; c++) {
        uint32_t prev = 0;
        for (int32_t i = c; i < size; i += 3) {
            int32_t up = int32_t(uint32_t(i) - width);
            uint32_t pred = prev;
            if (up >= 3) {
                uint32_t upAt = uint32_t(size) + uint32_t(up);
                pred = PredictRgb(prev, memory[upAt & kVmMemoryMask],
                                  memory[(upAt - 3) & kVmMemoryMask]);
            }
            prev = (pred - memory[src++]) & 0xFF;
            out[i] = uint8_t(prev);
        }
    }
    for (int64_t i = posR; i < int64_t(size) - 2; i += 3) {
        uint8_t green = out[i + 1];
        out[i] = uint8_t(out[i] + green);
        out[i + 2] = uint8_t(out[i + 2] + green);
    }
}

// One channel of audio samples predicted from the last three deltas with weights k1..k3,
// which adapt every 32 samples towards the smallest accumulated error.
struct AudioChannel {
    uint32_t prevByte = 0, prevDelta = 0;
    int32_t d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t dif[7] = {};
    uint32_t count = 0;

    uint8_t Decode(uint8_t cur) {
        d3 = d2;
        d2 = int32_t(prevDelta - uint32_t(d1));
        d1 = int32_t(prevDelta);
        uint32_t pred = 8 * prevByte + uint32_t(k1) * uint32_t(d1) + uint32_t(k2) * uint32_t(d2) +
                        uint32_t(k3) * uint32_t(d3);
        pred = ((pred >> 3) & 0xFF) - cur;
        prevDelta = uint32_t(int32_t(int8_t(uint8_t(pred - prevByte))));
        prevByte = pred;
        int32_t d = int32_t(int8_t(cur)) * 8;
        const int32_t terms[7] = {d, d - d1, d + d1, d - d2, d + d2, d - d3, d + d3};
        for (int i = 0; i < 7; i++) dif[i] += Magnitude(terms[i]);
        if ((count & 0x1F) == 0) Adapt();
        count++;
        return uint8_t(pred);
    }

    void Adapt() {
        uint32_t best = 0;
        for (uint32_t i = 1; i < 7; i++) {
            if (dif[i] < dif[best]) best = i;
        }
        for (uint32_t& d : dif) d = 0;
        switch (best) {
            case 1:
                if (k1 >= -16) k1--;
                break;
            case 2:
                if (k1 < 16) k1++;
                break;
            case 3:
                if (k2 >= -16) k2--;
                break;
            case 4:
                if (k2 < 16) k2++;
                break;
            case 5:
                if (k3 >= -16) k3--;
                break;
            case 6:
                if (k3 < 16) k3++;
                break;
            default:
                break;
        }
    }
};

void AudioFilter(uint8_t* memory, const uint32_t* r) {
    int32_t size = int32_t(r[4]);
    int64_t channels = int32_t(r[0]);
    StoreGlobal(memory, kGlobalOutputPos, uint32_t(size));
    if (size >= kCopyLimit) return;
    uint8_t* out = memory + size;
    int32_t src = 0;
    for (int64_t c = 0; c < channels && c < size; c++) {
        AudioChannel channel;
        for (int64_t i = c; i < size; i += channels) out[i] = channel.Decode(memory[src++]);
    }
}

// Text whose lower-case letters were stored as 2 followed by the upper-case one (2 2
// stands for 2 itself); the output is shorter than the input.
void UpcaseFilter(uint8_t* memory, const uint32_t* r) {
    int32_t size = int32_t(r[4]);
    if (size >= kCopyLimit) return;
    int32_t src = 0, dst = size;
    while (src < size) {
        uint8_t b = memory[src++];
        if (b == 2) {
            b = memory[src++];
            if (b != 2) b = uint8_t(b - 32);
        }
        memory[dst++] = b;
    }
    StoreGlobal(memory, kGlobalBlockLength, uint32_t(dst - size));
    StoreGlobal(memory, kGlobalOutputPos, uint32_t(size));
}

}  // namespace

void RunStandardFilter(uint32_t type, uint8_t* memory, const uint32_t* r) {
    switch (type) {
        case FILTER_X86_CALL:
            X86Filter(memory, r, false);
            break;
        case FILTER_X86_CALL_JUMP:
            X86Filter(memory, r, true);
            break;
        case FILTER_IA64:
            Ia64Filter(memory, r);
            break;
        case FILTER_RGB:
            RgbFilter(memory, r);
            break;
        case FILTER_AUDIO:
            AudioFilter(memory, r);
            break;
        case FILTER_DELTA:
            DeltaFilter(memory, r);
            break;
        case FILTER_UPCASE:
            UpcaseFilter(memory, r);
            break;
        default:
            break;
    }
}

}  // namespace zem
