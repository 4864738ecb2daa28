// A program for Setup and Presetup to start in the module tests. It appends to the file
// "<its own path>.marker", or the file named by ZEM_MARKER, (UTF-8) the lines "args=<command line
// after the program>", "cwd=<current folder>", "start=<ms since 1970>" and, when the variable is
// set, "sfxcmd=<the installer's command line>", then, after --sleep MS,
// "end=<ms>", and ends with the code of --exit N (0 by default). With --until FILE it runs
// until FILE exists (a test that needs a program running for a while ends it that way). With
// --leave-holding MS it leaves a copy of itself behind that keeps "held.tmp" in the current
// folder open for MS ms, as a program that starts another one and ends at once.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

unsigned long long NowMs() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    unsigned long long ticks =
        (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return ticks / 10000 - 11644473600000ULL;
}

// What follows the program name on the command line, as the program got it.
const wchar_t* ArgumentsOf(const wchar_t* line) {
    bool quoted = false;
    for (; *line != 0 && (quoted || (*line != L' ' && *line != L'\t')); ++line) {
        if (*line == L'"') quoted = !quoted;
    }
    while (*line == L' ' || *line == L'\t') ++line;
    return line;
}

void Append(const std::wstring& path, const std::string& line) {
    FILE* file = _wfopen(path.c_str(), L"ab");
    if (file == nullptr) return;
    std::fputs((line + "\n").c_str(), file);
    std::fclose(file);
}

}  // namespace

// The copy started by --leave-holding: keeps held.tmp in its current folder open, sharing
// nothing, for ms milliseconds.
int Hold(DWORD ms) {
    HANDLE held = CreateFileW(L"held.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 1;
    Sleep(ms);
    CloseHandle(held);
    DeleteFileW(L"held.tmp");
    return 0;
}

// Starts the holding copy and returns once it holds the file.
void LeaveHolding(const wchar_t* self, DWORD ms) {
    std::wstring line = L"\"" + std::wstring(self) + L"\" --hold " + std::to_wstring(ms);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return;
    while (GetFileAttributesW(L"held.tmp") == INVALID_FILE_ATTRIBUTES &&
           WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) {
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wcscmp(argv[1], L"--hold") == 0)
        return Hold(static_cast<DWORD>(_wtoi(argv[2])));
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // ZEM_MARKER names the file instead, for a program in a folder that will be removed.
    wchar_t chosen[MAX_PATH] = {};
    DWORD chosenLength = GetEnvironmentVariableW(L"ZEM_MARKER", chosen, MAX_PATH);
    std::wstring marker = chosenLength > 0 && chosenLength < MAX_PATH
                              ? std::wstring(chosen)
                              : std::wstring(self) + L".marker";
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    Append(marker, "args=" + Utf8(ArgumentsOf(GetCommandLineW())));
    Append(marker, "cwd=" + Utf8(cwd));
    Append(marker, "start=" + std::to_string(NowMs()));
    // The command line of the installer that started it, as the installer publishes it.
    wchar_t installer[4096];
    DWORD installerLength = GetEnvironmentVariableW(L"sfxcmd", installer, 4096);
    if (installerLength > 0 && installerLength < 4096) Append(marker, "sfxcmd=" + Utf8(installer));
    DWORD sleepMs = 0;
    DWORD holdMs = 0;
    int exitCode = 0;
    const wchar_t* until = nullptr;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::wcscmp(argv[i], L"--sleep") == 0) sleepMs = static_cast<DWORD>(_wtoi(argv[i + 1]));
        if (std::wcscmp(argv[i], L"--exit") == 0) exitCode = _wtoi(argv[i + 1]);
        if (std::wcscmp(argv[i], L"--until") == 0) until = argv[i + 1];
        if (std::wcscmp(argv[i], L"--leave-holding") == 0)
            holdMs = static_cast<DWORD>(_wtoi(argv[i + 1]));
    }
    Sleep(sleepMs);  // the program's own run time, which the installer may or may not wait for
    while (until != nullptr && GetFileAttributesW(until) == INVALID_FILE_ATTRIBUTES) Sleep(20);
    if (holdMs > 0) LeaveHolding(self, holdMs);
    Append(marker, "end=" + std::to_string(NowMs()));
    return exitCode;
}
