// Conversion of UTF-8 text into a given Windows code page (936, 1252, 65001, ...), used
// where a tool writes text that the module will read in that code page.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem {

// Converts length bytes of UTF-8 at source into codePage. destination receives at most
// capacity bytes (no terminator is added); *written the count. False when the code page is
// not known here, the source is not valid UTF-8, a character has no exact form in the code
// page (no best-fit substitutes), or the result does not fit.
[[nodiscard]] bool ConvertUtf8ToCodePage(const char* source, size_t length, uint32_t codePage,
                                         char* destination, size_t capacity, size_t* written);

}  // namespace zem
