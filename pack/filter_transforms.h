// Forward transforms of the standard filters: what the compressor does to a block so that
// the reader's native routine (the inverse) gives the original bytes back. Block sizes stay
// below the reader's limits (kMaxInPlaceBlock, kMaxCopyBlock); larger ones are refused.
#pragma once

#include <cstdint>

namespace zem::pack {

// The x86 filters work in place on blocks below this size; the others write their output
// after the input in the filter memory, so their blocks are half as large.
constexpr uint32_t kMaxInPlaceBlock = 0x3C000 - 1;
constexpr uint32_t kMaxCopyBlock = 0x1E000 - 1;

// Relative call targets (after 0xE8, and after 0xE9 when jumps is set) become absolute
// within a 16 MiB image; fileOffset is the block's position in its entry. False (data left
// in an undefined state) when the size is outside the filter's range or a value has no
// form the reader maps back, which happens only for offsets of 2 GiB and more.
[[nodiscard]] bool EncodeX86(uint8_t* data, uint32_t size, uint32_t fileOffset, bool jumps);

// Byte differences per channel; out holds size bytes, channel after channel.
[[nodiscard]] bool EncodeDelta(const uint8_t* in, uint8_t* out, uint32_t size, uint32_t channels);

// Adaptive linear prediction of byte samples per channel (channel after channel in out).
[[nodiscard]] bool EncodeAudio(const uint8_t* in, uint8_t* out, uint32_t size, uint32_t channels);

// 24-bit pixels: green is taken from the bytes at posR and posR + 2 of every pixel, then
// each byte is predicted from its left, upper and upper-left neighbours (Paeth); stride is
// the distance to the byte above, a multiple of 3 (the reader could not invert any other).
// out is channel after channel.
[[nodiscard]] bool EncodeRgb(const uint8_t* in, uint8_t* out, uint32_t size, uint32_t stride,
                             uint32_t posR);

}  // namespace zem::pack
