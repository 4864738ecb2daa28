// The text area is a rich-edit control when one could be made, else a plain edit control;
// the character-format requests are simply ignored by the latter. Held lines wait in one
// block: a kind byte, the text and its terminating zero each.
#include "ui/win32/message_log.h"

#include <richedit.h>
#include <windows.h>

#include <cstring>

#include "platform/text.h"
#include "resource_ids.h"
#include "ui/win32/dialog_state.h"
#include "ui/win32/text_panel.h"

namespace zem {

namespace {

constexpr COLORREF kErrorColour = RGB(160, 0, 0);
constexpr char kHeldError = 'E';
constexpr char kHeldPlain = 'P';

struct HeldLines {
    bool holding = false;
    GrowArray<char> text;
};

HeldLines& Held() {
    static HeldLines held;
    return held;
}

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

HWND LogArea() {
    return GetDlgItem(GetDialogState().mainWindow, IDC_TEXT_AREA);
}

// The first line hides the panel text and empties the area for the log.
void StartLog(HWND area) {
    DialogState& state = GetDialogState();
    if (state.logStarted) return;
    if (state.startPanel != nullptr) state.startPanel->Hide();
    ShowWindow(area, SW_SHOW);
    SetWindowTextA(area, "");
    state.logStarted = true;
}

// Text of one or more lines, each but the last ended by a line break.
void InsertLines(HWND area, const char* text, bool isError) {
    MoveCaretToEnd(area);
    SetSelectionFormat(area, isError);
    SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
    MoveCaretToEnd(area);
    if (isError) SetSelectionFormat(area, false);
    SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

void HoldLine(const char* text, bool isError) {
    GrowArray<char>& block = Held().text;
    size_t length = std::strlen(text);
    size_t at = block.Count();
    block.Grow(length + 2);
    block[at] = isError ? kHeldError : kHeldPlain;
    std::memcpy(&block[at + 1], text, length + 1);
}

}  // namespace

void ShowLogEnd() {
    HWND area = LogArea();
    if (area != nullptr) MoveCaretToEnd(area);
}

void AppendLogText(const char* text, bool isError) {
    if (Held().holding && GetDialogState().logStarted) {
        HoldLine(text, isError);
        return;
    }
    HWND area = LogArea();
    if (area == nullptr) return;
    StartLog(area);
    if (Held().holding) {
        HoldLine(text, isError);
        return;
    }
    InsertLines(area, text, isError);
}

void HoldLogLines() {
    Held().holding = true;
}

void ReleaseLogLines() {
    HeldLines& held = Held();
    held.holding = false;
    HWND area = LogArea();
    if (area != nullptr && held.text.Count() != 0) {
        // A run of plain lines goes in at once; an error line alone, for its colour.
        GrowArray<char> plain;
        const char* line = held.text.Data();
        const char* end = line + held.text.Count();
        while (line < end) {
            bool isError = line[0] == kHeldError;
            const char* body = line + 1;
            size_t length = std::strlen(body);
            line = body + length + 1;
            if (isError) {
                if (plain.Count() != 0) {
                    plain.Add(0);
                    InsertLines(area, plain.Data(), false);
                    plain.SetCount(0);
                }
                InsertLines(area, body, true);
                continue;
            }
            if (plain.Count() != 0) {
                plain.Add('\r');
                plain.Add('\n');
            }
            size_t at = plain.Count();
            plain.Grow(length);
            std::memcpy(plain.Data() + at, body, length);
        }
        if (plain.Count() != 0) {
            plain.Add(0);
            InsertLines(area, plain.Data(), false);
        }
    }
    held.text.Clear();
}

}  // namespace zem
