// The password travels through a named pipe, never on the command line, which other
// processes can read. The pipe's name holds 128 random bits, it is created as the first and
// only instance of that name (no one can have prepared it), takes no remote clients, and
// the first instance writes to it only after checking that the client is the very process
// it started.
#include "ui/win32/elevated_relaunch.h"

#include <cstring>

#include "config/relaunch_command.h"
#include "crypt/secure_wipe.h"
#include "platform/random_bytes.h"
#include "platform/text.h"
#include "ui/win32/dialog_state.h"
#include "ui/win32/module_context.h"
#include "ui/win32/shell_calls.h"

namespace zem {

namespace {

#ifndef PIPE_REJECT_REMOTE_CLIENTS
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008
#endif

constexpr DWORD kIdleWaitMs = 10000;
constexpr DWORD kSettleMs = 500;
constexpr DWORD kHandOverMs = 60000;  // the copy connects at its start, long before this
constexpr DWORD kChildPollMs = 10;
constexpr size_t kPipeNameCapacity = sizeof kRelaunchPipePrefix + kRelaunchPipeDigits;
constexpr size_t kParametersCapacity = 2 * kSwitchValueCapacity + 128;

using ProcessIdFn = DWORD(WINAPI*)(HANDLE);
using PipeClientIdFn = BOOL(WINAPI*)(HANDLE, ULONG*);

template <typename Fn>
Fn KernelFunction(const char* name) {
    // Looked up by name: older systems lack both, and then no password is handed over.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

void PipeName(const char* id, char* name) {
    FormatText(name, kPipeNameCapacity, "%s%s", kRelaunchPipePrefix, id);
}

// A pipe for the password, or INVALID_HANDLE_VALUE; id receives its id.
HANDLE CreatePasswordPipe(char* id) {
    uint8_t bytes[16];
    if (!FillRandomBytes(bytes, sizeof bytes)) return INVALID_HANDLE_VALUE;
    FormatPipeId(bytes, id);
    char name[kPipeNameCapacity];
    PipeName(id, name);
    return CreateNamedPipeA(
        name, PIPE_ACCESS_OUTBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kPasswordSwitchCapacity,
        kPasswordSwitchCapacity, 0, nullptr);
}

// Waits for a client of pipe while child runs; true once one is connected.
bool AwaitClient(HANDLE pipe, HANDLE child, DWORD deadline) {
    OVERLAPPED overlapped;
    std::memset(&overlapped, 0, sizeof overlapped);
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) return false;
    bool connected = ConnectNamedPipe(pipe, &overlapped) != FALSE;
    DWORD error = GetLastError();
    if (!connected && error == ERROR_PIPE_CONNECTED) connected = true;
    if (!connected && error == ERROR_IO_PENDING) {
        HANDLE waits[2] = {overlapped.hEvent, child};
        DWORD now = GetTickCount();
        DWORD left = static_cast<int32_t>(deadline - now) > 0 ? deadline - now : 0;
        DWORD which = WaitForMultipleObjects(2, waits, FALSE, left);
        DWORD ignored = 0;
        connected = which == WAIT_OBJECT_0 &&
                    GetOverlappedResult(pipe, &overlapped, &ignored, FALSE) != FALSE;
        if (!connected) CancelIo(pipe);
    }
    CloseHandle(overlapped.hEvent);
    return connected;
}

// Writes the password to the one client that is child; other clients are turned away.
void HandOverPassword(HANDLE pipe, HANDLE child, const char* password) {
    auto processId = KernelFunction<ProcessIdFn>("GetProcessId");
    auto clientId = KernelFunction<PipeClientIdFn>("GetNamedPipeClientProcessId");
    if (processId == nullptr || clientId == nullptr) return;
    DWORD childId = processId(child);
    DWORD deadline = GetTickCount() + kHandOverMs;
    while (childId != 0 && AwaitClient(pipe, child, deadline)) {
        ULONG client = 0;
        if (clientId(pipe, &client) && client == childId) {
            OVERLAPPED overlapped;
            std::memset(&overlapped, 0, sizeof overlapped);
            overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (overlapped.hEvent == nullptr) return;
            DWORD written = 0;
            DWORD length = static_cast<DWORD>(std::strlen(password));
            if (!WriteFile(pipe, password, length, &written, &overlapped) &&
                GetLastError() == ERROR_IO_PENDING) {
                HANDLE waits[2] = {overlapped.hEvent, child};
                if (WaitForMultipleObjects(2, waits, FALSE, kHandOverMs) != WAIT_OBJECT_0)
                    CancelIo(pipe);
                GetOverlappedResult(pipe, &overlapped, &written, FALSE);
            }
            CloseHandle(overlapped.hEvent);
            FlushFileBuffers(pipe);
            return;
        }
        DisconnectNamedPipe(pipe);
    }
}

}  // namespace

bool RelaunchElevated(HWND dialog, const char* destination) {
    RunOptions& options = Context().options;
    char pipeId[kRelaunchPipeDigits + 1] = {};
    HANDLE pipe = INVALID_HANDLE_VALUE;
    if (options.passwordSwitch[0] != 0) pipe = CreatePasswordPipe(pipeId);
    if (pipe == INVALID_HANDLE_VALUE) pipeId[0] = 0;

    // The parameters hold a folder and the setup parameters: 2 KiB, on the heap.
    char* parameters = static_cast<char*>(Allocate(kParametersCapacity));
    bool started = false;
    SHELLEXECUTEINFOA request;
    std::memset(&request, 0, sizeof request);
    if (BuildRelaunchParameters(options, destination, pipeId, parameters, kParametersCapacity)) {
        request.cbSize = sizeof request;
        request.fMask = SEE_MASK_NOCLOSEPROCESS;
        if (options.unattended) request.fMask |= SEE_MASK_FLAG_NO_UI;
        request.hwnd = dialog;
        request.lpVerb = "runas";
        request.lpFile = Context().path;
        request.lpParameters = parameters;
        request.lpDirectory = ".";
        request.nShow = SW_SHOWNORMAL;
        started = ShellExecuteRequest(&request) && request.hProcess != nullptr;
    }
    if (started && pipe != INVALID_HANDLE_VALUE)
        HandOverPassword(pipe, request.hProcess, options.passwordSwitch);
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
    Release(parameters);
    if (!started) return false;
    WaitForInputIdle(request.hProcess, kIdleWaitMs);
    Sleep(kSettleMs);
    GetDialogState().elevatedChild = request.hProcess;
    return true;
}

void ReceiveRelaunchPassword(RunOptions& options) {
    if (options.relaunchPipe[0] == 0) return;
    char name[kPipeNameCapacity];
    PipeName(options.relaunchPipe, name);
    HANDLE pipe = CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return;
    char received[kPasswordSwitchCapacity] = {};
    DWORD total = 0;
    DWORD got = 0;
    while (total + 1 < sizeof received &&
           ReadFile(pipe, received + total, sizeof received - 1 - total, &got, nullptr) && got != 0)
        total += got;
    CloseHandle(pipe);
    received[total] = 0;
    if (total != 0) CopyBounded(options.passwordSwitch, received, sizeof options.passwordSwitch);
    SecureWipe(received, sizeof received);
}

int32_t WaitForElevatedCopy(HANDLE child, int32_t fallback) {
    while (WaitForSingleObject(child, kChildPollMs) == WAIT_TIMEOUT) {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
    }
    DWORD code = 0;
    int32_t result = GetExitCodeProcess(child, &code) ? static_cast<int32_t>(code) : fallback;
    CloseHandle(child);
    return result;
}

}  // namespace zem
