// Program bytes of the standard filters as the compressor writes them into filter
// definitions. The reader recognises a standard program by its size and CRC32 alone and then
// runs its native routine, so the bytes only have to hit those values and carry a valid
// check byte; the program itself is a plain RET, which leaves a block unchanged should a
// reader ever interpret it.
#pragma once

#include <cstdint>
#include <vector>

namespace zem::pack {

// Bytes for standard filter type (StandardFilter: 1..7), or an empty array for any other
// type. Computed once per type and kept.
const std::vector<uint8_t>& StandardProgram(uint32_t type);

}  // namespace zem::pack
