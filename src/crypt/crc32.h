// CRC-32 (reflected polynomial 0xEDB88320): the one checksum of the system, and the 16-bit
// header checksum derived from it. Registers are never inverted by the update itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem {

void BuildCrc32Table();

// register = (register >> 8) ^ table[(register ^ b) & 0xFF] for every byte; the table is
// built on first use.
[[nodiscard]] uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);

// Standard CRC-32 of a byte string (preset all ones, inverted at the end).
[[nodiscard]] inline uint32_t Crc32(const void* data, size_t size) {
    return ~Crc32Update(0xFFFFFFFFu, data, size);
}

// Low 16 bits of the standard CRC-32 of header bytes 2 .. coveredSize-1; 0 for coveredSize <= 2.
[[nodiscard]] uint16_t HeaderChecksum(const uint8_t* header, size_t coveredSize);

}  // namespace zem
