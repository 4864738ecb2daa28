// Little-endian fields read from byte vectors, for the writer's look into files it edits
// (a bitmap's headers, a module's PE headers). The caller checks that the field fits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zem::pack {

inline uint32_t Get16(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8;
}
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return Get16(b, at) | static_cast<uint32_t>(Get16(b, at + 2)) << 16;
}

}  // namespace zem::pack
