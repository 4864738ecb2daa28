// Each line is written at once, so a run that ends in a fatal error leaves every line it
// logged. Texts arrive in the ANSI code page and leave as UTF-8 whatever the code page.
#include "ui/win32/install_log.h"

#include <windows.h>

#include "platform/text.h"
#include "report/messages.h"

namespace zem {

namespace {

constexpr size_t kLineCapacity = 1024;  // a log line of the message log, and then some

HANDLE logFile = INVALID_HANDLE_VALUE;
bool openFailed = false;
bool failureReported = false;
char logName[kSwitchValueCapacity] = {};

void WriteBytes(const char* bytes, DWORD count) {
    // Another instance (the elevated copy) may have written meanwhile: always at the end.
    SetFilePointer(logFile, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(logFile, bytes, count, &written, nullptr);
}

}  // namespace

void OpenInstallLog(RunOptions& options) {
    if (options.logFileSwitch[0] == 0) return;
    char full[kSwitchValueCapacity];
    DWORD length = GetFullPathNameA(options.logFileSwitch, sizeof full, full, nullptr);
    if (length > 0 && length < sizeof full)
        CopyBounded(options.logFileSwitch, full, sizeof options.logFileSwitch);
    CopyBounded(logName, options.logFileSwitch, sizeof logName);
    logFile = CreateFileA(logName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          options.elevatedSwitch ? OPEN_ALWAYS : CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    openFailed = logFile == INVALID_HANDLE_VALUE;
}

void WriteInstallLog(uint32_t messageId, const char* text, bool isError) {
    if (openFailed && !failureReported) {
        failureReported = true;  // before the report, which comes back here
        LogErrorLine(kMsgCannotCreate, logName);
        return;
    }
    if (logFile == INVALID_HANDLE_VALUE) return;
    wchar_t wide[kLineCapacity];
    int units = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, kLineCapacity);
    if (units <= 0) wide[0] = 0;
    wide[kLineCapacity - 1] = 0;
    // One message, one line: a line break inside a text would start a line of no message.
    for (wchar_t* p = wide; *p != 0; ++p) {
        if (*p == L'\r' || *p == L'\n') *p = L' ';
    }
    char line[kLineCapacity * 3 + 16];
    size_t used = FormatText(line, 16, isError ? "E %u " : "I %u ", messageId);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, line + used,
                                    static_cast<int>(sizeof line - used - 2), nullptr, nullptr);
    if (bytes > 0) used += static_cast<size_t>(bytes) - 1;
    line[used++] = '\r';
    line[used++] = '\n';
    WriteBytes(line, static_cast<DWORD>(used));
}

void CloseInstallLog() {
    if (logFile != INVALID_HANDLE_VALUE) CloseHandle(logFile);
    logFile = INVALID_HANDLE_VALUE;
}

}  // namespace zem
