// Stream names are checked here as a whole rather than repaired: an archive that asks for
// anything but a plain stream of its own file is damaged or hostile.
#include "extract/stream_name.h"

#include "platform/path_names.h"

namespace zem {
namespace {

bool IsForbiddenUnit(char16_t c) {
    if (c < 0x20 || c == 0x7F) return true;
    switch (c) {
        case u'\\':
        case u'/':
        case u':':
        case u'?':
        case u'*':
        case u'<':
        case u'>':
        case u'|':
        case u'"':
            return true;
        default:
            return false;
    }
}

bool IsDataType(const char16_t* units, size_t count) {
    static const char16_t kType[] = u"$DATA";
    if (count != 5) return false;
    for (size_t i = 0; i < count; ++i) {
        char16_t c = units[i];
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
        if (c != kType[i]) return false;
    }
    return true;
}

bool OnlyDotsAndBlanks(const char16_t* begin, const char16_t* end) {
    for (const char16_t* p = begin; p != end; ++p) {
        if (*p != u'.' && *p != u' ') return false;
    }
    return true;
}

}  // namespace

bool IsPlainStreamName(const char16_t* units, size_t count) {
    if (units == nullptr || count < 2 || units[0] != u':') return false;
    const char16_t* name = units + 1;
    size_t nameLength = 0;
    while (1 + nameLength < count && units[1 + nameLength] != u':') ++nameLength;
    // "::$DATA" is the file's own content, not a stream of it.
    if (nameLength == 0) return false;
    size_t rest = count - 1 - nameLength;
    if (rest != 0 && !IsDataType(name + nameLength + 1, rest - 1)) return false;
    for (size_t i = 0; i < nameLength; ++i) {
        if (IsForbiddenUnit(name[i])) return false;
    }
    const char16_t* end = name + nameLength;
    return !OnlyDotsAndBlanks(name, end) && !IsReservedDeviceNameW(name, end);
}

}  // namespace zem
