// Expansion of %NAME% references to environment variables in script values. The module's
// own variables "sfxcmd" and "sfxname" reach every value this way.
#pragma once

#include <cstddef>

namespace zem {

// Copies source into destination (capacity bytes, terminator included) with every %NAME%
// of a defined variable replaced by its value. A reference to an undefined variable (or
// "%%") is left as written, and its closing '%' may open the next reference, as the
// system's own expansion does. A result that does not fit is cut before the first
// character that would not fit whole; the return value is false then. Capacity 0 writes
// nothing and returns false.
bool ExpandEnvironment(const char* source, char* destination, size_t capacity);

}  // namespace zem
