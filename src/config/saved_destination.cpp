// Value names of remembered destinations. A registry value name may hold any character but
// the path separators read as key levels by some tools, so they are all made '%'.
#include "config/saved_destination.h"

#include "platform/text.h"

namespace zem {

void DestinationValueName(const char* scriptPath, char* name, size_t capacity) {
    if (capacity == 0) return;
    CopyBounded(name, scriptPath, capacity);
    for (char* p = name; *p != 0; p = const_cast<char*>(NextChar(p))) {
        if (*p == ':' || *p == '\\' || *p == '/') *p = '%';
    }
}

}  // namespace zem
