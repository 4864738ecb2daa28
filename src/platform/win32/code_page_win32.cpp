// UTF-8 to a Windows code page through UTF-16, refusing best-fit substitutes: a text that
// the code page cannot hold is an error for the caller, never a silently changed text.
#include <windows.h>

#include <climits>

#include "platform/code_page.h"
#include "platform/text.h"

namespace zem {

bool ConvertUtf8ToCodePage(const char* source, size_t length, uint32_t codePage, char* destination,
                           size_t capacity, size_t* written) {
    *written = 0;
    if (length == 0) return true;
    if (length > INT_MAX / 2 || capacity > INT_MAX) return false;
    int sourceLength = static_cast<int>(length);
    int units =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, source, sourceLength, nullptr, 0);
    if (units <= 0) return false;
    wchar_t* wide =
        static_cast<wchar_t*>(ResizeArray(nullptr, static_cast<size_t>(units), sizeof(wchar_t)));
    bool done = false;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, source, sourceLength, wide, units) ==
        units) {
        // UTF-7/UTF-8 targets take neither flag nor the used-default indication.
        bool isUtf = codePage == CP_UTF8 || codePage == CP_UTF7;
        BOOL usedDefault = FALSE;
        int bytes = WideCharToMultiByte(codePage, isUtf ? 0 : WC_NO_BEST_FIT_CHARS, wide, units,
                                        destination, static_cast<int>(capacity), nullptr,
                                        isUtf ? nullptr : &usedDefault);
        if (bytes > 0 && !usedDefault) {
            *written = static_cast<size_t>(bytes);
            done = true;
        }
    }
    Release(wide);
    return done;
}

}  // namespace zem
