// A stand-in for a system DLL, planted next to an installer under a system DLL's name. When
// a process maps and starts it, it appends that process's program path (UTF-16, one line) to
// "<its own path>.loaded", so a test can tell that the loader took the planted copy instead
// of the system's, and which program did.
#include <windows.h>

#include <cwchar>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t path[MAX_PATH + 16];
    DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return TRUE;
    std::wcscpy(path + length, L".loaded");
    wchar_t program[MAX_PATH + 2] = {};
    DWORD programLength = GetModuleFileNameW(nullptr, program, MAX_PATH);
    program[programLength++] = L'\n';
    HANDLE marker = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker == INVALID_HANDLE_VALUE) return TRUE;
    DWORD written = 0;
    WriteFile(marker, program, programLength * sizeof(wchar_t), &written, nullptr);
    CloseHandle(marker);
    return TRUE;
}
