// Expansion of the packed Unicode form of a file name: one byte per character wherever the
// UTF-16 value can be rebuilt from the single-byte name or from a common high byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem {

// Writes the zero-terminated wide name (at most capacity units, terminator included) into
// output. Decoding stops, keeping what was produced, at the first operation whose operands
// lie beyond encSize or whose copy run reaches past baseLength bytes of base: a damaged
// name never makes the decoder read outside either input.
void DecodePackedName(const uint8_t* base, size_t baseLength, const uint8_t* enc, size_t encSize,
                      char16_t* output, size_t capacity);

}  // namespace zem
