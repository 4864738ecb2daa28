// Message boxes answered by their default button when the run is unattended.
#include "ui/win32/message_box.h"

#include "ui/win32/dialog_state.h"
#include "ui/win32/module_context.h"

namespace zem {

namespace {

// The buttons of each MB_ type, in the order MB_DEFBUTTONn counts them.
int DefaultButtonOf(UINT flags) {
    static const int kButtons[][3] = {
        {IDOK, IDOK, IDOK},             // MB_OK
        {IDOK, IDCANCEL, IDCANCEL},     // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},   // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},        // MB_YESNOCANCEL
        {IDYES, IDNO, IDNO},            // MB_YESNO
        {IDRETRY, IDCANCEL, IDCANCEL},  // MB_RETRYCANCEL
    };
    UINT type = flags & MB_TYPEMASK;
    UINT index = (flags & MB_DEFMASK) >> 8;
    if (type >= sizeof kButtons / sizeof kButtons[0]) return IDCANCEL;
    return kButtons[type][index < 3 ? index : 0];
}

}  // namespace

bool RunsUnattended() {
    DialogState& dialogs = GetDialogState();
    return dialogs.context != nullptr && dialogs.context->options.unattended;
}

int AskMessageBox(HWND owner, const char* text, const char* caption, UINT flags) {
    if (RunsUnattended()) return DefaultButtonOf(flags);
    return MessageBoxA(owner, text, caption, flags);
}

}  // namespace zem
