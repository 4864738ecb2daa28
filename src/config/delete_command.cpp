// The Delete command's checks. A value is judged component by component with the same
// parent-reference test the extraction uses for entry names, so forms like ". ." that a
// file system may trim to ".." are refused as well.
#include "config/delete_command.h"

#include <cstring>

#include "platform/path_names.h"
#include "platform/text.h"

namespace zem {

bool DeleteValueStaysInside(const char* value) {
    const char* begin = value;
    for (const char* p = value;; p = NextChar(p)) {
        if (*p == 0 || IsPathSeparator(*p)) {
            if (IsParentReference(begin, p)) return false;
            if (*p == 0) return true;
            begin = p + 1;
        }
    }
}

bool MakeDeleteMask(const char* folder, const char* value, char* mask, size_t capacity) {
    size_t folderLength = std::strlen(folder);
    bool needsSeparator = folderLength == 0 || !IsPathSeparator(*LastCharOf(folder));
    size_t length = folderLength + (needsSeparator ? 1 : 0) + std::strlen(value);
    if (capacity == 0 || length >= capacity) return false;
    FormatText(mask, capacity, needsSeparator ? "%s\\%s" : "%s%s", folder, value);
    return true;
}

bool DeleteStopsAtFolder(const char* folder, const char* value) {
    char root[1024];
    RootOf(folder, root, sizeof root);
    size_t rootLength = std::strlen(root);
    if (rootLength != 0 && !IsPathSeparator(*LastCharOf(root)) && rootLength + 1 < sizeof root) {
        root[rootLength++] = '\\';
        root[rootLength] = 0;
    }
    size_t length = std::strlen(folder);
    bool isRoot = length < 4 || length <= rootLength;
    return isRoot && HasWildcards(value, nullptr);
}

bool MakeMovedAsideName(const char* name, int k, char* output, size_t capacity) {
    char number[16];
    FormatText(number, sizeof number, "%d", k);
    if (std::strlen(name) + std::strlen(number) + 5 >= capacity) return false;
    FormatText(output, capacity, "%s.%s.tmp", name, number);
    return true;
}

}  // namespace zem
