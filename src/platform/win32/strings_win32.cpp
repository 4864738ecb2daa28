// The Windows string table: texts loaded from the executable's resources as UTF-16 and
// converted to the ANSI code page, cut whole characters at a time to fit.
#include <windows.h>

#include "platform/string_table.h"
#include "platform/text.h"

namespace zem {

namespace {
// The longest text a table entry holds, in UTF-16 units with the terminator.
constexpr int kMaxStringUnits = 256;
}  // namespace

bool LoadPlatformString(uint32_t id, char* buffer, size_t capacity) {
    if (capacity == 0) return false;
    buffer[0] = 0;
    wchar_t wide[kMaxStringUnits];
    int units = LoadStringW(GetModuleHandleW(nullptr), id, wide, kMaxStringUnits);
    if (units <= 0) return false;
    // Up to three bytes a unit in any code page, so this never fails for lack of room.
    char narrow[kMaxStringUnits * 3 + 1];
    if (WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr) == 0) {
        return false;
    }
    size_t fit = 0;
    for (const char* p = narrow; *p != 0;) {
        const char* next = NextChar(p);
        if (static_cast<size_t>(next - narrow) > capacity - 1) break;
        fit = static_cast<size_t>(next - narrow);
        p = next;
    }
    CopyBounded(buffer, narrow, fit + 1);
    return true;
}

}  // namespace zem
