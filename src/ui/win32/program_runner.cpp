// Setup and Presetup programs. The shell starts them, so documents and ".inf" files work
// too; for those the started process may not be the one doing the work, hence the pauses.
#include "ui/win32/program_runner.h"

#include <cstring>

#include "config/program_command.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "report/front_end.h"
#include "report/messages.h"
#include "ui/win32/dialog_state.h"
#include "ui/win32/message_box.h"
#include "ui/win32/module_context.h"
#include "ui/win32/shell_calls.h"

namespace zem {

namespace {

constexpr DWORD kIdleWaitMs = 2000;
constexpr DWORD kProcessPollMs = 10;
constexpr DWORD kPresetupPauseMs = 200;
constexpr DWORD kSetupPauseMs = 1000;
constexpr DWORD kTempSetupPauseMs = 7000;

// program, or else program with ".exe" added, as a full path when either exists.
bool FindProgramFile(const char* program, char* path, size_t capacity) {
    if (ExistsByName(program, nullptr)) {
        FullPathOf(program, path, capacity);
        return true;
    }
    char withExtension[kScriptLineCapacity];
    FormatText(withExtension, sizeof withExtension, "%s.exe", program);
    if (!ExistsByName(withExtension, nullptr)) return false;
    FullPathOf(withExtension, path, capacity);
    return true;
}

void LogExitCode(HANDLE process) {
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) return;
    char number[16];
    FormatText(number, sizeof number, "%u", static_cast<unsigned>(code));
    LogLine(kMsgProgramExitCode, number);
}

}  // namespace

void WaitForProcess(HANDLE process) {
    while (WaitForSingleObject(process, kProcessPollMs) == WAIT_TIMEOUT) {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
    }
}

void RunProgram(const char* commandLine, bool isPresetup) {
    // Two command buffers of 4 KiB: off the stack, which the module keeps small.
    static ProgramCommand command;
    static char program[kScriptLineCapacity];
    if (!SplitProgramCommand(commandLine, Context().options.setupParamsSwitch, &command)) return;
    if (command.program[0] == 0) return;  // nothing to start; the shell would only complain
    // The name with ".exe" added is made a full path too: not every shell completes a
    // name without extension, and a Presetup program found that way must really run.
    if (!FindProgramFile(command.program, program, sizeof program)) {
        if (isPresetup) return;  // Presetup runs only a program that is there
        CopyBounded(program, command.program, sizeof program);
    }

    SHELLEXECUTEINFOA request;
    std::memset(&request, 0, sizeof request);
    request.cbSize = sizeof request;
    request.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT |
                    SEE_MASK_FLAG_NO_UI;
    request.lpVerb = command.install ? "Install" : nullptr;
    request.lpFile = program;
    request.lpParameters = command.parameters[0] != 0 ? command.parameters : nullptr;
    request.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteRequest(&request)) {
        // Once more as written, letting the shell explain a failure to the user; unattended
        // nobody would close the shell's message.
        if (RunsUnattended()) return;
        request.fMask &= ~static_cast<ULONG>(SEE_MASK_FLAG_NO_UI);
        request.lpFile = command.program;
        if (!ShellExecuteRequest(&request)) return;
    }

    bool tempMode = GetFrontEndState().tempMode;
    HWND window = GetDialogState().mainWindow;
    bool hidden = false;
    if ((tempMode || isPresetup) && request.hProcess != nullptr) {
        if (window != nullptr && IsWindowVisible(window)) {
            ShowWindow(window, SW_HIDE);
            hidden = true;
        }
        WaitForInputIdle(request.hProcess, kIdleWaitMs);
        WaitForProcess(request.hProcess);
        LogExitCode(request.hProcess);
    }
    if (request.hProcess != nullptr) CloseHandle(request.hProcess);
    if (!command.executable) {
        DWORD pause = isPresetup ? kPresetupPauseMs : tempMode ? kTempSetupPauseMs : kSetupPauseMs;
        Sleep(pause);
    }
    if (hidden) ShowWindow(window, SW_SHOWNORMAL);
}

}  // namespace zem
