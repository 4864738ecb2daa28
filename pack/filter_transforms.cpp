// The forward standard filters, each the exact inverse of the reader's routine for the same
// registers.
#include "pack/filter_transforms.h"

#include <cstring>
#include <vector>

namespace zem::pack {

namespace {

constexpr int32_t kImageSize = 0x1000000;

uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Store32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// What the reader makes of a stored value at position pos.
uint32_t DecodeX86Value(uint32_t stored, int32_t pos) {
    int32_t addr = int32_t(stored);
    if (addr < 0) {
        if (int32_t(stored + uint32_t(pos)) >= 0) return stored + uint32_t(kImageSize);
        return stored;
    }
    return addr < kImageSize ? stored - uint32_t(pos) : stored;
}

// The stored form of a call target: absolute when it lies inside the image, shifted below
// zero when it lies in the last pos bytes below 16 MiB, as it is otherwise.
bool EncodeX86Value(uint32_t original, int32_t pos, uint32_t* stored) {
    const uint32_t candidates[3] = {original + uint32_t(pos), original - uint32_t(kImageSize),
                                    original};
    for (uint32_t c : candidates) {
        if (DecodeX86Value(c, pos) == original) {
            *stored = c;
            return true;
        }
    }
    return false;
}

// Mirror of the reader's predictor for one audio channel; Step takes the stored byte.
struct AudioPredictor {
    uint32_t prevByte = 0, prevDelta = 0;
    int32_t d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t dif[7] = {};
    uint32_t count = 0;

    uint32_t Predict() {
        d3 = d2;
        d2 = int32_t(prevDelta - uint32_t(d1));
        d1 = int32_t(prevDelta);
        uint32_t pred = 8 * prevByte + uint32_t(k1) * uint32_t(d1) + uint32_t(k2) * uint32_t(d2) +
                        uint32_t(k3) * uint32_t(d3);
        return (pred >> 3) & 0xFF;
    }

    void Update(uint32_t pred, uint8_t cur) {
        uint32_t value = pred - cur;
        prevDelta = uint32_t(int32_t(int8_t(uint8_t(value - prevByte))));
        prevByte = value;
        int32_t d = int32_t(int8_t(cur)) * 8;
        const int32_t terms[7] = {d, d - d1, d + d1, d - d2, d + d2, d - d3, d + d3};
        for (int i = 0; i < 7; i++) dif[i] += terms[i] < 0 ? 0u - uint32_t(terms[i]) : terms[i];
        if ((count & 0x1F) == 0) Adapt();
        count++;
    }

    void Adapt() {
        uint32_t best = 0;
        for (uint32_t i = 1; i < 7; i++) {
            if (dif[i] < dif[best]) best = i;
        }
        for (uint32_t& d : dif) d = 0;
        int32_t* weight = best == 0 ? nullptr : best <= 2 ? &k1 : best <= 4 ? &k2 : &k3;
        if (weight == nullptr) return;
        if (best % 2 == 1) {
            if (*weight >= -16) (*weight)--;
        } else if (*weight < 16) {
            (*weight)++;
        }
    }
};

uint32_t Distance(int32_t a, int32_t b) {
    return uint32_t(a > b ? a - b : b - a);
}

}  // namespace

bool EncodeX86(uint8_t* data, uint32_t size, uint32_t fileOffset, bool jumps) {
    if (size > kMaxInPlaceBlock || size < 4) return false;
    const uint8_t secondMarker = jumps ? 0xE9 : 0xE8;
    for (uint32_t cur = 0; cur + 4 < size;) {
        uint8_t b = data[cur++];
        if (b != 0xE8 && b != secondMarker) continue;
        int32_t pos = int32_t(cur + fileOffset);
        uint32_t stored;
        if (!EncodeX86Value(Load32(data + cur), pos, &stored)) return false;
        Store32(data + cur, stored);
        cur += 4;
    }
    return true;
}

bool EncodeDelta(const uint8_t* in, uint8_t* out, uint32_t size, uint32_t channels) {
    if (size > kMaxCopyBlock || channels == 0 || channels > size) return false;
    uint32_t dst = 0;
    for (uint32_t c = 0; c < channels; c++) {
        uint8_t prev = 0;
        for (uint32_t i = c; i < size; i += channels) {
            out[dst++] = uint8_t(prev - in[i]);
            prev = in[i];
        }
    }
    return true;
}

bool EncodeAudio(const uint8_t* in, uint8_t* out, uint32_t size, uint32_t channels) {
    if (size > kMaxCopyBlock || channels == 0 || channels > size) return false;
    uint32_t dst = 0;
    for (uint32_t c = 0; c < channels; c++) {
        AudioPredictor predictor;
        for (uint32_t i = c; i < size; i += channels) {
            uint32_t pred = predictor.Predict();
            uint8_t cur = uint8_t(pred - in[i]);
            predictor.Update(pred, cur);
            out[dst++] = cur;
        }
    }
    return true;
}

bool EncodeRgb(const uint8_t* in, uint8_t* out, uint32_t size, uint32_t stride, uint32_t posR) {
    // The reader predicts one colour plane after the other from bytes it has already
    // written; with a stride that is no multiple of 3 the byte above belongs to a plane it
    // has not yet written, whose memory holds what an earlier run left there.
    if (size > kMaxCopyBlock || stride < 3 || stride % 3 != 0 || stride > size || posR > 2) {
        return false;
    }
    // The reader adds green back last, so the prediction runs on the differences.
    std::vector<uint8_t> t(in, in + size);
    for (uint32_t i = posR; i + 2 < size; i += 3) {
        t[i] = uint8_t(t[i] - t[i + 1]);
        t[i + 2] = uint8_t(t[i + 2] - t[i + 1]);
    }
    uint32_t dst = 0;
    for (uint32_t c = 0; c < 3; c++) {
        int32_t prev = 0;
        for (uint32_t i = c; i < size; i += 3) {
            int32_t pred = prev;
            if (i >= stride + 3) {
                int32_t up = t[i - stride];
                int32_t upLeft = t[i - stride - 3];
                int32_t guess = prev + up - upLeft;
                uint32_t pa = Distance(guess, prev);
                uint32_t pb = Distance(guess, up);
                uint32_t pc = Distance(guess, upLeft);
                pred = pa <= pb && pa <= pc ? prev : pb <= pc ? up : upLeft;
            }
            out[dst++] = uint8_t(pred - t[i]);
            prev = t[i];
        }
    }
    return true;
}

}  // namespace zem::pack
