// Host side of the name arithmetic: upper-casing in the host's ANSI code page, which is
// UTF-8. Only ASCII letters have a single-byte upper case there; every byte of a multi-byte
// sequence stays as it is.
#include "platform/path_names.h"

namespace zem {

char UpperAnsiChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace zem
