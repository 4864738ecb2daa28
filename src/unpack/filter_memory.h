// Little-endian 32-bit cells of the filter machine: its memory and, through the same
// helpers, its registers and immediate operands. The machine keeps registers in host order
// and reads them byte-wise, which is the format's order only on little-endian hosts, the
// only ones this system is built for.
#pragma once

#include <cstdint>
#include <cstring>

namespace zem {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "filter registers are read as little-endian bytes");

inline uint32_t Load32(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

inline void Store32(uint8_t* p, uint32_t value) {
    std::memcpy(p, &value, 4);
}

}  // namespace zem
