// CRC-32 table and register update. The table is computed, not stored in the image.
#include "crypt/crc32.h"

#include <cstring>

namespace zem {
namespace {

// crcTables[0] is the byte table; crcTables[k][b] is the register change of byte b followed
// by k zero bytes, so that eight bytes are folded in with eight independent lookups.
uint32_t crcTables[8][256];

inline uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint32_t ByteStep(uint32_t crc, uint8_t b) {
    return (crc >> 8) ^ crcTables[0][(crc ^ b) & 0xFF];
}

}  // namespace

void BuildCrc32Table() {
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crcTables[0][i] = c;
    }
    for (uint32_t k = 1; k < 8; k++) {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = crcTables[k - 1][i];
            crcTables[k][i] = (c >> 8) ^ crcTables[0][c & 0xFF];
        }
    }
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
    if (crcTables[7][1] == 0) BuildCrc32Table();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Single bytes up to an 8-byte boundary, then eight bytes per step, then the tail.
    for (; size > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0; size--, p++)
        crc = ByteStep(crc, *p);
    for (; size >= 8; size -= 8, p += 8) {
        uint32_t low = crc ^ LoadLe32(p);
        uint32_t high = LoadLe32(p + 4);
        crc = crcTables[7][low & 0xFF] ^ crcTables[6][(low >> 8) & 0xFF] ^
              crcTables[5][(low >> 16) & 0xFF] ^ crcTables[4][low >> 24] ^
              crcTables[3][high & 0xFF] ^ crcTables[2][(high >> 8) & 0xFF] ^
              crcTables[1][(high >> 16) & 0xFF] ^ crcTables[0][high >> 24];
    }
    for (; size > 0; size--, p++) crc = ByteStep(crc, *p);
    return crc;
}

uint16_t HeaderChecksum(const uint8_t* header, size_t coveredSize) {
    uint32_t crc = 0xFFFFFFFFu;
    if (coveredSize > 2) crc = Crc32Update(crc, header + 2, coveredSize - 2);
    return uint16_t(~crc & 0xFFFF);
}

}  // namespace zem
