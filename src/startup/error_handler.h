// The process-wide error handler: the exit code by its precedence rule, the fatal exit and
// the standard reports for failed file operations.
#pragma once

#include <cstdint>

namespace zem {

enum ExitCode : int32_t {
    kSuccess = 0,
    kWarning = 1,
    kFatalError = 2,
    kCrcError = 3,
    kWriteError = 5,
    kOpenError = 6,
    kMemoryError = 8,
    kCreateError = 9,
    kUserBreak = 255,
};

class ErrorHandler {
public:
    void ResetErrors() { exitCode = kSuccess; }
    // Warning and UserBreak only while nothing is recorded; FatalError over Success and
    // Warning; every other code replaces what was recorded.
    void SetExitCode(ExitCode code);
    ExitCode GetExitCode() const { return exitCode; }

    // Records code, closes every open file (removing unfinished output), lets the front end
    // finish and ends the process with code itself. Does not return.
    [[noreturn]] void FatalExit(ExitCode code);

    [[noreturn]] void ReportMemoryError();
    void ReportOpenError(const char* name);
    void ReportCreateError(const char* name);
    [[noreturn]] void ReportCloseError(const char* name);
    [[noreturn]] void ReportReadError(const char* name);
    [[noreturn]] void ReportWriteError(const char* name);
    [[noreturn]] void ReportSeekError(const char* name);
    bool AskRetryWrite(const char* name);
    bool AskRetryRead(const char*) { return false; }

private:
    ExitCode exitCode = kSuccess;
};

// The one instance of the process.
ErrorHandler& Errors();

// How the process ends. The default ends it at once (no destructors run); the host tools
// flush their output first.
using ProcessExitFn = void (*)(int code);
void SetProcessExit(ProcessExitFn fn);
[[noreturn]] void EndProcess(int code);

}  // namespace zem
