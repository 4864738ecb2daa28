// The encoding direction of PPM blocks: the block header and each model symbol through the
// decoder's own model (the same update rules in the same order) with a carry-less range
// encoder, so that the decoder meets exactly the states this side left.
#pragma once

#include <cstdint>
#include <vector>

#include "unpack/ppm_model.h"

namespace zem::pack {

// low, range  the coder's interval, kept exactly as the decoder keeps its own.
class RangeEncoder {
public:
    void Start(std::vector<uint8_t>* output) {
        out = output;
        low = 0;
        range = 0xFFFFFFFF;
    }
    void Encode(uint32_t lowCount, uint32_t highCount, uint32_t scale) {
        range /= scale;
        low += lowCount * range;
        range *= highCount - lowCount;
    }
    void EncodeShift(uint32_t lowCount, uint32_t highCount, uint32_t shift) {
        range >>= shift;
        low += lowCount * range;
        range *= highCount - lowCount;
    }
    // Mirrors the decoder's normalisation: whenever it takes a byte, this gives it.
    void Normalize() {
        for (;;) {
            if ((low ^ (low + range)) >= RangeDecoder::kTop) {
                if (range >= RangeDecoder::kBottom) break;
                range = (0 - low) & (RangeDecoder::kBottom - 1);
            }
            ShiftByte();
        }
    }
    // The four bytes the decoder holds in its code register at the end.
    void Flush() {
        for (int i = 0; i < 4; i++) ShiftByte();
    }

private:
    void ShiftByte() {
        out->push_back(uint8_t(low >> 24));
        range <<= 8;
        low <<= 8;
    }
    std::vector<uint8_t>* out = nullptr;
    uint32_t low = 0;
    uint32_t range = 0;
};

// Orders a block header can name: 2 to 16, then 19, 22, ... 64.
[[nodiscard]] bool IsPpmOrder(int32_t order);

// Use: StartBlock (a new model, or the model kept from the previous block), any number of
// EncodeSymbol, FinishBlock; the block's bytes are appended to the output vector.
class PpmSymbolEncoder {
public:
    explicit PpmSymbolEncoder(std::vector<uint8_t>* output) : out(output) {}

    // newEscape: the escape byte to announce, or -1 to keep the decoder's. False when the
    // order cannot be written or the memory cannot be had.
    [[nodiscard]] bool StartBlock(bool newModel, int32_t order, uint32_t megabytes,
                                  int32_t newEscape);
    // False when the model cannot code the symbol (it escaped past its root).
    [[nodiscard]] bool EncodeSymbol(uint32_t symbol);
    void FinishBlock() { coder.Flush(); }
    bool HasModel() const { return model.HasMemory(); }

private:
    void EncodeInFirstContext(uint32_t symbol);
    void EncodeBinary(uint32_t symbol);
    [[nodiscard]] bool EncodeAfterEscape(uint32_t symbol);

    std::vector<uint8_t>* out;
    RangeEncoder coder;
    PpmModel model;
};

}  // namespace zem::pack
