// A front end that shows nothing and declines every question (no retry, no replace, no
// password, no next volume), so that an unattended module can never block on a prompt.
#include "ui/win32/module_front_end.h"

#include <windows.h>

#include "ui/front_end.h"

namespace zem {

namespace {

class ModuleFrontEnd final : public FrontEnd {
public:
    void AppendLogLine(const char*, bool, uint32_t, const char*) override {}
    bool AskRetryWrite(const char*, const char*) override { return false; }
    void EndAfterFatalError() override {}
    void PumpMessage() override {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    void ShowProgress(int64_t, int64_t, int64_t, int64_t) override {}
    ReplaceAnswer AskReplace(char*, size_t, uint32_t, uint32_t) override { return kReplaceNo; }
    bool AskPassword(PasswordKind, const char*, char* password, size_t capacity) override {
        if (capacity > 0) password[0] = 0;
        return false;
    }
    bool AskNextVolume(char*, size_t) override { return false; }
};

ModuleFrontEnd moduleFrontEnd;

}  // namespace

void InstallModuleFrontEnd() {
    SetFrontEnd(&moduleFrontEnd);
}

}  // namespace zem
