// CRC-32 table and register update. The table is computed, not stored in the image.
#include "crypt/crc32.h"

#include <cstring>

namespace zem {
namespace {

uint32_t crc32Table[256];

inline uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint32_t FourTableSteps(uint32_t crc) {
    for (int i = 0; i < 4; i++) crc = (crc >> 8) ^ crc32Table[crc & 0xFF];
    return crc;
}

}  // namespace

void BuildCrc32Table() {
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crc32Table[i] = c;
    }
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
    if (crc32Table[1] == 0) BuildCrc32Table();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Single bytes up to an 8-byte boundary, then two 32-bit words at a time, then the tail.
    for (; size > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0; size--, p++)
        crc = (crc >> 8) ^ crc32Table[(crc ^ *p) & 0xFF];
    for (; size >= 8; size -= 8, p += 8) {
        crc = FourTableSteps(crc ^ LoadLe32(p));
        crc = FourTableSteps(crc ^ LoadLe32(p + 4));
    }
    for (; size > 0; size--, p++) crc = (crc >> 8) ^ crc32Table[(crc ^ *p) & 0xFF];
    return crc;
}

uint16_t HeaderChecksum(const uint8_t* header, size_t coveredSize) {
    uint32_t crc = 0xFFFFFFFFu;
    if (coveredSize > 2) crc = Crc32Update(crc, header + 2, coveredSize - 2);
    return uint16_t(~crc & 0xFFFF);
}

}  // namespace zem
