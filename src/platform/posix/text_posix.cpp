// The host's character sets: the "ANSI code page" is UTF-8 (no lead bytes), the OEM code
// page is a setting (437 by default) converted with iconv, case rules come from the
// C.UTF-8 locale. Also the process heap, which on the host is malloc.
#include <iconv.h>
#include <locale.h>
#include <sys/mman.h>
#include <wctype.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fault_sink.h"
#include "platform/text.h"

namespace zem {

namespace {

uint32_t oemCodePage = 437;

// One cached converter per direction, reopened when the code page changes.
struct Converter {
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    uint32_t codePage = 0;
};
Converter oemToUtf8;
Converter utf8ToOem;

iconv_t OpenConverter(Converter& c, bool toOem) {
    if (c.codePage != oemCodePage || c.cd == reinterpret_cast<iconv_t>(-1)) {
        if (c.cd != reinterpret_cast<iconv_t>(-1)) iconv_close(c.cd);
        char oemName[16];
        std::snprintf(oemName, sizeof oemName, "CP%u", static_cast<unsigned>(oemCodePage));
        c.cd = toOem ? iconv_open(oemName, "UTF-8") : iconv_open("UTF-8", oemName);
        c.codePage = oemCodePage;
    } else {
        iconv(c.cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    }
    return c.cd;
}

size_t Utf8SequenceLength(const char* p) {
    size_t n = 1;
    while (p[n] != 0 && (static_cast<uint8_t>(p[n]) & 0xC0) == 0x80) n++;
    return n;
}

// Converts a whole string; an unconvertible character becomes '?', text that does not fit
// is cut at a character boundary. destination may be source.
void ConvertString(Converter& c, bool toOem, const char* source, char* destination,
                   size_t capacity) {
    if (capacity == 0) return;
    size_t length = std::strlen(source);
    char* copy = static_cast<char*>(Allocate(length + 1));
    std::memcpy(copy, source, length + 1);
    iconv_t cd = OpenConverter(c, toOem);
    char* in = copy;
    size_t inLeft = length;
    char* out = destination;
    size_t outLeft = capacity - 1;
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        CopyBounded(destination, copy, capacity);  // unknown code page: bytes as they are
        Release(copy);
        return;
    }
    while (inLeft > 0 && outLeft > 0) {
        if (iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) break;
        // EILSEQ or a truncated sequence: one replacement, then skip one character.
        *out++ = '?';
        outLeft--;
        size_t skip = toOem ? Utf8SequenceLength(in) : 1;
        if (skip > inLeft) skip = inLeft;
        in += skip;
        inLeft -= skip;
    }
    *out = 0;
    Release(copy);
}

locale_t CaseLocale() {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

uint32_t FoldUpper(uint32_t cp) {
    locale_t loc = CaseLocale();
    if (loc == static_cast<locale_t>(nullptr))
        return cp < 0x80 ? static_cast<uint32_t>(std::toupper(static_cast<int>(cp))) : cp;
    return static_cast<uint32_t>(towupper_l(static_cast<wint_t>(cp), loc));
}

// The next code point of a UTF-8 string; a malformed byte stands for itself.
uint32_t NextCodePoint(const char*& p, const char* end) {
    char16_t units[3];
    char one[5] = {};
    size_t n = Utf8SequenceLength(p);
    if (n > 4 || p + n > end) n = 1;
    std::memcpy(one, p, n);
    uint32_t cp = static_cast<uint8_t>(*p);
    if (Utf8ToWideChecked(one, units, 3)) {
        cp = units[0];
        if (units[0] >= 0xD800 && units[0] < 0xDC00 && units[1] != 0) {
            cp = 0x10000 + ((units[0] - 0xD800u) << 10) + (units[1] - 0xDC00u);
        }
    } else {
        n = 1;
    }
    p += n;
    return cp;
}

int CompareFolded(const char* a, size_t aLength, const char* b, size_t bLength) {
    const char* aEnd = a + aLength;
    const char* bEnd = b + bLength;
    while (a < aEnd && b < bEnd) {
        uint32_t ca = FoldUpper(NextCodePoint(a, aEnd));
        uint32_t cb = FoldUpper(NextCodePoint(b, bEnd));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a < aEnd) return 1;
    return b < bEnd ? -1 : 0;
}

}  // namespace

void BuildLeadBytes() {
    // UTF-8 has no lead bytes in the double-byte sense: a trail byte never looks like ASCII.
    std::memset(leadBytes.isLead, 0, sizeof leadBytes.isLead);
    leadBytes.multiByte = 0;
}

void SetOemCodePage(uint32_t codePage) {
    oemCodePage = codePage;
}

uint32_t OemCodePage() {
    return oemCodePage;
}

void OemToAnsi(const char* source, char* destination, size_t capacity) {
    ConvertString(oemToUtf8, false, source, destination, capacity);
}

void AnsiToOem(const char* source, char* destination, size_t capacity) {
    ConvertString(utf8ToOem, true, source, destination, capacity);
}

char OemUpperChar(char c) {
    if (c == 'i') return 'I';
    if (c == 0) return c;
    char oem[2] = {c, 0};
    char utf8[8];
    OemToAnsi(oem, utf8, sizeof utf8);
    const char* p = utf8;
    uint32_t upper = FoldUpper(NextCodePoint(p, utf8 + std::strlen(utf8)));
    char16_t wide[3] = {static_cast<char16_t>(upper), 0, 0};
    if (upper > 0xFFFF) return c;
    char upperUtf8[8];
    char back[8];
    if (!WideToUtf8(wide, upperUtf8, sizeof upperUtf8)) return c;
    AnsiToOem(upperUtf8, back, sizeof back);
    return back[0] != 0 && back[1] == 0 && back[0] != '?' ? back[0] : c;
}

bool NarrowToWide(const char* source, char16_t* destination, size_t capacity) {
    return Utf8ToWideChecked(source, destination, capacity);
}

bool WideToNarrow(const char16_t* source, char* destination, size_t capacity) {
    return WideToUtf8(source, destination, capacity);
}

int CompareNoCase(const char* a, const char* b) {
    return CompareFolded(a, std::strlen(a), b, std::strlen(b));
}

int CompareNoCaseN(const char* a, const char* b, size_t n) {
    return CompareFolded(a, strnlen(a, n), b, strnlen(b, n));
}

void* Allocate(size_t size) {
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) Faults().OutOfMemory();
    return block;
}

void* AllocateZeroed(size_t size) {
#ifdef MADV_HUGEPAGE
    // The decoder's window is read all over at random: in large pages it costs two page
    // faults and few address-translation misses instead of a thousand of each.
    constexpr size_t kLargePage = size_t(2) << 20;
    if (size >= kLargePage) {
        void* block = nullptr;
        if (posix_memalign(&block, kLargePage, size) == 0) {
            (void)madvise(block, size, MADV_HUGEPAGE);
            std::memset(block, 0, size);
            return block;
        }
    }
#endif
    void* block = std::calloc(size != 0 ? size : 1, 1);
    if (block == nullptr) Faults().OutOfMemory();
    return block;
}

void* Resize(void* block, size_t size) {
    void* resized = std::realloc(block, size != 0 ? size : 1);
    if (resized == nullptr) Faults().OutOfMemory();
    return resized;
}

void Release(void* block) {
    std::free(block);
}

}  // namespace zem
