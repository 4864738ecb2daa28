// Binds the core's FrontEnd interface to the module's dialogs.
#include "ui/win32/module_front_end.h"

#include <windows.h>

#include "report/front_end.h"
#include "ui/win32/dialog_state.h"
#include "ui/win32/install_log.h"
#include "ui/win32/message_box.h"
#include "ui/win32/message_log.h"
#include "ui/win32/module_context.h"
#include "ui/win32/prompt_dialogs.h"
#include "ui/win32/start_dialog.h"

namespace zem {

namespace {

class ModuleFrontEnd final : public FrontEnd {
public:
    void AppendLogLine(const char* text, bool isError, uint32_t messageId, const char*) override {
        AppendLogText(text, isError);
        WriteInstallLog(messageId, text, isError);
    }
    // Unattended, a retry would repeat forever with nobody to free the disk: Cancel.
    bool AskRetryWrite(const char* text, const char* caption) override {
        if (RunsUnattended()) return false;
        return MessageBoxA(GetDialogState().mainWindow, text, caption,
                           MB_RETRYCANCEL | MB_ICONERROR) == IDRETRY;
    }
    void EndAfterFatalError() override { zem::EndAfterFatalError(); }
    void PumpMessage() override { PumpMessageAtProgress(); }
    void ShowProgress(int64_t total, int64_t position, int64_t, int64_t) override {
        ShowProgressBar(total, position);
    }
    ReplaceAnswer AskReplace(char* nameBuffer, size_t capacity, uint32_t newSize,
                             uint32_t newDosTime) override {
        return AskReplaceFile(nameBuffer, capacity, newSize, newDosTime);
    }
    bool AskPassword(PasswordKind kind, const char* name, char* password,
                     size_t capacity) override {
        return AskPasswordFor(kind, name, password, capacity);
    }
    bool AskNextVolume(char* nameBuffer, size_t capacity) override {
        return AskNextVolumeName(nameBuffer, capacity);
    }
};

ModuleFrontEnd moduleFrontEnd;

}  // namespace

DialogState& GetDialogState() {
    static DialogState state;
    return state;
}

void PumpMessage() {
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Every look at the queue is a round trip to the window system (to the Wine server, under
// Wine); a person notices no delay below this.
constexpr DWORD kProgressPumpMs = 20;

void PumpMessageAtProgress() {
    static DWORD last = 0;
    static bool pumped = false;
    DWORD now = GetTickCount();
    if (pumped && now - last < kProgressPumpMs) return;
    pumped = true;
    last = now;
    PumpMessage();
}

ModuleContext& Context() {
    return *GetDialogState().context;
}

void InstallModuleFrontEnd(ModuleContext& context) {
    GetDialogState().context = &context;
    SetFrontEnd(&moduleFrontEnd);
}

}  // namespace zem
