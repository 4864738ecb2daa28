// The text area is a rich-edit control when one could be made, else a plain edit control;
// the character-format requests are simply ignored by the latter.
#include "ui/win32/message_log.h"

#include <richedit.h>
#include <windows.h>

#include "resource_ids.h"
#include "ui/win32/dialog_state.h"
#include "ui/win32/text_panel.h"

namespace zem {

namespace {

constexpr COLORREF kErrorColour = RGB(160, 0, 0);

// A position past the end puts the caret at the end (-1 would only drop the selection).
void MoveCaretToEnd(HWND area) {
    LRESULT end = SendMessageA(area, WM_GETTEXTLENGTH, 0, 0);
    SendMessageA(area, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
}

void SetSelectionFormat(HWND area, bool isError) {
    CHARFORMATA format = {};
    format.cbSize = sizeof format;
    SendMessageA(area, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    DWORD defaultEffects = format.dwEffects;
    format.dwMask = CFM_BOLD | CFM_COLOR;
    if (isError) {
        format.dwEffects = CFE_BOLD;
        format.crTextColor = kErrorColour;
    } else {
        format.dwEffects = (defaultEffects & CFE_BOLD) | CFE_AUTOCOLOR;
    }
    SendMessageA(area, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

}  // namespace

void ShowLogEnd() {
    HWND area = GetDlgItem(GetDialogState().mainWindow, IDC_TEXT_AREA);
    if (area != nullptr) MoveCaretToEnd(area);
}

void AppendLogText(const char* text, bool isError) {
    DialogState& state = GetDialogState();
    HWND area = GetDlgItem(state.mainWindow, IDC_TEXT_AREA);
    if (area == nullptr) return;
    if (!state.logStarted) {
        if (state.startPanel != nullptr) state.startPanel->Hide();
        ShowWindow(area, SW_SHOW);
        SetWindowTextA(area, "");
        state.logStarted = true;
    }
    MoveCaretToEnd(area);
    SetSelectionFormat(area, isError);
    SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
    MoveCaretToEnd(area);
    if (isError) SetSelectionFormat(area, false);
    SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

}  // namespace zem
