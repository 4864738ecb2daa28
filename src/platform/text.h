// Text in four encodings (OEM names from archives, ANSI for the system and the user,
// UTF-16 for wide calls, UTF-8 names), the lead-byte table for double-byte code pages,
// bounded copies, growable arrays and string lists.
// On the host the "ANSI code page" is UTF-8 and the OEM code page is a setting (437 by
// default), converted with iconv.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem {

struct LeadBytes {
    uint8_t isLead[256];
    uint8_t multiByte;
};
extern LeadBytes leadBytes;
void BuildLeadBytes();
// Steps over one character of the ANSI code page (two bytes after a lead byte).
inline const char* NextChar(const char* p) {
    return p + (leadBytes.isLead[static_cast<uint8_t>(*p)] && p[1] != 0 ? 2 : 1);
}
// First / last single-byte character c in s, skipping double-byte characters whole.
const char* FindChar(const char* s, char c);
const char* FindLastChar(const char* s, char c);

// Host only: the OEM code page used for narrow archive names (default 437).
void SetOemCodePage(uint32_t codePage);
uint32_t OemCodePage();

// Whole-string conversions; source and destination may be the same (capacity bytes of
// destination, terminator included).
void OemToAnsi(const char* source, char* destination, size_t capacity);
void AnsiToOem(const char* source, char* destination, size_t capacity);
const char* OemToAnsiScratch(const char* oem);
char OemUpperChar(char c);

// Conversions with the ANSI code page; false when the text does not fit (buffer contents
// then undefined, but terminated).
bool NarrowToWide(const char* source, char16_t* destination, size_t capacity);
bool WideToNarrow(const char16_t* source, char* destination, size_t capacity);
// Decodes until the terminator or the first malformed sequence; capacity counts units,
// one of which is kept for the terminator. Surrogate pairs are written whole or not at all.
void Utf8ToWide(const char* source, char16_t* destination, size_t capacity);
// UTF-16 to UTF-8 (used by the host backend and the tools); false when it does not fit.
// A lone surrogate is written as its own three-byte form, so names survive a round trip.
bool WideToUtf8(const char16_t* source, char* destination, size_t capacity);
// Like Utf8ToWide, but false when the source is malformed or does not fit.
bool Utf8ToWideChecked(const char* source, char16_t* destination, size_t capacity);

void WideToBytesLE(const char16_t* source, uint8_t* destination, size_t units);
void BytesLEToWide(const uint8_t* source, char16_t* destination, size_t units);

bool IsPlainAscii(const char* s);
bool IsPlainAsciiW(const char16_t* s);

// Comparisons: 0 when equal.
int CompareNoCase(const char* a, const char* b);
int CompareNoCaseN(const char* a, const char* b, size_t n);
int EqualStrings(const char* a, const char* b);
int EqualStringsN(const char* a, const char* b, size_t n);
int EqualBytes(const void* a, const void* b, size_t n);

// Copies at most capacity-1 bytes and always terminates (capacity 0 copies nothing).
void CopyBounded(char* destination, const char* source, size_t capacity);
void CopyBoundedW(char16_t* destination, const char16_t* source, size_t capacity);
// Copy up to n units, stopping after the terminator; no terminator is added when n units
// were copied without reaching it. The wide form copies at least one unit.
void CopyAtMost(char* destination, const char* source, size_t n);
void CopyAtMostW(char16_t* destination, const char16_t* source, size_t n);
size_t WideLength(const char16_t* s);
const char16_t* NullToEmpty(const char16_t* s);
// Leading decimal digits; no sign, wraps on overflow; 0 when there are none.
uint32_t ParseDecimal(const char* s);
// printf-style %s/%d/%u/%x (width with an optional 0 flag) and %% into capacity bytes, cut
// to fit and always terminated; the length written. Any other % sequence is copied as is.
size_t FormatText(char* buffer, size_t capacity, const char* format, ...);

// Process-heap memory; every allocation failure that is checked ends the process with the
// out-of-memory exit.
void* Allocate(size_t size);
// Allocate with every byte zero; large blocks come straight from fresh, zero pages.
void* AllocateZeroed(size_t size);
void* Resize(void* block, size_t size);
void Release(void* block);
// The out-of-memory exit (message 107, exit code 8); for sizes that cannot exist.
[[noreturn]] void FailAllocation();
// Resize for count elements of elementSize bytes; an overflowing size is a memory error.
void* ResizeArray(void* block, size_t count, size_t elementSize);

// A growable array of trivially copyable T. Grows by a quarter plus 32 elements.
template <typename T>
class GrowArray {
public:
    GrowArray() = default;
    ~GrowArray() { Release(items); }
    GrowArray(const GrowArray&) = delete;
    GrowArray& operator=(const GrowArray&) = delete;

    void Grow(size_t n) {
        if (n > SIZE_MAX - count) FailAllocation();
        count += n;
        if (count > capacity) {
            size_t next = capacity + capacity / 4 + 32;
            if (next < count) next = count;
            // T may itself be a pointer: the element size is meant.
            items = static_cast<T*>(
                ResizeArray(items, next, sizeof(T)));  // NOLINT(bugprone-sizeof-expression)
            if (items == nullptr) FailAllocation();
            capacity = next;
        }
    }
    void Add(const T& value) {
        Grow(1);
        items[count - 1] = value;
    }
    void SetCount(size_t n) {
        if (n > count)
            Grow(n - count);
        else
            count = n;
    }
    void Clear() {
        Release(items);
        items = nullptr;
        count = capacity = 0;
    }
    T* Data() { return items; }
    const T* Data() const { return items; }
    size_t Count() const { return count; }
    size_t Capacity() const { return capacity; }
    T& operator[](size_t i) { return items[i]; }
    const T& operator[](size_t i) const { return items[i]; }

private:
    T* items = nullptr;
    size_t count = 0;
    size_t capacity = 0;
};

// Narrow strings with optional wide twins, kept one after another in one block each and
// read back in order. Adding while reading is allowed.
class StringList {
public:
    // Offset of the new string in the narrow block.
    size_t AddString(const char* s, const char16_t* wide = nullptr);
    // The next string and its wide twin (null when it has none); false at the end.
    bool GetString(const char** s, const char16_t** wide = nullptr);
    // The same, copied into caller buffers of size units each (CopyAtMost rules); wide may be
    // null, and receives an empty string when the entry has no twin.
    bool GetString(char* s, char16_t* wide, size_t size);
    void Rewind() { readPos = wideReadPos = ownerReadPos = 0; }
    size_t StringCount() const { return stringCount; }

private:
    GrowArray<char> chars;
    size_t readPos = 0;
    GrowArray<char16_t> wideChars;
    size_t wideReadPos = 0;
    GrowArray<uint32_t> wideOwners;
    size_t ownerReadPos = 0;
    size_t stringCount = 0;
};

}  // namespace zem
