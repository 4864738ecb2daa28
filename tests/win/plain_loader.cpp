// The control for the planted-DLL test: a program without any protection that loads two
// system DLLs by bare name, as a careless program would. Run next to planted copies, it must
// pick them up; if it does not, the test cannot tell a protected module from an unprotected
// one. Prints what it loaded from where; exits 0 when both names loaded at all.
//
// With --none it loads nothing: whatever planted DLL starts then was pulled in by the system
// DLLs it imports (user32, like the module) before the program's first instruction, where no
// program can keep it out.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    // Imports user32 as the module does.
    std::printf("screen %d pixels wide\n", GetSystemMetrics(SM_CXSCREEN));
    if (argc > 1 && std::wcscmp(argv[1], L"--none") == 0) return 0;
    const wchar_t* const names[] = {L"version.dll", L"riched20.dll"};
    int missing = 0;
    for (const wchar_t* name : names) {
        HMODULE module = LoadLibraryW(name);
        wchar_t path[MAX_PATH] = {};
        if (module != nullptr) GetModuleFileNameW(module, path, MAX_PATH);
        std::printf("%ls -> %ls\n", name, module != nullptr ? path : L"(not loaded)");
        if (module == nullptr) ++missing;
    }
    return missing == 0 ? 0 : 1;
}
