// A quick yardstick for choosing between forms of the same bytes (plain or transformed by a
// filter): the size a greedy LZ pass would give them. Order-0 entropy alone misjudges data
// that repeats, which a transform can break up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zem::pack {

class LzCostEstimate {
public:
    // Estimated bits of data compressed on its own; size below 4 GiB (blocks are far smaller).
    double Bits(const uint8_t* data, size_t size);

private:
    std::vector<uint32_t> heads;  // last position + 1 of each 4-byte hash, 0 for none
    std::vector<uint32_t> chain;  // per position: the previous one + 1 with its hash, or 0
};

}  // namespace zem::pack
