// Starting a helper program (the code signer) with a secret on its standard input, so the
// secret never appears on a command line that other users can read.
#include <windows.h>

#include "host_system.h"

namespace zem::cli {
namespace {

std::wstring WideOfUtf8(const std::string& text) {
    int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (units <= 1) return {};
    std::wstring out(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], units);
    out.resize(static_cast<size_t>(units - 1));
    return out;
}

// One argument quoted as the C runtime's parser splits it again.
void AppendQuoted(std::wstring* line, const std::wstring& argument) {
    line->push_back(L'"');
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            backslashes++;
            continue;
        }
        line->append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line->push_back(c);
    }
    line->append(backslashes * 2, L'\\');
    line->push_back(L'"');
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, const std::string& input) {
    if (argv.empty()) return -1;
    std::wstring line;
    for (const std::string& a : argv) {
        if (!line.empty()) line.push_back(L' ');
        AppendQuoted(&line, WideOfUtf8(a));
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = readEnd;
    // Its words of success would mix with zem's output; its complaints go to stderr.
    startup.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                  &startup, &process);
    CloseHandle(readEnd);
    if (!started) {
        CloseHandle(writeEnd);
        return -1;
    }
    size_t done = 0;
    while (done < input.size()) {
        DWORD written = 0;
        DWORD chunk = static_cast<DWORD>(input.size() - done);
        if (!WriteFile(writeEnd, input.data() + done, chunk, &written, nullptr) || written == 0)
            break;
        done += written;
    }
    CloseHandle(writeEnd);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    bool ended = GetExitCodeProcess(process.hProcess, &code) != 0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ended ? static_cast<int>(code) : -1;
}

}  // namespace zem::cli
