// The Windows character sets: the system's ANSI and OEM code pages, its lead-byte test,
// case rules and locale comparison, and the process heap.
#include <windows.h>
// winuser.h maps these names to its own functions; here they are ours.
#undef OemToAnsi
#undef AnsiToOem

#include <climits>
#include <cstring>

#include "platform/fault_sink.h"
#include "platform/text.h"

namespace zem {

namespace {

int ClampToInt(size_t n) {
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// The byte count of a narrow string cut to capacity - 1 without splitting a character.
size_t FittingLength(const char* s, size_t capacity) {
    size_t length = std::strlen(s);
    if (length < capacity) return length;
    size_t fit = 0;
    for (const char* p = s; *p != 0;) {
        const char* next = leadBytes.multiByte ? NextChar(p) : p + 1;
        if (static_cast<size_t>(next - s) > capacity - 1) break;
        fit = static_cast<size_t>(next - s);
        p = next;
    }
    return fit;
}

int CompareOrFallback(const char* a, int aLength, const char* b, int bLength) {
    int result = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, aLength,
                                b, bLength);
    if (result != 0) return result - 2;
    // Without a locale answer, compare bytes with ASCII case folded.
    int n = aLength < bLength ? aLength : bLength;
    for (int i = 0; i < n; i++) {
        int ca = a[i] >= 'a' && a[i] <= 'z' ? a[i] - 32 : static_cast<uint8_t>(a[i]);
        int cb = b[i] >= 'a' && b[i] <= 'z' ? b[i] - 32 : static_cast<uint8_t>(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return aLength == bLength ? 0 : (aLength < bLength ? -1 : 1);
}

}  // namespace

// Built before main runs (and again by the run sequence), so that every walk over
// narrow text sees the table.
static const bool leadBytesReady = (BuildLeadBytes(), true);

void BuildLeadBytes() {
    CPINFO info;
    leadBytes.multiByte = GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1 ? 1 : 0;
    for (int b = 0; b < 256; b++) {
        leadBytes.isLead[b] = IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(b)) ? 1 : 0;
    }
}

void SetOemCodePage(uint32_t) {}  // the system's OEM code page is not ours to choose

uint32_t OemCodePage() {
    return GetOEMCP();
}

void OemToAnsi(const char* source, char* destination, size_t capacity) {
    if (capacity == 0) return;
    size_t length = FittingLength(source, capacity);
    OemToCharBuffA(source, destination, static_cast<DWORD>(length));
    destination[length] = 0;
}

void AnsiToOem(const char* source, char* destination, size_t capacity) {
    if (capacity == 0) return;
    size_t length = FittingLength(source, capacity);
    CharToOemBuffA(source, destination, static_cast<DWORD>(length));
    destination[length] = 0;
}

char OemUpperChar(char c) {
    if (c == 'i') return 'I';
    char ansi = c;
    OemToCharBuffA(&c, &ansi, 1);
    // The single-character form of CharUpperA takes the character in the pointer's low word.
    uintptr_t upper = reinterpret_cast<uintptr_t>(
        CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<uint8_t>(ansi)))));
    char upperAnsi = static_cast<char>(upper & 0xFF);
    char oem = upperAnsi;
    CharToOemBuffA(&upperAnsi, &oem, 1);
    return oem;
}

bool NarrowToWide(const char* source, char16_t* destination, size_t capacity) {
    if (capacity == 0) return false;
    int n = MultiByteToWideChar(CP_ACP, 0, source, -1, reinterpret_cast<wchar_t*>(destination),
                                ClampToInt(capacity));
    if (n == 0) destination[capacity - 1] = 0;
    return n != 0;
}

bool WideToNarrow(const char16_t* source, char* destination, size_t capacity) {
    if (capacity == 0) return false;
    int n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(source), -1,
                                destination, ClampToInt(capacity), nullptr, nullptr);
    if (n == 0) destination[capacity - 1] = 0;
    return n != 0;
}

int CompareNoCase(const char* a, const char* b) {
    return CompareOrFallback(a, ClampToInt(std::strlen(a)), b, ClampToInt(std::strlen(b)));
}

int CompareNoCaseN(const char* a, const char* b, size_t n) {
    // Never past a terminator: a shorter string compares as itself.
    return CompareOrFallback(a, ClampToInt(strnlen(a, n)), b, ClampToInt(strnlen(b, n)));
}

void* Allocate(size_t size) {
    void* block = HeapAlloc(GetProcessHeap(), 0, size != 0 ? size : 1);
    if (block == nullptr) Faults().OutOfMemory();
    return block;
}

void* AllocateZeroed(size_t size) {
    void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size != 0 ? size : 1);
    if (block == nullptr) Faults().OutOfMemory();
    return block;
}

void* Resize(void* block, size_t size) {
    if (block == nullptr) return Allocate(size);
    void* resized = HeapReAlloc(GetProcessHeap(), 0, block, size != 0 ? size : 1);
    if (resized == nullptr) Faults().OutOfMemory();
    return resized;
}

void Release(void* block) {
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

}  // namespace zem
