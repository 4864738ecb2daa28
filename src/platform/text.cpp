// The portable text helpers: UTF-8 and UTF-16 conversions, bounded copies, byte-exact
// comparisons, decimal parsing, the string list and the walk over double-byte characters.
// Everything that needs the system's code pages lives in the platform backends.
#include "platform/text.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/fault_sink.h"

namespace zem {

// Starts all zero, so no byte counts as a lead byte until a backend fills the table (the POSIX
// backend's BuildLeadBytes keeps it all zero).
LeadBytes leadBytes = {};

// Steps by whole characters through NextChar, so a trail byte that equals c inside a double-byte
// character is never matched. Like strchr, searching for 0 returns the terminator.
const char* FindChar(const char* s, char c) {
    for (const char* p = s; *p != 0; p = NextChar(p)) {
        if (*p == c && !leadBytes.isLead[static_cast<uint8_t>(*p)]) return p;
    }
    return c == 0 ? s + std::strlen(s) : nullptr;
}

// Same character walk as FindChar, but keeps the last match. Null when there is none, and also for
// c == 0, since the loop stops before the terminator.
const char* FindLastChar(const char* s, char c) {
    const char* found = nullptr;
    for (const char* p = s; *p != 0; p = NextChar(p)) {
        if (*p == c && !leadBytes.isLead[static_cast<uint8_t>(*p)]) found = p;
    }
    return found;
}

namespace {

// A continuation byte has the form 10xxxxxx.
inline bool IsContinuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// Decodes one UTF-8 sequence at *p; false (and *p unchanged) when it is malformed.
bool DecodeUtf8(const uint8_t** p, uint32_t* codePoint) {
    const uint8_t* s = *p;
    uint32_t b0 = s[0];
    size_t extra;
    // The lead byte gives the length: 110xxxxx takes one more byte, 1110xxxx two, 11110xxx three.
    // For example, 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
    if (b0 < 0x80) {
        *codePoint = b0;
        *p = s + 1;
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        b0 &= 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        b0 &= 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        b0 &= 0x07;
    } else {
        // A stray continuation byte or a lead of 0xF8 and above is malformed.
        return false;
    }
    uint32_t value = b0;
    // A terminator is never a continuation byte, so this never reads past the string.
    for (size_t i = 1; i <= extra; i++) {
        if (!IsContinuation(s[i])) return false;
        value = value << 6 | (s[i] & 0x3F);
    }
    *codePoint = value;
    *p = s + 1 + extra;
    return true;
}

// The shared decoder: true when the whole source was converted.
bool DecodeUtf8String(const char* source, char16_t* destination, size_t capacity) {
    // Capacity 0 writes nothing. Otherwise room keeps one unit for the terminator, and the output
    // is terminated even when decoding stops early on malformed input or a full buffer.
    if (capacity == 0) return false;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(source);
    size_t room = capacity - 1;
    size_t out = 0;
    bool complete = false;
    for (;;) {
        if (*p == 0) {
            complete = true;
            break;
        }
        uint32_t cp;
        if (!DecodeUtf8(&p, &cp)) break;
        if (room == 0) break;
        room--;
        if (cp <= 0xFFFF) {
            destination[out++] = static_cast<char16_t>(cp);
            continue;
        }
        // A code point above 0xFFFF needs a second unit. For example, U+1F600 becomes 0xD800 +
        // (0xF600 >> 10) = 0xD83D, then 0xDC00 + 0x200 = 0xDE00. If only one unit is left, neither
        // unit is written.
        if (room == 0 || cp > 0x10FFFF) break;
        room--;
        destination[out++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        destination[out++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    destination[out] = 0;
    return complete;
}

}  // namespace

// The completeness flag is dropped, so a truncated or malformed source yields just the prefix that
// decoded.
void Utf8ToWide(const char* source, char16_t* destination, size_t capacity) {
    (void)DecodeUtf8String(source, destination, capacity);
}

bool Utf8ToWideChecked(const char* source, char16_t* destination, size_t capacity) {
    return DecodeUtf8String(source, destination, capacity);
}

bool WideToUtf8(const char16_t* source, char* destination, size_t capacity) {
    if (capacity == 0) return false;
    size_t out = 0;
    for (const char16_t* p = source; *p != 0; p++) {
        uint32_t cp = *p;
        // Only a high surrogate followed by a low one is combined. Any other unit is encoded on
        // its own.
        if (cp >= 0xD800 && cp < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
            p++;
        }
        uint8_t bytes[4];
        size_t n;
        if (cp < 0x80) {
            bytes[0] = static_cast<uint8_t>(cp);
            n = 1;
        } else if (cp < 0x800) {
            bytes[0] = static_cast<uint8_t>(0xC0 | cp >> 6);
            bytes[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
            n = 2;
        } else if (cp < 0x10000) {
            bytes[0] = static_cast<uint8_t>(0xE0 | cp >> 12);
            bytes[1] = static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F));
            bytes[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
            n = 3;
        } else {
            bytes[0] = static_cast<uint8_t>(0xF0 | cp >> 18);
            bytes[1] = static_cast<uint8_t>(0x80 | (cp >> 12 & 0x3F));
            bytes[2] = static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F));
            bytes[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
            n = 4;
        }
        // capacity - 1 - out is the room left before the terminator. A character that does not fit
        // whole is left out. For example, "é€" into capacity 4 keeps "é" (2 bytes) and returns
        // false, because "€" needs 3 more bytes.
        if (capacity - 1 - out < n) {
            destination[out] = 0;
            return false;
        }
        std::memcpy(destination + out, bytes, n);
        out += n;
    }
    destination[out] = 0;
    return true;
}

// Writes little-endian whatever the host's byte order. It stops after copying a terminator, or
// after units units.
void WideToBytesLE(const char16_t* source, uint8_t* destination, size_t units) {
    for (size_t i = 0; i < units; i++) {
        destination[2 * i] = static_cast<uint8_t>(source[i] & 0xFF);
        destination[2 * i + 1] = static_cast<uint8_t>(source[i] >> 8);
        if (source[i] == 0) break;
    }
}

void BytesLEToWide(const uint8_t* source, char16_t* destination, size_t units) {
    for (size_t i = 0; i < units; i++) {
        destination[i] = static_cast<char16_t>(source[2 * i] | source[2 * i + 1] << 8);
        if (destination[i] == 0) break;
    }
}

// Rejects control characters below 0x20 but accepts 0x7F. An empty string counts as plain.
bool IsPlainAscii(const char* s) {
    for (; *s != 0; s++) {
        uint8_t c = static_cast<uint8_t>(*s);
        if (c < 0x20 || c > 0x7F) return false;
    }
    return true;
}

bool IsPlainAsciiW(const char16_t* s) {
    for (; *s != 0; s++) {
        if (*s < 0x20 || *s > 0x7F) return false;
    }
    return true;
}

// Only 0 (equal) or -1, never an ordering, so it cannot be used to sort.
int EqualStrings(const char* a, const char* b) {
    return std::strcmp(a, b) == 0 ? 0 : -1;
}

int EqualStringsN(const char* a, const char* b, size_t n) {
    return std::strncmp(a, b, n) == 0 ? 0 : -1;
}

// With n == 0 the blocks compare equal without being read.
int EqualBytes(const void* a, const void* b, size_t n) {
    return n == 0 || std::memcmp(a, b, n) == 0 ? 0 : -1;
}

namespace {

// At most capacity - 1 units are copied, and the result is always terminated when capacity is
// above 0.
template <typename C>
void CopyBoundedUnits(C* destination, const C* source, size_t capacity) {
    if (capacity == 0) return;
    size_t n = 0;
    while (n + 1 < capacity && source[n] != 0) {
        destination[n] = source[n];
        n++;
    }
    destination[n] = 0;
}

}  // namespace

void CopyBounded(char* destination, const char* source, size_t capacity) {
    CopyBoundedUnits(destination, source, capacity);
}

void CopyBoundedW(char16_t* destination, const char16_t* source, size_t capacity) {
    CopyBoundedUnits(destination, source, capacity);
}

// One static buffer: each call overwrites the previous result, so the pointer holds only until the
// next call. Results are cut to 1023 bytes.
const char* OemToAnsiScratch(const char* oem) {
    static char scratch[1024];
    OemToAnsi(oem, scratch, sizeof scratch);
    return scratch;
}

// The terminator is copied only when it lies within the first n bytes. A longer source leaves
// destination unterminated.
void CopyAtMost(char* destination, const char* source, size_t n) {
    for (size_t i = 0; i < n; i++) {
        destination[i] = source[i];
        if (source[i] == 0) break;
    }
}

void CopyAtMostW(char16_t* destination, const char16_t* source, size_t n) {
    size_t i = 0;
    do {
        destination[i] = source[i];
        if (source[i] == 0) break;
    } while (++i < n);
}

size_t WideLength(const char16_t* s) {
    size_t n = 0;
    while (s[n] != 0) n++;
    return n;
}

const char16_t* NullToEmpty(const char16_t* s) {
    return s != nullptr ? s : u"";
}

// Stops at the first non-digit, with no sign or spaces. For example, "42px" gives 42, and an empty
// string gives 0. Large values wrap modulo 2^32 as unsigned arithmetic does.
uint32_t ParseDecimal(const char* s) {
    uint32_t value = 0;
    for (; *s >= '0' && *s <= '9'; s++) value = value * 10 + static_cast<uint32_t>(*s - '0');
    return value;
}

namespace {

// Appends to a bounded buffer; whatever does not fit is dropped, the end stays terminated.
struct BoundedOutput {
    char* buffer;
    size_t capacity;
    size_t used;

    void Put(char c) {
        // Keeps one byte free for the terminator, so used never exceeds capacity - 1 and
        // overflowing text is silently dropped.
        if (used + 1 < capacity) buffer[used++] = c;
    }
};

// Digits of value in base 10 or 16, padded on the left to width with pad.
void PutNumber(BoundedOutput& out, uint32_t value, uint32_t base, size_t width, char pad) {
    // Twelve places hold the ten decimal digits of the largest uint32_t. Digits are made least
    // significant first and then put out in reverse. For example, 255 in base 16 with width 4 and
    // pad '0' gives "00ff", and 0 still gives "0".
    char digits[12];
    size_t count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    for (; width > count; width--) out.Put(pad);
    while (count > 0) out.Put(digits[--count]);
}

}  // namespace

// Only the conversions the program uses (%s, %d, %u, %x with an optional zero-padded width,
// and %%): the C library's full formatter with its floating-point code would be the largest
// single part of the installer module.
size_t FormatText(char* buffer, size_t capacity, const char* format, ...) {
    if (capacity == 0) return 0;
    BoundedOutput out = {buffer, capacity, 0};
    va_list args;
    va_start(args, format);
    for (const char* p = format; *p != 0; p++) {
        if (*p != '%') {
            out.Put(*p);
            continue;
        }
        // start keeps the '%' so that an unknown conversion can be copied out as written.
        const char* start = p++;
        char pad = ' ';
        if (*p == '0') {
            pad = '0';
            p++;
        }
        size_t width = 0;
        for (; *p >= '0' && *p <= '9'; p++) width = width * 10 + static_cast<size_t>(*p - '0');
        switch (*p) {
            case 's':
                for (const char* s = va_arg(args, const char*); *s != 0; s++) out.Put(*s);
                break;
            case 'd': {
                int value = va_arg(args, int);
                uint32_t magnitude = static_cast<uint32_t>(value);
                // The sign is put before the padding, and width counts digits only, so "%05d" with
                // -42 gives "-00042". 0u - magnitude also handles INT_MIN, giving 2147483648.
                if (value < 0) {
                    out.Put('-');
                    magnitude = 0u - magnitude;
                }
                PutNumber(out, magnitude, 10, width, pad);
                break;
            }
            case 'u':
                PutNumber(out, va_arg(args, unsigned), 10, width, pad);
                break;
            case 'x':
                PutNumber(out, va_arg(args, unsigned), 16, width, pad);
                break;
            case '%':
                out.Put('%');
                break;
            default:
                // Not a conversion this formatter knows: the text stays as it was written.
                for (; start <= p && *start != 0; start++) out.Put(*start);
                // When the format ends right after '%' or a width, p is on the terminator.
                // Stepping back keeps the loop's p++ from passing it.
                if (*p == 0) p--;
                break;
        }
    }
    va_end(args);
    // The result is the number of bytes written, not the length the full text would have needed.
    buffer[out.used] = 0;
    return out.used;
}

void FailAllocation() {
    Faults().OutOfMemory();
    // A sink that came back still must not hand out a null block.
    std::_Exit(2);
}

void* ResizeArray(void* block, size_t count, size_t elementSize) {
    // Rejects a count whose byte size would overflow size_t before anything is resized.
    if (elementSize != 0 && count > SIZE_MAX / elementSize) FailAllocation();
    return Resize(block, count * elementSize);
}

// Narrow strings lie back to back in chars, each with its terminator, and a string's offset there
// is its identity. A wide twin records that offset in wideOwners and appends its units to
// wideChars in the same order. An empty wide string counts as none.
size_t StringList::AddString(const char* s, const char16_t* wide) {
    size_t offset = chars.Count();
    size_t length = std::strlen(s) + 1;
    chars.Grow(length);
    std::memcpy(chars.Data() + offset, s, length);
    if (wide != nullptr && wide[0] != 0) {
        wideOwners.Add(static_cast<uint32_t>(offset));
        size_t wideOffset = wideChars.Count();
        size_t wideLength = WideLength(wide) + 1;
        wideChars.Grow(wideLength);
        std::memcpy(wideChars.Data() + wideOffset, wide, wideLength * sizeof(char16_t));
    }
    stringCount++;
    return offset;
}

// Since owners were added in ascending offset order, only the next entry of wideOwners needs
// checking. ownerReadPos and wideReadPos advance together only when a twin is found. Once readPos
// reaches the end, every later call returns false, as nothing here moves it back.
bool StringList::GetString(const char** s, const char16_t** wide) {
    if (readPos >= chars.Count()) {
        *s = nullptr;
        if (wide != nullptr) *wide = nullptr;
        return false;
    }
    *s = chars.Data() + readPos;
    const char16_t* twin = nullptr;
    if (ownerReadPos < wideOwners.Count() && wideOwners[ownerReadPos] == readPos) {
        twin = wideChars.Data() + wideReadPos;
        ownerReadPos++;
        wideReadPos += WideLength(twin) + 1;
    }
    if (wide != nullptr) *wide = twin;
    readPos += std::strlen(*s) + 1;
    return true;
}

bool StringList::GetString(char* s, char16_t* wide, size_t size) {
    const char* narrow;
    const char16_t* twin;
    if (!GetString(&narrow, &twin)) return false;
    // Size 0 still consumes the string without copying it.
    if (size == 0) return true;
    CopyAtMost(s, narrow, size);
    // A string without a twin gives an empty wide string rather than leaving wide untouched.
    if (wide != nullptr) CopyAtMostW(wide, NullToEmpty(twin), size);
    return true;
}

}  // namespace zem
