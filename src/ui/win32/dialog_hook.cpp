// Scaling works on the window rectangles the system made from the template, so that it
// applies to every dialog alike, whatever its font and units.
#include "ui/win32/dialog_hook.h"

#include "config/overrides.h"

namespace zem {

namespace {

// Caps the walk over a dialog's children. The walk also stops if the sibling chain comes back to
// the first child.
constexpr int kMaxChildren = 512;

// Integer percent scaling that truncates: 150 at 120 percent gives 180, and 7 at 110 percent gives
// 7.
int Scaled(int value, int32_t percent) {
    return value * percent / 100;
}

// The caption or control text of window, replaced when the overrides have one.
void LocalizeWindowText(HWND window, const char* templateName) {
    // GetWindowTextA cuts text longer than the buffer, and the cut text is what gets looked up. An
    // empty caption or text is left alone.
    char text[kDialogTextCapacity];
    int length = GetWindowTextA(window, text, sizeof text);
    if (length <= 0) return;
    char localized[kDialogTextCapacity];
    if (LocalizeDialogText(templateName, text, localized, sizeof localized))
        SetWindowTextA(window, localized);
}

void LocalizeAndScale(HWND dialog, const char* templateName) {
    DialogScale scale = GetDialogScale(templateName);
    bool scaling = scale.IsScaled();
    RECT window, client;
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    // Frame sizes are the window size plus one minus the client size, so only the client area is
    // scaled. For example, a 308-wide window with a 300-wide client at 150 percent gives 450 + 9 =
    // 459.
    int frameWidth = (window.right - window.left) + 1 - (client.right - client.left);
    int frameHeight = (window.bottom - window.top) + 1 - (client.bottom - client.top);
    if (scaling) {
        SetWindowPos(dialog, nullptr, 0, 0,
                     Scaled(client.right - client.left, scale.horizontal) + frameWidth,
                     Scaled(client.bottom - client.top, scale.vertical) + frameHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    LocalizeWindowText(dialog, templateName);
    // Child positions below use the window rectangle read before the resize, so scaling them does
    // not depend on the dialog's new size.
    frameHeight -= GetSystemMetrics(SM_CYDLGFRAME);

    HWND first = GetWindow(dialog, GW_CHILD);
    HWND child = first;
    for (int i = 0; child != nullptr && i < kMaxChildren; ++i) {
        LocalizeWindowText(child, templateName);
        if (scaling) {
            RECT r;
            GetWindowRect(child, &r);
            // Child rectangles are in screen coordinates. Subtracting the dialog's origin and part
            // of the frame gives positions that are then scaled, and sizes count one extra pixel
            // as the dialog's own frame sizes do.
            int x = Scaled(r.left - window.left - frameWidth / 2, scale.horizontal);
            int y = Scaled(r.top - window.top - frameHeight, scale.vertical);
            int width = Scaled(r.right - r.left + 1, scale.horizontal);
            int height = Scaled(r.bottom - r.top + 1, scale.vertical);
            SetWindowPos(child, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        child = GetWindow(child, GW_HWNDNEXT);
        if (child == first) break;
    }
}

}  // namespace

void DialogHook(HWND dialog, UINT message, const char* templateName) {
    // The dialog manager sends WM_SETFONT before WM_INITDIALOG, so the mirrored layout is set
    // before any text is localized or control moved. All other messages are ignored.
    if (message == WM_SETFONT) {
        if (DialogsRightToLeft()) {
            LONG_PTR style = GetWindowLongPtrW(dialog, GWL_EXSTYLE);
            SetWindowLongPtrW(dialog, GWL_EXSTYLE, style | WS_EX_LAYOUTRTL);
        }
    } else if (message == WM_INITDIALOG) {
        LocalizeAndScale(dialog, templateName);
    }
}

}  // namespace zem
