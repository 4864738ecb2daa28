// Expansion of %NAME% references by the system. A result larger than the caller's buffer
// is expanded once more into a buffer of the size the system asked for and then cut,
// since the system leaves a buffer that was too small in no defined state.
#include <windows.h>

#include <cstring>

#include "platform/environment.h"
#include "platform/text.h"

namespace zem {

namespace {

// Copies whole characters of source while they fit; false when something was left out.
bool CopyWholeCharacters(const char* source, char* destination, size_t capacity) {
    size_t fit = 0;
    const char* p = source;
    for (; *p != 0; p = NextChar(p)) {
        size_t next = static_cast<size_t>(NextChar(p) - source);
        if (next > capacity - 1) break;
        fit = next;
    }
    std::memmove(destination, source, fit);
    destination[fit] = 0;
    return *p == 0;
}

DWORD ClampToDword(size_t n) {
    return n > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(n);
}

}  // namespace

bool ExpandEnvironment(const char* source, char* destination, size_t capacity) {
    if (capacity == 0) return false;
    DWORD needed = ExpandEnvironmentStringsA(source, destination, ClampToDword(capacity));
    if (needed != 0 && needed <= capacity) return true;
    if (needed == 0) return CopyWholeCharacters(source, destination, capacity);
    // Some systems count more than the result needs in the ANSI form; a little slack keeps
    // the second call from falling short again.
    size_t size = static_cast<size_t>(needed) + 16;
    char* expanded = static_cast<char*>(Allocate(size));
    DWORD second = ExpandEnvironmentStringsA(source, expanded, ClampToDword(size));
    bool fits = false;
    if (second != 0 && second <= size) {
        fits = CopyWholeCharacters(expanded, destination, capacity);
    } else {
        CopyWholeCharacters(source, destination, capacity);  // unexpanded, and reported so
    }
    Release(expanded);
    return fits;
}

}  // namespace zem
