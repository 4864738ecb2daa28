// The text panel of a dialog: shows the panel or licence text, HTML or plain, over the
// dialog's text control. This build shows it in the control itself, converted to plain
// text (the browser view is not built in).
#pragma once

#include <windows.h>

namespace zem {

class TextPanel {
public:
    TextPanel() = default;
    TextPanel(const TextPanel&) = delete;
    TextPanel& operator=(const TextPanel&) = delete;

    // Shows text (ANSI, HTML or plain; still owned by the caller) in control.
    void ShowText(HWND control, const char* text);
    // Takes the panel off the control (the message log takes it over).
    void Hide() {}
};

}  // namespace zem
