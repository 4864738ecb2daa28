// Bit output of the compressor: fields written most significant bit first into a growing
// byte buffer, the mirror of the decoders' bit reader. Whole bytes can be taken out while a
// partial byte stays behind for the next field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zem::pack {

// State:
//   bytes    finished bytes not yet taken by the owner.
//   pending  the last pendingBits bits written, right-aligned; pendingBits < 32 between calls.
class BitWriter {
public:
    // count 0..32; value must fit in count bits.
    void PutBits(uint32_t value, uint32_t count) {
        pending = (pending << count) | value;
        pendingBits += count;
        if (pendingBits >= 32) {
            pendingBits -= 32;
            uint32_t word = uint32_t(pending >> pendingBits);
            uint8_t out[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8),
                              uint8_t(word)};
            bytes.insert(bytes.end(), out, out + 4);
        }
    }

    // Pads with zero bits up to the next byte boundary and moves every whole byte out.
    void AlignToByte() {
        PutBits(0, (8 - (pendingBits & 7)) & 7);
        while (pendingBits >= 8) {
            pendingBits -= 8;
            bytes.push_back(uint8_t(pending >> pendingBits));
        }
    }

    // Bits written since the start, for cost checks.
    uint64_t BitCount() const { return (uint64_t(takenBytes) + bytes.size()) * 8 + pendingBits; }

    // Finished bytes, handed out and forgotten; the partial byte stays.
    std::vector<uint8_t>& Bytes() { return bytes; }
    void ClearBytes() {
        takenBytes += bytes.size();
        bytes.clear();
    }

private:
    std::vector<uint8_t> bytes;
    uint64_t pending = 0;
    uint32_t pendingBits = 0;
    uint64_t takenBytes = 0;
};

}  // namespace zem::pack
