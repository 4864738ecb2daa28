// The input layout of the targets that take two entries: a flags byte, the 16-bit
// little-endian length of entry 1, entry 1, then entry 2 (the rest of the input).
#pragma once

#include <cstddef>
#include <cstdint>

struct TwoEntries {
    uint8_t flags = 0;
    const uint8_t* first = nullptr;
    size_t firstSize = 0;
    const uint8_t* second = nullptr;
    size_t secondSize = 0;
};

// False when the input is too short for the flags and the length; a length beyond the
// input takes all of it.
inline bool SplitTwoEntries(const uint8_t* data, size_t size, TwoEntries* out) {
    if (size < 3) return false;
    out->flags = data[0];
    size_t first = size_t(data[1]) | size_t(data[2]) << 8;
    data += 3;
    size -= 3;
    if (first > size) first = size;
    out->first = data;
    out->firstSize = first;
    out->second = data + first;
    out->secondSize = size - first;
    return true;
}
