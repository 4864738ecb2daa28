// The licence text comes from the script's License pass, run while the dialog initialises
// so that the License command can set this dialog's caption.
#include "ui/win32/license_dialog.h"

#include <richedit.h>
#include <windows.h>

#include "platform/text.h"
#include "report/front_end.h"
#include "resource_ids.h"
#include "ui/win32/dialog_hook.h"
#include "ui/win32/dialog_state.h"
#include "ui/win32/module_context.h"
#include "ui/win32/script_host.h"
#include "ui/win32/text_panel.h"

namespace zem {

namespace {

constexpr LPARAM kLicenseTextLimit = 65536;

// False when there is nothing to show: the dialog then counts as accepted.
bool InitLicenseDialog(HWND dialog) {
    const ModuleContext& context = Context();
    if (context.bitmap != nullptr)
        SendDlgItemMessageW(dialog, IDC_LICENSE_PICTURE, STM_SETIMAGE, IMAGE_BITMAP,
                            reinterpret_cast<LPARAM>(context.bitmap));
    if (context.icon != nullptr)
        SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(context.icon));
    SendDlgItemMessageW(dialog, IDC_LICENSE_TEXT, EM_EXLIMITTEXT, 0, kLicenseTextLimit);
    SendDlgItemMessageW(dialog, IDC_LICENSE_TEXT, EM_SETBKGNDCOLOR, 0,
                        static_cast<LPARAM>(GetSysColor(COLOR_BTNFACE)));
    RunScriptPass(dialog, PassLicense);
    FrontEndState& state = GetFrontEndState();
    if (state.licenseText == nullptr) return false;
    bool shown = state.licenseText[0] != 0;
    if (shown) {
        TextPanel* panel = GetDialogState().licensePanel;
        if (panel != nullptr)
            panel->ShowText(GetDlgItem(dialog, IDC_LICENSE_TEXT), state.licenseText);
    }
    Release(state.licenseText);
    state.licenseText = nullptr;
    return shown;
}

INT_PTR CALLBACK LicenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    DialogHook(dialog, message, "LICENSEDLG");
    if (message == WM_INITDIALOG) {
        if (!InitLicenseDialog(dialog)) {
            EndDialog(dialog, 1);
            return TRUE;
        }
        // The accept button takes the focus: given to the text, the dialog manager would
        // select the whole licence.
        SetFocus(GetDlgItem(dialog, IDOK));
        return FALSE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

bool RunLicenseDialog() {
    return DialogBoxParamW(Context().instance, L"LICENSEDLG", nullptr, LicenseDialogProc, 0) != 0;
}

}  // namespace zem
