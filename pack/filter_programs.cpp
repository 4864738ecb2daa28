// Standard filter programs forged to the reader's size and CRC32 table. CRC-32 and the check
// byte (the XOR of the bytes after the first) are both affine over GF(2) in the program bits,
// so 40 free bits, found by Gaussian elimination, meet the 40 bits of the two conditions.
#include "pack/filter_programs.h"

#include <array>

#include "crypt/crc32.h"
#include "format/filter_format.h"

namespace zem::pack {

namespace {

constexpr uint32_t kTypeCount = kStandardFilterCount;

// A program of one command, RET: the static-data flag bit 0, then the six-bit opcode 46
// (RET + 24); the remaining bits of the byte start the next command.
constexpr uint8_t kRetByte = 0x5C;
constexpr uint32_t kFirstFreeByte = 2;  // free bytes 2..7 plus byte 0 (the check byte)
constexpr uint32_t kUnknowns = 56;
constexpr uint32_t kConditionBits = 40;

// The 40 condition bits of a program: the CRC32 and the XOR of all its bytes (0 when the
// first byte is the XOR of the others).
uint64_t Conditions(const std::vector<uint8_t>& bytes) {
    uint8_t parity = 0;
    for (uint8_t b : bytes) parity ^= b;
    return uint64_t(Crc32(bytes.data(), bytes.size())) | uint64_t(parity) << 32;
}

// Position of unknown bit k in the program.
void FlipUnknown(std::vector<uint8_t>& bytes, uint32_t k) {
    uint32_t index = k < 8 ? 0 : kFirstFreeByte + (k - 8) / 8;
    bytes[index] ^= uint8_t(1u << (k % 8));
}

// Solves for the unknown bits that take the conditions from their value for `bytes` to
// `want`. Columns are the effects of single unknown bits (the linear part of the affine
// map); each condition bit gets a pivot column, reduced so that it alone carries that bit,
// with the unknowns it stands for in combo.
bool Solve(std::vector<uint8_t>& bytes, uint64_t want) {
    uint64_t base = Conditions(bytes);
    std::array<uint64_t, kUnknowns> column{};
    std::array<uint64_t, kUnknowns> combo{};
    for (uint32_t k = 0; k < kUnknowns; k++) {
        FlipUnknown(bytes, k);
        column[k] = Conditions(bytes) ^ base;
        FlipUnknown(bytes, k);
        combo[k] = uint64_t(1) << k;
    }
    std::array<uint32_t, kConditionBits> pivotOf{};
    uint64_t used = 0;
    for (uint32_t bit = 0; bit < kConditionBits; bit++) {
        uint64_t mask = uint64_t(1) << bit;
        uint32_t pivot = 0;
        while (pivot < kUnknowns && (((used >> pivot) & 1) != 0 || (column[pivot] & mask) == 0)) {
            pivot++;
        }
        if (pivot == kUnknowns) return false;
        used |= uint64_t(1) << pivot;
        pivotOf[bit] = pivot;
        for (uint32_t k = 0; k < kUnknowns; k++) {
            if (k != pivot && (column[k] & mask) != 0) {
                column[k] ^= column[pivot];
                combo[k] ^= combo[pivot];
            }
        }
    }
    uint64_t target = want ^ base;
    uint64_t chosen = 0;
    for (uint32_t bit = 0; bit < kConditionBits; bit++) {
        if ((target >> bit) & 1) chosen ^= combo[pivotOf[bit]];
    }
    for (uint32_t k = 0; k < kUnknowns; k++) {
        if ((chosen >> k) & 1) FlipUnknown(bytes, k);
    }
    return Conditions(bytes) == want;
}

std::vector<uint8_t> Forge(const zem::StandardProgram& target) {
    std::vector<uint8_t> bytes(target.size);
    // Filler after the RET: a fixed pattern, varied by a seed should a choice of it leave
    // the system singular.
    for (uint32_t seed = 0; seed < 16; seed++) {
        for (uint32_t i = 0; i < target.size; i++) bytes[i] = uint8_t(0x90 + 7 * i + 13 * seed);
        bytes[0] = 0;
        bytes[1] = kRetByte;
        if (Solve(bytes, target.crc)) return bytes;
    }
    return {};
}

}  // namespace

const std::vector<uint8_t>& StandardProgram(uint32_t type) {
    static const struct Programs {
        std::vector<uint8_t> bytes[kTypeCount + 1];
        Programs() {
            for (const zem::StandardProgram& target : kStandardPrograms)
                bytes[target.type] = Forge(target);
        }
    } programs;
    return programs.bytes[type <= kTypeCount ? type : 0];
}

}  // namespace zem::pack
