// Expansion of %NAME% references to environment variables in script values. The module's
// own variables "sfxcmd" and "sfxname" reach every value this way.
#pragma once

#include <cstddef>

namespace zem {

// Copies source into destination (capacity bytes, terminator included) with every %NAME%
// of a defined variable replaced by its value. A reference to an undefined variable (or
// "%%") is left as written. The host lets its closing '%' open the next reference
// ("%X%NAME%" expands NAME); systems differ there, and scripts should not rely on it.
// A result that does not fit is cut before the first character that would not fit whole;
// the return value is false then. Capacity 0 writes nothing and returns false.
bool ExpandEnvironment(const char* source, char* destination, size_t capacity);

}  // namespace zem
