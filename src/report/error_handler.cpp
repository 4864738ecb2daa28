// The error handler: exit-code precedence, the fatal exit (close every file, remove
// unfinished output, let the front end finish, end the process) and the standard reports
// of failed file operations by their message numbers.
#include "report/error_handler.h"

#include <cstdlib>

#include "platform/disk_file.h"
#include "platform/os_file.h"
#include "platform/text.h"
#include "report/front_end.h"
#include "report/messages.h"

namespace zem {

namespace {

void EndAtOnce(int code) {
    std::_Exit(code);
}

ProcessExitFn processExit = EndAtOnce;
// Set while a fatal exit runs: a failure inside it must not start a second one.
bool fatalExitRunning = false;

ErrorHandler processErrors;
// Installed before main runs, so that no platform failure reaches the bare sink.
[[maybe_unused]] const bool sinkInstalled = (SetFaultSink(&processErrors), true);

}  // namespace

ErrorHandler& Errors() {
    return processErrors;
}

void SetProcessExit(ProcessExitFn fn) {
    processExit = fn != nullptr ? fn : EndAtOnce;
}

void ResumeAfterFatalExit() {
    fatalExitRunning = false;
}

void EndProcess(int code) {
    processExit(code);
    // A replacement that returned still must not come back to the caller.
    std::_Exit(code);
}

void ErrorHandler::SetExitCode(ExitCode code) {
    switch (code) {
        case kWarning:
        case kUserBreak:
            if (exitCode == kSuccess) exitCode = code;
            break;
        case kFatalError:
            if (exitCode == kSuccess || exitCode == kWarning) exitCode = code;
            break;
        case kSuccess:
            break;
        default:
            exitCode = code;
            break;
    }
}

void ErrorHandler::FatalExit(ExitCode code) {
    if (fatalExitRunning) EndProcess(code);
    fatalExitRunning = true;
    SetExitCode(code);
    DiskFile::CloseAllFiles();
    CurrentFrontEnd().EndAfterFatalError();
    // The code of this failure, not a more serious one recorded before it.
    EndProcess(code);
}

void ErrorHandler::ReportMemoryError() {
    // Written even after an abort: running out of memory always deserves a line.
    LogErrorLine(kMsgOutOfMemory);
    FatalExit(kMemoryError);
}

void ErrorHandler::ReportOpenError(const char* name) {
    ReportError(kMsgCannotOpen, name);
}

void ErrorHandler::CreateFailed(const char* name) {
    SetExitCode(kCreateError);
    ReportCreateError(name);
}

void ErrorHandler::ReportCreateError(const char* name) {
    ReportError(kMsgCannotCreate, name);
}

void ErrorHandler::ReportCloseError(const char* name) {
    ReportError(kMsgCloseError, name);
    FatalExit(kFatalError);
}

void ErrorHandler::ReportReadError(const char* name) {
    ReportError(kMsgReadError, name);
    FatalExit(kFatalError);
}

void ErrorHandler::ReportWriteError(const char* name) {
    ReportError(kMsgWriteError, name);
    FatalExit(kWriteError);
}

void ErrorHandler::ReportSeekError(const char* name) {
    // Message 516 has no text of its own; only an override makes this visible.
    ReportError(kMsgSeekError, name);
    FatalExit(kFatalError);
}

bool ErrorHandler::AskRetryWrite(const char* name) {
    char text[1024];
    FormatWithArg(text, sizeof text, LoadText(kMsgWriteError), name);
    uint32_t lastError = OsGetLastError();
    bool retry = CurrentFrontEnd().AskRetryWrite(text, LoadText(kMsgError));
    OsSetLastError(lastError);
    return retry;
}

}  // namespace zem
