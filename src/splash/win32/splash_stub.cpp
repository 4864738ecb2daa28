// The start-up stub's work between saving and restoring the registers: it finds the system
// functions it needs through the export tables of the loaded modules (the stub has no import
// table of its own), skips hidden runs, and shows the picture of its record in the middle of
// the screen for the display time.
#include <windows.h>

#include <cstdint>

#include "format/splash_format.h"
#include "splash/picture_decoder.h"

// The record is read and written as bytes at the kRecord offsets, counted from its first byte.
extern "C" uint8_t zemSplashRecord[];
// The entry jumps through this value, so ZemSplashRun sets it before it can return early.
extern "C" uintptr_t zemSplashTarget;
extern "C" const char zemSplashNames[];
extern "C" const char zemSplashClass[];
extern "C" void ZemSplashRun();

namespace zem::splash {
namespace {

// In the order of the names above.
enum Function {
    // Each value is a slot in the array that FindFunctions fills by position, so it must match the
    // position of its name in zemSplashNames.
    kLoadLibraryA,
    kGetModuleHandleA,
    kSleep,
    kGlobalAlloc,
    kGlobalFree,
    kGetCommandLineA,
    kCreateDIBitmap,
    kDeleteObject,
    kCreateWindowExA,
    kDestroyWindow,
    kGetDC,
    kGetSystemMetrics,
    kReleaseDC,
    kSendMessageA,
    kUpdateWindow,
    // The number of names the list must hold exactly. FindFunctions fails on more names or fewer.
    kFunctionCount
};

// The loader's records as far as the stub reads them (the same layout in 32 and 64 bits).
struct ListLink {
    ListLink* next;
    ListLink* previous;
};
struct CountedName {
    uint16_t length;
    uint16_t capacity;
    const wchar_t* text;
};
// A list link can be cast to this type because loadOrder is its first member.
struct LoadedModule {
    ListLink loadOrder;
    ListLink memoryOrder;
    ListLink initOrder;
    uint8_t* base;
    void* entry;
    uint32_t imageSize;
    CountedName fullName;
    CountedName baseName;
};
// loadOrder is the head of a circular list: its next leads to the first module, and the last
// module links back to it.
struct LoaderData {
    uint32_t length;
    uint8_t initialized;
    void* handle;
    ListLink loadOrder;
};
// With natural alignment, the four flag bytes are padded up to pointer size in 64 bits, so
// imageBase and loader sit at 8 and 12 in 32 bits and at 16 and 24 in 64 bits.
struct ProcessBlock {
    uint8_t flags[4];
    void* mutant;
    uint8_t* imageBase;
    LoaderData* loader;
};

// The thread block holds the process block's address at fs:0x30 in 32 bits and at gs:0x60 in 64
// bits.
ZEM_SPLASH_CODE ProcessBlock* CurrentProcessBlock() {
#if defined(__i386__)
    ProcessBlock* block;
    __asm__("movl %%fs:0x30, %0" : "=r"(block));
#else
    ProcessBlock* block;
    __asm__("movq %%gs:0x60, %0" : "=r"(block));
#endif
    return block;
}

// Only a to z change, which makes name comparisons case-insensitive for ASCII.
ZEM_SPLASH_CODE char UpperAscii(uint32_t c) {
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
}

ZEM_SPLASH_CODE uint32_t Length(const char* text) {
    uint32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// A module of the loader's list by its name; name may stop at a '.' (a forwarder's module).
ZEM_SPLASH_CODE uint8_t* FindLoadedModule(const char* name, uint32_t nameLength) {
    LoaderData* loader = CurrentProcessBlock()->loader;
    if (loader == nullptr) return nullptr;
    ListLink* head = &loader->loadOrder;
    // The walk stops when it is back at the head, or at a null link if the list is not yet
    // complete.
    for (ListLink* link = head->next; link != nullptr && link != head; link = link->next) {
        LoadedModule* module = reinterpret_cast<LoadedModule*>(link);
        const wchar_t* text = module->baseName.text;
        // The counted length is in bytes, so halving it gives UTF-16 units.
        uint32_t units = module->baseName.length / 2;
        if (text == nullptr || units < nameLength) continue;
        uint32_t i = 0;
        while (i < nameLength && UpperAscii(text[i]) == UpperAscii(static_cast<uint8_t>(name[i])))
            ++i;
        // The name must match whole or be followed by a dot: "KERNEL32" matches "kernel32.dll",
        // and "KERNEL32.DLL" matches it exactly.
        if (i == nameLength && (units == nameLength || text[nameLength] == '.'))
            return module->base;
    }
    return nullptr;
}

using LoadLibraryFunction = HMODULE(WINAPI*)(LPCSTR);

ZEM_SPLASH_CODE uintptr_t FindExport(uint8_t* base, const char* name, uint32_t nameLength,
                                     uintptr_t loadLibrary, uint32_t depth) {
    // The depth limit ends chains or cycles of forwarders after five modules.
    if (base == nullptr || depth > 4) return 0;
    // The 32-bit value at 0x3C locates the NT headers. The optional header starts 24 bytes later,
    // and its data directories start at 112 for PE32+ (magic 0x20B) and at 96 otherwise.
    uint8_t* nt = base + *reinterpret_cast<uint32_t*>(base + 0x3C);
    uint8_t* optional = nt + 24;
    uint8_t* directories = optional + (*reinterpret_cast<uint16_t*>(optional) == 0x20B ? 112 : 96);
    // Directory 0 is the export table, given as its RVA and size.
    uint32_t exportsAt = reinterpret_cast<uint32_t*>(directories)[0];
    uint32_t exportsSize = reinterpret_cast<uint32_t*>(directories)[1];
    if (exportsAt == 0) return 0;
    uint32_t* exports = reinterpret_cast<uint32_t*>(base + exportsAt);
    // Fields 6 to 9 of the export directory are the name count and the RVAs of the function, name
    // and ordinal arrays.
    uint32_t nameCount = exports[6];
    uint32_t* functions = reinterpret_cast<uint32_t*>(base + exports[7]);
    uint32_t* names = reinterpret_cast<uint32_t*>(base + exports[8]);
    uint16_t* ordinals = reinterpret_cast<uint16_t*>(base + exports[9]);
    for (uint32_t i = 0; i < nameCount; ++i) {
        const char* candidate = reinterpret_cast<const char*>(base + names[i]);
        uint32_t k = 0;
        while (k < nameLength && candidate[k] == name[k]) ++k;
        // The candidate must end exactly where the name ends, so "Sleep" does not match "SleepEx".
        if (k != nameLength || candidate[k] != 0) continue;
        // The name's index selects an ordinal, and the ordinal selects the function's RVA.
        uint32_t at = functions[ordinals[i]];
        // An RVA outside the export directory is code. One inside it points to a forwarder string.
        if (at < exportsAt || at >= exportsAt + exportsSize)
            return reinterpret_cast<uintptr_t>(base + at);
        // A forwarder, "MODULE.Function": in a module already loaded, or loaded now.
        const char* forward = reinterpret_cast<const char*>(base + at);
        uint32_t dot = 0;
        while (forward[dot] != 0 && forward[dot] != '.') ++dot;
        // Forwarders without a dot, by ordinal ('#'), with an empty module name or with a module
        // name over 63 bytes (the buffer plus its terminator) give 0.
        if (forward[dot] != '.' || forward[dot + 1] == '#' || dot == 0 || dot > 63) return 0;
        // Only the part before the dot is compared, so "NTDLL.RtlX" finds ntdll.dll.
        uint8_t* target = FindLoadedModule(forward, dot);
        // Without LoadLibraryA the target stays null and the recursive call returns 0.
        if (target == nullptr && loadLibrary != 0) {
            char moduleName[64];
            for (uint32_t c = 0; c < dot; ++c) moduleName[c] = forward[c];
            moduleName[dot] = 0;
            target = reinterpret_cast<uint8_t*>(
                reinterpret_cast<LoadLibraryFunction>(loadLibrary)(moduleName));
        }
        const char* rest = forward + dot + 1;
        // The function name after the dot is looked up in the target module, one level deeper.
        return FindExport(target, rest, Length(rest), loadLibrary, depth + 1);
    }
    return 0;
}

// Fills functions in the order of the names; false when any is missing.
ZEM_SPLASH_CODE bool FindFunctions(uintptr_t* functions) {
    // The list is a module name, its function names and an empty name, repeated. An empty module
    // name ends it.
    const char* p = zemSplashNames;
    uint32_t count = 0;
    while (*p != 0) {
        const char* moduleName = p;
        uint32_t moduleLength = Length(moduleName);
        p += moduleLength + 1;
        // KERNEL32 is in every process; the others are loaded through it.
        uint8_t* base = count == 0
                            ? FindLoadedModule(moduleName, moduleLength)
                            : reinterpret_cast<uint8_t*>(reinterpret_cast<LoadLibraryFunction>(
                                  functions[kLoadLibraryA])(moduleName));
        // A missing module, or a failed load, means the picture is not shown at all.
        if (base == nullptr) return false;
        if (count == 0) {
            *reinterpret_cast<uint32_t*>(zemSplashRecord + kRecordSystemModule) =
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base));
        }
        for (; *p != 0; p += Length(p) + 1) {
            // A name beyond the last slot would write past the array, so it fails instead.
            if (count == kFunctionCount) return false;
            uintptr_t function = FindExport(
                base, p, Length(p), count > kLoadLibraryA ? functions[kLoadLibraryA] : 0, 0);
            if (function == 0) return false;
            functions[count++] = function;
        }
        // Steps over the empty name that ends this module's functions.
        ++p;
    }
    // Fails when the list had fewer names than slots.
    return count == kFunctionCount;
}

ZEM_SPLASH_CODE bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A hidden or automatic run (-S, -S1, -S2, -U, as the module reads its switches) must
// not wait for the picture.
ZEM_SPLASH_CODE bool RunsWithoutPicture(const char* p) {
    // The first token is the program path and is never taken as a switch.
    bool first = true;
    for (;;) {
        while (IsBlank(*p)) ++p;
        if (*p == 0) return false;
        // Keeps only the first three characters of a token, without quotes: "-s" and "/U" give
        // true, "-Sx" does not, and "-S2x" is cut to "-S2" and gives true.
        char token[4] = {0, 0, 0, 0};
        uint32_t length = 0;
        bool quoted = false;
        // A quote toggles quoted mode, so blanks between quotes stay inside the token.
        for (; *p != 0 && (quoted || !IsBlank(*p)); ++p) {
            if (*p == '"') {
                quoted = !quoted;
            } else if (length < 3) {
                token[length++] = *p;
            }
        }
        if (first) {
            first = false;  // the program path
            continue;
        }
        if (token[0] != '-' && token[0] != '/') continue;
        char letter = UpperAscii(static_cast<uint8_t>(token[1]));
        if (letter == 'S' && (token[2] == 0 || token[2] == '1' || token[2] == '2')) return true;
        if (letter == 'U' && token[2] == 0) return true;
    }
}

// A found function as the type it is called with.
#define ZEM_FUNCTION(type, which) reinterpret_cast<type>(f[which])

// The returned reference lets callers both read and write a 32-bit field of the record.
ZEM_SPLASH_CODE uint32_t& Field(uint32_t offset) {
    return *reinterpret_cast<uint32_t*>(zemSplashRecord + offset);
}

ZEM_SPLASH_CODE void ShowPicture(const uintptr_t* f, uint8_t* imageBase) {
    // The optional header's SizeOfImage field, at offset 56, bounds the picture's place.
    uint8_t* nt = imageBase + *reinterpret_cast<uint32_t*>(imageBase + 0x3C);
    uint32_t imageSize = *reinterpret_cast<uint32_t*>(nt + 24 + 56);
    uint32_t at = Field(kRecordPictureRva);
    uint32_t size = Field(kRecordPictureSize);
    // Comparing size with imageSize − at, and not at + size with imageSize, keeps the check from
    // overflowing.
    if (at == 0 || at > imageSize || size > imageSize - at) return;
    const uint8_t* picture = imageBase + at;
    uint32_t decodedSize = PictureDecodedSize(picture, size);
    if (decodedSize == 0) return;
    auto globalAlloc = ZEM_FUNCTION(HGLOBAL(WINAPI*)(UINT, SIZE_T), kGlobalAlloc);
    auto globalFree = ZEM_FUNCTION(HGLOBAL(WINAPI*)(HGLOBAL), kGlobalFree);
    // A fixed block, so the returned handle is the pointer itself.
    uint8_t* decoded = static_cast<uint8_t*>(globalAlloc(GMEM_FIXED | GMEM_ZEROINIT, decodedSize));
    if (decoded == nullptr) return;
    // The buffer's address goes into the record's run-time fields.
    Field(kRecordPictureBuffer) = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(decoded));
    BitmapShape shape;
    if (DecodePicture(picture, size, decoded, decodedSize) &&
        CheckBitmapFile(decoded, decodedSize, &shape)) {
        auto getDC = ZEM_FUNCTION(HDC(WINAPI*)(HWND), kGetDC);
        auto releaseDC = ZEM_FUNCTION(int(WINAPI*)(HWND, HDC), kReleaseDC);
        auto createBitmap = ZEM_FUNCTION(HBITMAP(WINAPI*)(HDC, const BITMAPINFOHEADER*, DWORD,
                                                          const void*, const BITMAPINFO*, UINT),
                                         kCreateDIBitmap);
        // CheckBitmapFile has shown that the 40-byte info header follows the file header.
        const auto* info = reinterpret_cast<const BITMAPINFOHEADER*>(decoded + kFileHeaderSize);
        // The screen's device context is used only while the bitmap is created, then released.
        HDC screen = getDC(nullptr);
        HBITMAP bitmap = nullptr;
        if (screen != nullptr) {
            // CBM_INIT fills the bitmap from the pixels at pixelOffset.
            bitmap = createBitmap(screen, info, CBM_INIT, decoded + shape.pixelOffset,
                                  reinterpret_cast<const BITMAPINFO*>(info), DIB_RGB_COLORS);
            releaseDC(nullptr, screen);
        }
        if (bitmap != nullptr) {
            Field(kRecordBitmap) = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bitmap));
            auto metrics = ZEM_FUNCTION(int(WINAPI*)(int), kGetSystemMetrics);
            uint32_t rows = shape.height < 0 ? 0u - static_cast<uint32_t>(shape.height)
                                             : static_cast<uint32_t>(shape.height);
            // Centres the picture: on a screen 1920 wide, a picture 600 wide gives x = 960 − 300 =
            // 660. A picture wider than the screen gives a negative x.
            int x = static_cast<int>(static_cast<uint32_t>(metrics(SM_CXSCREEN)) / 2) -
                    static_cast<int>(static_cast<uint32_t>(shape.width) / 2);
            int y = static_cast<int>(static_cast<uint32_t>(metrics(SM_CYSCREEN)) / 2) -
                    static_cast<int>(rows / 2);
            // A topmost popup STATIC control with SS_BITMAP and a size of 0 by 0, left for the
            // control to take from the bitmap it is given.
            HWND window = ZEM_FUNCTION(HWND(WINAPI*)(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int,
                                                     int, HWND, HMENU, HINSTANCE, LPVOID),
                                       kCreateWindowExA)(
                WS_EX_TOPMOST, zemSplashClass, nullptr, WS_POPUP | WS_VISIBLE | SS_BITMAP, x, y, 0,
                0, nullptr, nullptr, reinterpret_cast<HINSTANCE>(imageBase), nullptr);
            if (window != nullptr) {
                Field(kRecordWindow) = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
                ZEM_FUNCTION(LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM), kSendMessageA)
                (window, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
                // Paints at once, since no message loop runs while the thread sleeps.
                ZEM_FUNCTION(BOOL(WINAPI*)(HWND), kUpdateWindow)(window);
                // The display time from the record is capped at kMaxDisplayTime.
                uint32_t time = Field(kRecordDisplayTime);
                ZEM_FUNCTION(void(WINAPI*)(DWORD), kSleep)
                (time < kMaxDisplayTime ? time : kMaxDisplayTime);
                ZEM_FUNCTION(BOOL(WINAPI*)(HWND), kDestroyWindow)(window);
            }
            // The bitmap is deleted only after the window that shows it is gone.
            ZEM_FUNCTION(BOOL(WINAPI*)(HGDIOBJ), kDeleteObject)(bitmap);
        }
    }
    // Reached on every path once the buffer exists, whether or not the picture was shown.
    globalFree(decoded);
}

}  // namespace
}  // namespace zem::splash

// Called by the entry with the registers saved; whatever happens here, the entry continues
// at the module's own entry point.
extern "C" ZEM_SPLASH_CODE __attribute__((force_align_arg_pointer)) void ZemSplashRun() {
    using namespace zem::splash;
    // The base comes from the process block, because no system function has been found yet.
    uint8_t* imageBase = CurrentProcessBlock()->imageBase;
    // The target is set before any early return, so the entry always continues at the module's own
    // entry point.
    zemSplashTarget = reinterpret_cast<uintptr_t>(imageBase) + Field(kRecordEntryOffset);
    // Any mode other than kModeShowAtStart, including the record's default of 0, skips the
    // picture.
    if (zemSplashRecord[kRecordMode] != kModeShowAtStart) return;
    uintptr_t functions[kFunctionCount];
    if (!FindFunctions(functions)) return;
    const uintptr_t* f = functions;
    auto getModuleHandle = ZEM_FUNCTION(HMODULE(WINAPI*)(LPCSTR), kGetModuleHandleA);
    // Once the functions are found, the image base is taken again from GetModuleHandleA with a
    // null name.
    imageBase = reinterpret_cast<uint8_t*>(getModuleHandle(nullptr));
    if (imageBase == nullptr) return;
    Field(kRecordImageBase) = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(imageBase));
    // A hidden or automatic run skips the picture, even though the functions were found.
    if (RunsWithoutPicture(ZEM_FUNCTION(LPSTR(WINAPI*)(), kGetCommandLineA)())) return;
    ShowPicture(functions, imageBase);
}
