// Windows side of the name arithmetic: the system's single-character upper-casing in the
// ANSI code page, as used for wildcard comparisons.
#include <windows.h>

#include "platform/path_names.h"

namespace zem {

char UpperAnsiChar(char c) {
    // CharUpperA treats an argument whose high word is zero as one character to convert.
    uintptr_t single = static_cast<uint8_t>(c);
    uintptr_t upper = reinterpret_cast<uintptr_t>(CharUpperA(reinterpret_cast<LPSTR>(single)));
    return static_cast<char>(upper & 0xFF);
}

}  // namespace zem
