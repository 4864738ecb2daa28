// The host's expansion of %NAME% references, following the rules of the system call the
// module uses on Windows: defined variables are replaced, anything else stays as written.
#include <cstdlib>
#include <cstring>

#include "platform/environment.h"
#include "platform/text.h"

namespace zem {

namespace {

// Appends whole characters while they fit; once one did not fit, nothing more is
// appended, so a cut result never has a hole in the middle.
struct BoundedOutput {
    char* destination;
    size_t capacity;
    size_t length = 0;
    bool complete = true;

    // s lies in a zero-terminated string, so NextChar may look one byte past a lead byte.
    void Append(const char* s, size_t n) {
        const char* end = s + n;
        for (const char* c = s; c < end && complete;) {
            const char* next = NextChar(c);
            if (next > end) next = end;
            size_t size = static_cast<size_t>(next - c);
            if (size > capacity - 1 - length) {
                complete = false;
                return;
            }
            std::memcpy(destination + length, c, size);
            length += size;
            c = next;
        }
    }
};

// The value of the variable named by the n bytes at name, or null.
const char* LookUp(const char* name, size_t n) {
    if (n == 0) return nullptr;
    char* copy = static_cast<char*>(Allocate(n + 1));
    std::memcpy(copy, name, n);
    copy[n] = 0;
    const char* value = std::getenv(copy);
    Release(copy);
    return value;
}

}  // namespace

bool ExpandEnvironment(const char* source, char* destination, size_t capacity) {
    if (capacity == 0) return false;
    BoundedOutput out{destination, capacity};
    const char* p = source;
    while (*p != 0 && out.complete) {
        const char* close = p[0] == '%' ? std::strchr(p + 1, '%') : nullptr;
        if (close == nullptr) {
            // Plain text up to the next '%' (or all of it when no reference can follow).
            const char* next = p[0] == '%' ? nullptr : std::strchr(p + 1, '%');
            if (next == nullptr) next = p + std::strlen(p);
            out.Append(p, static_cast<size_t>(next - p));
            p = next;
            continue;
        }
        const char* value = LookUp(p + 1, static_cast<size_t>(close - p - 1));
        if (value != nullptr) {
            out.Append(value, std::strlen(value));
            p = close + 1;
        } else {
            // "%NAME" stays; its closing '%' may open the next reference.
            out.Append(p, static_cast<size_t>(close - p));
            p = close;
        }
    }
    destination[out.length] = 0;
    return out.complete;
}

}  // namespace zem
