// The program's string table as the platform keeps it: Windows programs load their texts
// from their resources, host programs from the table generated into them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem {

// Loads the text of id into buffer (no overrides); false when the id has no text. A text
// that does not fit is cut before a character that would not fit whole.
bool LoadPlatformString(uint32_t id, char* buffer, size_t capacity);

}  // namespace zem
