// Bit output of the compressor: fields written most significant bit first into a growing
// byte buffer, the mirror of the decoders' bit reader. Whole bytes can be taken out while a
// partial byte stays behind for the next field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zem::pack {

// State:
//   bytes    finished bytes not yet taken by the owner, followed by the staged ones.
//   stage    the newest finished bytes (staged of them), moved into bytes in bulk, which keeps
//            a field's write free of growing the vector.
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
            if (staged == kStageSize) Unstage();
            stage[staged] = uint8_t(word >> 24);
            stage[staged + 1] = uint8_t(word >> 16);
            stage[staged + 2] = uint8_t(word >> 8);
            stage[staged + 3] = uint8_t(word);
            staged += 4;
        }
    }

    // Pads with zero bits up to the next byte boundary and moves every whole byte out.
    void AlignToByte() {
        PutBits(0, (8 - (pendingBits & 7)) & 7);
        Unstage();
        while (pendingBits >= 8) {
            pendingBits -= 8;
            bytes.push_back(uint8_t(pending >> pendingBits));
        }
    }

    // Bits written since the start, for cost checks.
    uint64_t BitCount() const {
        return (uint64_t(takenBytes) + bytes.size() + staged) * 8 + pendingBits;
    }

    // Finished bytes, handed out and forgotten; the partial byte stays.
    std::vector<uint8_t>& Bytes() {
        Unstage();
        return bytes;
    }
    void ClearBytes() {
        Unstage();
        takenBytes += bytes.size();
        bytes.clear();
    }

private:
    static constexpr uint32_t kStageSize = 256;  // a multiple of 4

    void Unstage() {
        bytes.insert(bytes.end(), stage, stage + staged);
        staged = 0;
    }

    std::vector<uint8_t> bytes;
    uint8_t stage[kStageSize];
    uint32_t staged = 0;
    uint64_t pending = 0;
    uint32_t pendingBits = 0;
    uint64_t takenBytes = 0;
};

}  // namespace zem::pack
