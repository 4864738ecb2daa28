// The system generator: RtlGenRandom (exported by ADVAPI32 as SystemFunction036), or
// BCryptGenRandom from the system folder where that export is missing. Both are looked up
// at run time: neither has a declaration every toolchain ships.
#include <windows.h>

#include <cstring>

#include "platform/random_bytes.h"

namespace zem {
namespace {

using RtlGenRandomFn = BOOLEAN(WINAPI*)(PVOID, ULONG);
using BCryptGenRandomFn = LONG(WINAPI*)(PVOID, PUCHAR, ULONG, ULONG);
// Fills a buffer with bytes from the system generator. FillWith tries the advapi32 export first
// and falls back to BCryptGenRandom only when that export cannot be found, not when it fails.
// FillRandomBytes zeroes the whole buffer whenever FillWith reports failure.
constexpr ULONG kSystemPreferredRng = 0x00000002;  // BCRYPT_USE_SYSTEM_PREFERRED_RNG
constexpr ULONG kMaxRequest = 0x10000000;

template <typename Fn>
Fn Lookup(HMODULE library, const char* name) {
    if (library == nullptr) return nullptr;
    FARPROC address = GetProcAddress(library, name);
    Fn function;
    static_assert(sizeof function == sizeof address, "function pointers of one size");
    // The address is copied byte for byte into the typed pointer, rather than cast; the
    // static_assert guarantees the sizes match.
    std::memcpy(&function, &address, sizeof function);
    return function;
}

bool FillWith(uint8_t* buffer, size_t size) {
    HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
    if (advapi == nullptr)
        advapi = LoadLibraryExW(L"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (auto generate = Lookup<RtlGenRandomFn>(advapi, "SystemFunction036")) {
        for (size_t done = 0; done < size;) {
            // Each call takes a ULONG length, so requests go in parts of at most kMaxRequest. For
            // example, a size of kMaxRequest + 5 makes two calls: kMaxRequest bytes, then 5.
            ULONG part = size - done > kMaxRequest ? kMaxRequest : ULONG(size - done);
            // A failing call returns false at once, with no attempt at the bcrypt path.
            if (!generate(buffer + done, part)) return false;
            done += part;
        }
        return true;
    }
    HMODULE bcrypt = LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    auto generate = Lookup<BCryptGenRandomFn>(bcrypt, "BCryptGenRandom");
    bool filled = generate != nullptr;
    for (size_t done = 0; filled && done < size;) {
        ULONG part = size - done > kMaxRequest ? kMaxRequest : ULONG(size - done);
        // A non-negative NTSTATUS counts as success; the first failure stops the loop.
        filled = generate(nullptr, buffer + done, part, kSystemPreferredRng) >= 0;
        done += part;
    }
    if (bcrypt != nullptr) FreeLibrary(bcrypt);
    return filled;
}

}  // namespace

bool FillRandomBytes(uint8_t* buffer, size_t size) {
    if (FillWith(buffer, size)) return true;
    // Zeroing means a caller never keeps partly generated bytes after a failure.
    std::memset(buffer, 0, size);
    return false;
}

}  // namespace zem
