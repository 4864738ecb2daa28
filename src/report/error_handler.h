// The process-wide error handler: the exit code by its precedence rule, the fatal exit and
// the standard reports for failed file operations.
#pragma once

#include <cstdint>

#include "platform/fault_sink.h"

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

// Also the platform's fault sink: file failures it cannot return land here.
class ErrorHandler final : public FaultSink {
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

    // The platform's failures, as the reports above.
    void OpenFailed(const char* name) override { ReportOpenError(name); }
    void CreateFailed(const char* name) override;
    bool RetryRead(const char* name) override { return AskRetryRead(name); }
    bool RetryWrite(const char* name) override { return AskRetryWrite(name); }
    [[noreturn]] void ReadFailed(const char* name) override { ReportReadError(name); }
    [[noreturn]] void WriteFailed(const char* name) override { ReportWriteError(name); }
    [[noreturn]] void SeekFailed(const char* name) override { ReportSeekError(name); }
    [[noreturn]] void CloseFailed(const char* name) override { ReportCloseError(name); }
    [[noreturn]] void OutOfMemory() override { ReportMemoryError(); }

private:
    ExitCode exitCode = kSuccess;
};

// The one instance of the process; it is the platform's fault sink from the start.
ErrorHandler& Errors();

// How the process ends. The default ends it at once (no destructors run); the host tools
// flush their output first.
using ProcessExitFn = void (*)(int code);
void SetProcessExit(ProcessExitFn fn);
[[noreturn]] void EndProcess(int code);
// For a replaced process end that resumes the program instead of ending it (the fuzz
// targets go on with their next input): the next fatal exit closes files and informs the
// front end again, as the first one did.
void ResumeAfterFatalExit();

}  // namespace zem
