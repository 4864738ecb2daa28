// The two calls through which the decoders meet the data channel: packed bytes in,
// unpacked bytes out. The extraction's DataChannel implements them; tests and fuzzers plug
// in memory-backed ones.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem {

class PackedIo {
public:
    virtual ~PackedIo() = default;
    // Up to count (a multiple of 16) packed bytes of the current entry; 0 when its packed
    // data is exhausted, -1 when reading is impossible.
    virtual int32_t ReadPacked(uint8_t* buffer, int32_t count) = 0;
    // count unpacked bytes to the destination, also updating the unpacked-data CRC.
    virtual void WriteUnpacked(const uint8_t* data, size_t count) = 0;
};

}  // namespace zem
