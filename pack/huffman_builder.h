// Huffman codes for the compressor: optimal code lengths under a length limit (the format
// allows 15 bits) from symbol frequencies, and the canonical codes the decoder expects for
// a set of lengths (shorter codes first, equal lengths in increasing symbol order).
#pragma once

#include <cstdint>

namespace zem::pack {

// lengths[i] = code length of symbol i, 0 for symbols of frequency 0. One used symbol gets
// length 1. The lengths always form a complete code unless fewer than two symbols are used.
// Requires count <= 2^maxLength and count <= 512.
void BuildCodeLengths(const uint32_t* freqs, uint32_t count, uint32_t maxLength, uint8_t* lengths);

// codes[i] = the canonical code of symbol i (right-aligned, lengths[i] bits).
void MakeCanonicalCodes(const uint8_t* lengths, uint32_t count, uint16_t* codes);

}  // namespace zem::pack
