// Name arithmetic on Windows-style paths (see path_names.h). Nothing here touches the file
// system; the only system service used is the ANSI upper-casing of the backend. The safety
// of extraction rests on SafeRelativeName/SafeRelativeNameW and IsValidName: every path
// they pass can be appended to a destination folder without leading out of it.
#include "platform/path_names.h"

#include <cstring>

#include "platform/text.h"

namespace zem {
namespace {

constexpr size_t kNameUnits = 1024;  // name buffers: 1023 units and the terminator

template <typename C>
bool IsSep(C c) {
    return c == C('\\') || c == C('/');
}

template <typename C>
size_t Length(const C* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

template <typename C>
C AsciiUpper(C c) {
    return (c >= C('a') && c <= C('z')) ? C(c - 'a' + 'A') : c;
}

// Narrow names step by characters of the ANSI code page; wide names by units.
inline const char* Step(const char* p) {
    return NextChar(p);
}
inline const char16_t* Step(const char16_t* p) {
    return p + 1;
}

template <typename C>
bool IsForbiddenChar(C c) {
    return c == C('?') || c == C('*') || c == C('<') || c == C('>') || c == C('|') || c == C('"');
}

// A component made only of dots and spaces that a file system may read as the parent
// folder: ".." itself, or at least two dots mixed with spaces (".. ", ". .", " .."), which
// some name normalisations trim to "..". Runs of dots alone other than ".." are ordinary
// names, so "." and "..." are not parent references.
template <typename C>
bool IsParentSpelling(const C* begin, const C* end) {
    size_t dots = 0;
    size_t spaces = 0;
    for (const C* p = begin; p < end; ++p) {
        if (*p == C('.'))
            ++dots;
        else if (*p == C(' '))
            ++spaces;
        else
            return false;
    }
    return dots >= 2 && (spaces > 0 || dots == 2);
}

// Step 1 of the reduction: the safe name starts after the last component that is a parent
// reference followed by a separator. Looks at every byte, so a trail byte equal to '\' also
// counts as a separator; that can only shorten the name.
template <typename C>
const C* SkipPastParentReferences(const C* name) {
    const C* start = name;
    for (const C* p = name; *p != 0; ++p) {
        if (!IsSep(*p)) continue;
        const C* end = p + 1;
        while (*end != 0 && !IsSep(*end)) ++end;
        if (*end != 0 && IsParentSpelling(p + 1, end)) start = end + 1;
    }
    return start;
}

// "\\server\share\" (also "\\?\X:\" and "\\.\X:\"): the position after the share's
// separator, or s itself when the prefix is incomplete.
template <typename C>
const C* SkipNetworkPrefix(const C* s) {
    if (s[0] != C('\\') || s[1] != C('\\')) return s;
    const C* server = s + 2;
    while (*server != 0 && *server != C('\\')) ++server;
    if (*server == 0) return s;
    const C* share = server + 1;
    while (*share != 0 && *share != C('\\')) ++share;
    return *share == 0 ? s : share + 1;
}

// Step 2: removes drive and network prefixes and leading runs of separators, dots and
// spaces, round after round, until a round removes nothing.
template <typename C>
const C* SkipRootsAndLeadingDots(const C* p, bool networkAfterDrive) {
    for (;;) {
        const C* s = p;
        if (s[0] != 0 && s[1] == C(':')) {
            s += 2;
            if (networkAfterDrive) s = SkipNetworkPrefix(s);
        } else {
            s = SkipNetworkPrefix(s);
        }
        for (const C* w = s; *w != 0 && (IsSep(*w) || *w == C('.') || *w == C(' ')); ++w) {
            if (IsSep(*w)) s = w + 1;
        }
        if (s == p) return p;
        p = s;
    }
}

template <typename C>
const C* ReduceToSafeName(const C* name, bool networkAfterDrive) {
    const C* p = SkipRootsAndLeadingDots(SkipPastParentReferences(name), networkAfterDrive);
    size_t rest = Length(p);
    // What is left has no separator before a parent reference; only a lone one can remain.
    if (IsParentSpelling(p, p + rest)) return p + rest;
    return p;
}

// Units of source that fit into limit units without splitting a character.
size_t FittingUnits(const char* source, size_t limit) {
    const char* p = source;
    while (*p != 0) {
        const char* next = NextChar(p);
        if (static_cast<size_t>(next - source) > limit) break;
        p = next;
    }
    return static_cast<size_t>(p - source);
}

size_t FittingUnits(const char16_t* source, size_t limit) {
    size_t n = Length(source);
    if (n <= limit) return n;
    // Never keep the high half of a surrogate pair without its low half.
    if (limit > 0 && source[limit - 1] >= 0xD800 && source[limit - 1] <= 0xDBFF) return limit - 1;
    return limit;
}

template <typename C>
void CopySafeName(const C* safe, C* output, size_t capacity) {
    if (output == nullptr || capacity == 0) return;
    size_t limit = (capacity < kNameUnits ? capacity : kNameUnits) - 1;
    size_t n = FittingUnits(safe, limit);
    std::memmove(output, safe, n * sizeof(C));
    output[n] = 0;
}

// The part after COM or LPT is one superscript digit ¹, ² or ³ in the ANSI code page.
bool IsSuperscriptDigit(const char* begin, const char* end) {
    size_t n = static_cast<size_t>(end - begin);
    if (n == 0 || n > 4) return false;
    char narrow[5] = {};
    std::memcpy(narrow, begin, n);
    char16_t wide[4] = {};
    if (!NarrowToWide(narrow, wide, 4)) return false;
    return wide[1] == 0 && (wide[0] == 0xB9 || wide[0] == 0xB2 || wide[0] == 0xB3);
}

bool IsSuperscriptDigit(const char16_t* begin, const char16_t* end) {
    return end - begin == 1 && (*begin == 0xB9 || *begin == 0xB2 || *begin == 0xB3);
}

template <typename C>
bool StemEquals(const C* stem, size_t n, const char* word) {
    for (size_t i = 0; i < n; ++i) {
        if (word[i] == 0 || AsciiUpper(stem[i]) != C(word[i])) return false;
    }
    return word[n] == 0;
}

template <typename C>
bool IsDeviceComponent(const C* begin, const C* end) {
    // The device name is what comes before the first '.' or ':', less trailing spaces.
    const C* stem = begin;
    while (stem < end && *stem != C('.') && *stem != C(':')) ++stem;
    while (stem > begin && stem[-1] == C(' ')) --stem;
    size_t n = static_cast<size_t>(stem - begin);
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices) {
        if (StemEquals(begin, n, device)) return true;
    }
    if (n < 4 || !(StemEquals(begin, 3, "COM") || StemEquals(begin, 3, "LPT"))) return false;
    if (n == 4 && begin[3] >= C('0') && begin[3] <= C('9')) return true;
    return IsSuperscriptDigit(begin + 3, stem);
}

template <typename C>
uint32_t UnitValue(C c) {
    return sizeof(C) == 1 ? static_cast<uint8_t>(c) : static_cast<uint32_t>(c);
}

// A leading "X:" (X a single-byte character) is a drive, not part of a component.
template <typename C>
size_t DrivePrefixLength(const C* name) {
    return (name[0] != 0 && name[1] == C(':') && Step(name) == name + 1) ? 2 : 0;
}

template <typename C>
bool HasDeviceComponent(const C* name) {
    const C* begin = name + DrivePrefixLength(name);
    for (const C* p = begin;; p = Step(p)) {
        if (*p != 0 && !IsSep(*p)) continue;
        if (begin < p && IsDeviceComponent(begin, p)) return true;
        if (*p == 0) return false;
        begin = p + 1;
    }
}

template <typename C>
bool IsValidNameT(const C* name) {
    if (name[0] == 0) return false;
    for (const C* p = name; *p != 0;) {
        const C* next = Step(p);
        if (next == p + 1) {  // double-byte characters are always acceptable
            C c = *p;
            if (UnitValue(c) < 0x20 || IsForbiddenChar(c)) return false;
            if (c == C(':') && p - name >= 2) return false;
            if (c == C(' ') && IsSep(*next)) return false;
        }
        p = next;
    }
    return !HasDeviceComponent(name);
}

template <typename C>
void ReplaceCharsInPlace(C* name) {
    for (C* p = name; *p != 0;) {
        C* next = const_cast<C*>(Step(p));
        if (next == p + 1) {
            C c = *p;
            if (UnitValue(c) < 0x20 || IsForbiddenChar(c) || (c == C(':') && p - name >= 2) ||
                (c == C(' ') && IsSep(*next)))
                *p = C('_');
        }
        p = next;
    }
}

template <typename C>
bool HasColon(const C* name) {
    for (const C* p = name; *p != 0; p = Step(p)) {
        if (*p == C(':')) return true;
    }
    return false;
}

template <typename C>
void ReplaceColons(C* name) {
    for (C* p = name; *p != 0; p = const_cast<C*>(Step(p))) {
        if (*p == C(':')) *p = C('_');
    }
}

// Gives every device-name component a leading '_', or, when the buffer is full, replaces
// its first character (always a single-byte letter) by '_'.
template <typename C>
void PrefixDeviceComponents(C* name, size_t capacity) {
    size_t length = Length(name);
    C* begin = name + DrivePrefixLength(name);
    for (C* p = begin;; p = const_cast<C*>(Step(p))) {
        if (*p != 0 && !IsSep(*p)) continue;
        if (begin < p && IsDeviceComponent(begin, p)) {
            if (length + 2 <= capacity) {
                size_t tail = length + 1 - static_cast<size_t>(begin - name);
                std::memmove(begin + 1, begin, tail * sizeof(C));
                ++length;
                ++p;  // the separator or terminator moved along
            }
            *begin = C('_');
        }
        if (*p == 0) return;
        begin = p + 1;
    }
}

template <typename C>
bool HasWild(const C* s) {
    for (; *s != 0; ++s) {
        if (*s == C('*') || *s == C('?')) return true;
    }
    return false;
}

bool StartsWithNoCase(const char* s, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (n == 0) return true;
    return std::strlen(s) >= n && CompareNoCaseN(s, prefix, n) == 0;
}

}  // namespace

const char* NameOf(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != 0; p = NextChar(p)) {
        if (IsPathSeparator(*p)) name = p + 1;
    }
    if (name == path && path[0] != 0 && path[1] == ':' &&
        !leadBytes.isLead[static_cast<uint8_t>(path[0])])
        name = path + 2;
    return name;
}

char* NameOf(char* path) {
    return path + (NameOf(static_cast<const char*>(path)) - path);
}

const char16_t* NameOfW(const char16_t* path) {
    size_t n = Length(path);
    for (size_t i = n; i > 0; --i) {
        if (IsPathSeparatorW(path[i - 1])) return path + i;
    }
    return (n >= 2 && path[1] == u':') ? path + 2 : path;
}

const char* LastCharOf(const char* path) {
    const char* last = path;
    for (const char* p = path; *p != 0; p = NextChar(p)) last = p;
    return last;
}

const char* ExtensionOf(const char* path) {
    return FindLastChar(NameOf(path), '.');
}

bool HasExtension(const char* path, const char* extension) {
    const char* dot = ExtensionOf(path);
    return dot != nullptr && CompareNoCase(dot + 1, extension) == 0;
}

bool HasWildcards(const char* name, const char16_t* wideName) {
    if (wideName != nullptr && wideName[0] != 0) return HasWild(wideName);
    return name != nullptr && HasWild(name);
}

bool HasWildcardsW(const char16_t* name) {
    return name != nullptr && HasWild(name);
}

void CopyPathOf(const char* path, char* output, size_t capacity) {
    if (capacity == 0) return;
    size_t n = static_cast<size_t>(NameOf(path) - path);
    if (n > capacity - 1) n = capacity - 1;
    std::memmove(output, path, n);
    output[n] = 0;
}

void CutToPath(char* path) {
    char* name = NameOf(path);
    size_t charsBefore = 0;
    for (const char* p = path; p < name && charsBefore < 4; p = NextChar(p)) ++charsBefore;
    bool driveSecond = path[0] != 0 && *NextChar(path) == ':';
    if (charsBefore < 2 || (driveSecond && charsBefore < 4))
        *name = 0;
    else
        name[-1] = 0;  // the separator before the name part
}

char* SlashesToBackslashes(char* path) {
    for (char* p = path; *p != 0; p = const_cast<char*>(NextChar(p))) {
        if (*p == '/') *p = '\\';
    }
    return path;
}

bool IsDriveLetterPath(const char* path) {
    if (path[0] == 0) return false;
    char upper = OemUpperChar(path[0]);
    return upper >= 'A' && upper <= 'Z' && path[1] == ':';
}

void RootOf(const char* path, char* output, size_t capacity) {
    if (capacity == 0) return;
    output[0] = 0;
    size_t n = 0;
    if (IsDriveLetterPath(path)) {
        char root[4] = {path[0], ':', '\\', 0};
        CopyBounded(output, root, capacity);
        return;
    }
    if (path[0] == '\\' && path[1] == '\\') {
        const char* serverEnd = FindChar(path + 2, '\\');
        if (serverEnd == nullptr) return;
        const char* shareEnd = FindChar(serverEnd + 1, '\\');
        n = shareEnd == nullptr ? std::strlen(path) : static_cast<size_t>(shareEnd + 1 - path);
    }
    if (n > capacity - 1) n = capacity - 1;
    std::memmove(output, path, n);
    output[n] = 0;
}

const char* SafeRelativeName(const char* name) {
    return ReduceToSafeName(name, false);
}

const char* SafeRelativeName(const char* name, char* output, size_t capacity) {
    const char* safe = ReduceToSafeName(name, false);
    CopySafeName(safe, output, capacity);
    return safe;
}

const char16_t* SafeRelativeNameW(const char16_t* name) {
    return ReduceToSafeName(name, true);
}

const char16_t* SafeRelativeNameW(const char16_t* name, char16_t* output, size_t capacity) {
    const char16_t* safe = ReduceToSafeName(name, true);
    CopySafeName(safe, output, capacity);
    return safe;
}

bool IsParentReference(const char* begin, const char* end) {
    return IsParentSpelling(begin, end);
}

bool IsParentReferenceW(const char16_t* begin, const char16_t* end) {
    return IsParentSpelling(begin, end);
}

bool IsReservedDeviceName(const char* begin, const char* end) {
    return IsDeviceComponent(begin, end);
}

bool IsReservedDeviceNameW(const char16_t* begin, const char16_t* end) {
    return IsDeviceComponent(begin, end);
}

bool HasReservedDeviceName(const char* path) {
    return HasDeviceComponent(path);
}

bool HasReservedDeviceNameW(const char16_t* path) {
    return HasDeviceComponent(path);
}

bool IsValidName(const char* name) {
    return IsValidNameT(name);
}
bool IsValidNameW(const char16_t* name) {
    return IsValidNameT(name);
}

void ReplaceInvalidChars(char* name, size_t capacity) {
    ReplaceCharsInPlace(name);
    PrefixDeviceComponents(name, capacity);
}

void ReplaceInvalidCharsW(char16_t* name, size_t capacity) {
    ReplaceCharsInPlace(name);
    PrefixDeviceComponents(name, capacity);
}

bool IsValidRelativeName(const char* name) {
    return IsValidNameT(name) && !HasColon(name);
}
bool IsValidRelativeNameW(const char16_t* name) {
    return IsValidNameT(name) && !HasColon(name);
}

void ReplaceInvalidRelativeChars(char* name, size_t capacity) {
    ReplaceColons(name);
    ReplaceInvalidChars(name, capacity);
}

void ReplaceInvalidRelativeCharsW(char16_t* name, size_t capacity) {
    ReplaceColons(name);
    ReplaceInvalidCharsW(name, capacity);
}

bool WildMatch(const char* pattern, const char* name) {
    for (;;) {
        char w = UpperAnsiChar(*pattern++);
        char n = UpperAnsiChar(*name);
        if (w == 0) return n == 0;
        if (w == '?') {
            if (n == 0) return false;
            ++name;
            continue;
        }
        if (w == '*') {
            if (*pattern == 0) return true;
            if (std::strcmp(pattern, ".*") == 0) return true;
            const char* dot = FindChar(name, '.');
            if (std::strcmp(pattern, ".") == 0) return dot == nullptr || dot[1] == 0;
            if (*pattern == '.' && dot != nullptr) {
                name = dot;
                if (!HasWild(pattern) && FindChar(dot + 1, '.') == nullptr)
                    return CompareNoCase(pattern + 1, dot + 1) == 0;
            }
            for (; *name != 0; ++name) {
                if (WildMatch(pattern, name)) return true;
            }
            return false;
        }
        if (w == n) {
            ++name;
            continue;
        }
        // A dot in the pattern also matches the end of the name ("readme." selects "readme").
        if (w == '.' && n == 0) continue;
        return false;
    }
}

bool MatchMask(const char* mask, const char* name) {
    size_t maskLength = std::strlen(mask);
    if (StartsWithNoCase(name, mask) &&
        (name[maskLength] == 0 || IsPathSeparator(name[maskLength])))
        return true;

    char maskFolder[kNameUnits];
    char nameFolder[kNameUnits];
    CopyPathOf(mask, maskFolder, sizeof(maskFolder));
    CopyPathOf(name, nameFolder, sizeof(nameFolder));
    if (CompareNoCase(mask, nameFolder) == 0) return true;
    if (HasWild(maskFolder)) return WildMatch(mask, name);
    if (HasWild(mask)) {
        if (maskFolder[0] != 0 && !StartsWithNoCase(nameFolder, maskFolder)) return false;
    } else if (CompareNoCase(maskFolder, nameFolder) != 0) {
        return false;
    }
    if (StartsWithNoCase(NameOf(name), "__zem_")) return false;
    return WildMatch(NameOf(mask), NameOf(name));
}

}  // namespace zem
