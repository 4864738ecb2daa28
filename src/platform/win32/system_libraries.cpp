// The module imports only kernel32, user32, gdi32 and advapi32 (known DLLs the loader maps
// from the system folder); everything else is loaded here, after the search was narrowed.
#include "platform/win32/system_libraries.h"

namespace zem {

namespace {

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);

bool searchRestricted = false;

// DLLs that the rich-edit control, the common controls, the shell and COM pull in on their
// own; loaded early from the system folder so that none is searched for next to the module.
const wchar_t* const kPreloaded[] = {
    L"UXTHEME.DLL", L"USERENV.DLL", L"SETUPAPI.DLL",  L"APPHELP.DLL",
    L"PROPSYS.DLL", L"DWMAPI.DLL",  L"CRYPTBASE.DLL", L"OLEACC.DLL",
    L"CLBCATQ.DLL", L"NTMARTA.DLL", L"VERSION.DLL",
};

}  // namespace

void RestrictDllSearch() {
    // Found by name: systems without the call (before the 2011 loader update) still start,
    // and there at least the current folder leaves the search order.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    searchRestricted = setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!searchRestricted) SetDllDirectoryW(L"");
    for (const wchar_t* name : kPreloaded) (void)LoadSystemLibrary(name);
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
    if (searchRestricted) return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Without the restricted search: a known DLL by name, else the full system path.
    wchar_t path[MAX_PATH + 32];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    if (GetModuleHandleW(name) != nullptr) return LoadLibraryW(name);
    path[length++] = L'\\';
    for (const wchar_t* p = name; *p != 0 && length < MAX_PATH + 30; ++p) path[length++] = *p;
    path[length] = 0;
    return LoadLibraryW(path);
}

}  // namespace zem
