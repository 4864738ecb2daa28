// Volume name arithmetic of both numbering schemes. Only ASCII digits, dots and separators
// are looked at, so names in a double-byte code page pass through untouched elsewhere.
#include "archive/volume_names.h"

#include <cstring>

#include "platform/path_names.h"
#include "platform/text.h"

namespace zem {
namespace {

constexpr size_t kWideCapacity = 1024;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Replaces the text from position at on by tail, within capacity.
void ReplaceTail(char* name, size_t capacity, size_t at, const char* tail) {
    if (at >= capacity) return;
    CopyBounded(name + at, tail, capacity - at);
}

// Inserts one character at position at, moving the rest right (the last one falls off when
// the name already fills the buffer).
void InsertChar(char* name, size_t capacity, size_t at, char c) {
    size_t length = std::strlen(name);
    if (length + 1 >= capacity) length = capacity - 2;
    std::memmove(name + at + 1, name + at, length - at);
    name[at] = c;
    name[length + 1] = 0;
}

void IncrementNewNumber(char* name, size_t capacity) {
    size_t p = VolumeNumberPart(name);
    for (;;) {
        if (++name[p] != '9' + 1) return;
        name[p] = '0';
        if (p == 0 || !IsDigit(name[p - 1])) {
            InsertChar(name, capacity, p, '1');
            return;
        }
        --p;
    }
}

// extension: the character after the dot. Two digits after its first character are the
// number; anything else starts the numbering at 00.
void IncrementOldNumber(char* extension, size_t room) {
    if (extension[0] == 0 || !IsDigit(extension[1]) || !IsDigit(extension[2])) {
        if (extension[0] == 0) return;
        CopyBounded(extension + 1, "00", room > 1 ? room - 1 : 0);
        return;
    }
    for (size_t i = 2; i >= 1; --i) {
        if (++extension[i] != '9' + 1) return;
        extension[i] = '0';
    }
    extension[0] = extension[0] == '9' ? 'A' : char(extension[0] + 1);
}

}  // namespace

size_t VolumeNumberPart(const char* name) {
    size_t length = std::strlen(name);
    if (length == 0) return 0;
    size_t p = length - 1;
    while (p > 0 && !IsDigit(name[p])) --p;
    size_t q = p;
    while (q > 0 && IsDigit(name[q])) --q;
    const char* namePart = NameOf(name);
    const char* firstDot = std::strchr(namePart, '.');
    size_t firstDotAt = firstDot != nullptr ? size_t(firstDot - name) : length;
    // A digit further left, still inside the extension part (as in name.part12a), holds
    // the number's last digit.
    for (;; --q) {
        if (name[q] == '.') break;
        if (IsDigit(name[q]) && q != p) {
            if (q > firstDotAt) p = q;
            break;
        }
        if (q == 0) break;
    }
    return p;
}

void MakeNextVolumeName(char* name, size_t capacity, bool oldNumbering) {
    if (capacity < 2) return;
    name[capacity - 1] = 0;
    const char* dot = ExtensionOf(name);
    size_t length = std::strlen(name);
    size_t extensionAt = 0;
    if (dot == nullptr) {
        ReplaceTail(name, capacity, length, ".zem");
        extensionAt = length + 1;
    } else {
        extensionAt = size_t(dot - name) + 1;
        const char* extension = name + extensionAt;
        if (extension[0] == 0 || CompareNoCase(extension, "exe") == 0 ||
            CompareNoCase(extension, "sfx") == 0) {
            ReplaceTail(name, capacity, extensionAt, "zem");
        }
    }
    if (!oldNumbering) {
        IncrementNewNumber(name, capacity);
    } else if (extensionAt < capacity) {
        IncrementOldNumber(name + extensionAt, capacity - extensionAt);
    }
}

// The tail starts one character before the volume number's first digit and is ASCII in both
// names, so the current narrow name's tail from the same place tells how many wide units it
// covers (a carry such as part9 to part10 makes the new tail longer than the old).
void NextVolumeWideName(const char* currentName, const char16_t* currentWide, const char* nextName,
                        char16_t* nextWide) {
    nextWide[0] = 0;
    if (currentWide == nullptr || currentWide[0] == 0) return;
    size_t p = VolumeNumberPart(nextName);
    while (p > 0 && IsDigit(nextName[p - 1])) --p;
    if (p > 0) --p;
    size_t currentLength = std::strlen(currentName);
    size_t oldTailLength = currentLength > p ? currentLength - p : 0;
    size_t wideLength = WideLength(currentWide);
    if (oldTailLength == 0 || wideLength <= oldTailLength) return;
    char16_t wideTail[kWideCapacity];
    if (!NarrowToWide(nextName + p, wideTail, kWideCapacity)) return;
    size_t keep = wideLength - oldTailLength;
    size_t tailLength = WideLength(wideTail);
    if (keep + tailLength >= kWideCapacity) return;
    std::memcpy(nextWide, currentWide, keep * sizeof(char16_t));
    std::memcpy(nextWide + keep, wideTail, (tailLength + 1) * sizeof(char16_t));
}

}  // namespace zem
