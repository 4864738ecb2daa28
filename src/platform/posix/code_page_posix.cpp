// UTF-8 to a Windows code page with iconv, whose "CP<n>" names cover the code pages the
// tools write for (936, 1252, ...); 65001 is UTF-8 itself and only checked.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/code_page.h"
#include "platform/text.h"

namespace zem {

namespace {

constexpr uint32_t kUtf8CodePage = 65001;

// iconv's name of a Windows code page.
void CodePageName(uint32_t codePage, char* name, size_t capacity) {
    if (codePage == kUtf8CodePage) {
        std::snprintf(name, capacity, "UTF-8");
    } else {
        std::snprintf(name, capacity, "CP%u", static_cast<unsigned>(codePage));
    }
}

}  // namespace

bool ConvertUtf8ToCodePage(const char* source, size_t length, uint32_t codePage, char* destination,
                           size_t capacity, size_t* written) {
    *written = 0;
    char name[16];
    CodePageName(codePage, name, sizeof name);
    // From UTF-8 to UTF-8 as well, so that malformed input is refused the same way.
    iconv_t cd = iconv_open(name, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char* in = const_cast<char*>(source);
    size_t inLeft = length;
    char* out = destination;
    size_t outLeft = capacity;
    // Without //TRANSLIT or //IGNORE iconv stops at a character the code page lacks.
    bool done = iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1) &&
                iconv(cd, nullptr, nullptr, &out, &outLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!done || inLeft != 0) return false;
    *written = capacity - outLeft;
    return true;
}

}  // namespace zem
