// Fuzz target for entry names: the name field of a file header (narrow name, packed or UTF-8
// wide name) goes through the decoding, the reduction to a relative name and the repair of
// invalid names that extraction applies. Invariants, checked here by rules of their own: a
// reduced name never leads out of the folder it is appended to, and a name that passes the
// validity check (after repair) never has a component Windows opens as a device.
// Input layout: flags byte, then the name field.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "archive/packed_name.h"
#include "format/block_format.h"
#include "platform/disk_file.h"
#include "platform/path_names.h"
#include "platform/text.h"

namespace {

// Flags byte.
constexpr uint8_t kUnicodeName = 0x01;  // the field carries a wide name after the narrow one

using zem::format::kMaxNameChars;
using zem::format::kMaxNameFieldRead;
constexpr size_t kCapacity = zem::kNameCapacity;

template <typename Char>
size_t Length(const Char* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

template <typename Char>
bool IsSeparator(Char c) {
    return c == Char('\\') || c == Char('/');
}

template <typename Char>
[[noreturn]] void Fail(const char* what, const Char* name) {
    std::fprintf(stderr, "%s:", what);
    for (size_t i = 0; name[i] != 0; ++i) std::fprintf(stderr, " %x", unsigned(name[i]));
    std::fprintf(stderr, "\n");
    std::abort();
}

// A component the file system reads as the parent folder: "..", or dots mixed with spaces
// holding at least two dots (trimmed to ".." by some name normalisations).
template <typename Char>
bool LeadsUp(const Char* begin, const Char* end) {
    size_t dots = 0;
    bool space = false;
    for (const Char* p = begin; p < end; ++p) {
        if (*p == Char('.'))
            ++dots;
        else if (*p == Char(' '))
            space = true;
        else
            return false;
    }
    return dots == 2 || (dots >= 2 && space);
}

// Walks the components keeping the depth below the starting folder: it must never go
// below it. The start must not be a root, a drive or a share.
template <typename Char>
void CheckStaysBelow(const Char* name) {
    if (IsSeparator(name[0])) Fail("reduced name starts at a root", name);
    if (name[0] != 0 && name[1] == Char(':')) Fail("reduced name names a drive", name);
    long depth = 0;
    const Char* begin = name;
    for (const Char* p = name;; ++p) {
        if (*p != 0 && !IsSeparator(*p)) continue;
        bool here = p == begin || (p == begin + 1 && *begin == Char('.'));
        if (LeadsUp(begin, p)) {
            if (--depth < 0) Fail("reduced name leads out of its folder", name);
        } else if (!here) {
            ++depth;
        }
        if (*p == 0) return;
        begin = p + 1;
    }
}

template <typename Char>
Char Upper(Char c) {
    return c >= Char('a') && c <= Char('z') ? Char(c - 'a' + 'A') : c;
}

// The part of a component before its first dot, trailing spaces removed, compared with the
// device names; COM and LPT take a digit or a superscript one, two or three (U+00B9, U+00B2,
// U+00B3; in UTF-8 the bytes C2 B9, C2 B2, C2 B3).
template <typename Char>
bool NamesDevice(const Char* begin, const Char* end) {
    const Char* stem = begin;
    while (stem < end && *stem != Char('.')) ++stem;
    while (stem > begin && stem[-1] == Char(' ')) --stem;
    size_t n = size_t(stem - begin);
    auto is = [&](const char* word) {
        size_t length = std::strlen(word);
        if (length != n) return false;
        for (size_t i = 0; i < n; ++i) {
            if (Upper(begin[i]) != Char(uint8_t(word[i]))) return false;
        }
        return true;
    };
    for (const char* word : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (is(word)) return true;
    }
    if (n < 4) return false;
    bool com = Upper(begin[0]) == Char('C') && Upper(begin[1]) == Char('O') &&
               Upper(begin[2]) == Char('M');
    bool lpt = Upper(begin[0]) == Char('L') && Upper(begin[1]) == Char('P') &&
               Upper(begin[2]) == Char('T');
    if (!com && !lpt) return false;
    const Char* tail = begin + 3;
    if (n == 4 && *tail >= Char('0') && *tail <= Char('9')) return true;
    auto superscript = [](uint32_t c) { return c == 0xB9 || c == 0xB2 || c == 0xB3; };
    if (sizeof(Char) == 2) return n == 4 && superscript(uint32_t(*tail));
    return n == 5 && uint8_t(tail[0]) == 0xC2 && superscript(uint8_t(tail[1]));
}

template <typename Char>
void CheckNoDevice(const Char* name) {
    const Char* begin = name;
    for (const Char* p = name;; ++p) {
        if (*p != 0 && !IsSeparator(*p)) continue;
        if (NamesDevice(begin, p)) Fail("accepted name names a device", name);
        if (*p == 0) return;
        begin = p + 1;
    }
}

template <typename Char>
void CheckRepairedName(const Char* name) {
    for (const Char* p = name; *p != 0; ++p) {
        if (*p == Char(':')) Fail("accepted name holds a colon", name);
    }
    CheckNoDevice(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0xFFFF + 1) return 0;
    bool unicode = (data[0] & kUnicodeName) != 0;
    const uint8_t* field = data + 1;
    size_t length = size - 1;

    // The field as the header reader splits it: narrow name up to the first zero byte, then
    // the packed wide name; a field without a zero byte is UTF-8.
    static char narrow[kCapacity];
    static char16_t wide[kCapacity];
    size_t zeroAt = 0;
    while (zeroAt < length && field[zeroAt] != 0) ++zeroAt;
    size_t narrowLength = zeroAt < kMaxNameChars ? zeroAt : kMaxNameChars;
    std::memcpy(narrow, field, narrowLength);
    narrow[narrowLength] = 0;
    wide[0] = 0;
    if (unicode && zeroAt == length) {
        static char text[kMaxNameFieldRead + 1];
        size_t kept = length < kMaxNameFieldRead ? length : kMaxNameFieldRead;
        std::memcpy(text, field, kept);
        text[kept] = 0;
        zem::Utf8ToWide(text, wide, kCapacity);
        if (!zem::WideToNarrow(wide, narrow, kCapacity)) narrow[0] = 0;
        zem::AnsiToOem(narrow, narrow, kCapacity);
    } else if (unicode) {
        zem::DecodePackedName(field, zeroAt, field + zeroAt + 1, length - zeroAt - 1, wide,
                              kCapacity);
    }
    if (Length(wide) >= kCapacity) Fail("wide name overran its buffer", wide);
    zem::OemToAnsi(narrow, narrow, kCapacity);

    // Both forms as extraction reduces and, where they are invalid, repairs them.
    static char16_t reducedWide[kCapacity];
    zem::SafeRelativeNameW(wide, reducedWide, kCapacity);
    CheckStaysBelow(reducedWide);
    if (!zem::IsValidRelativeNameW(reducedWide))
        zem::ReplaceInvalidRelativeCharsW(reducedWide, kCapacity);
    if (zem::IsValidRelativeNameW(reducedWide)) CheckRepairedName(reducedWide);
    CheckStaysBelow(reducedWide);

    static char reduced[kCapacity];
    zem::SafeRelativeName(narrow, reduced, kCapacity);
    CheckStaysBelow(reduced);
    if (!zem::IsValidRelativeName(reduced)) zem::ReplaceInvalidRelativeChars(reduced, kCapacity);
    if (zem::IsValidRelativeName(reduced)) CheckRepairedName(reduced);
    CheckStaysBelow(reduced);
    return 0;
}
