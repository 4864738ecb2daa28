// The plain-text form of the panel: the text becomes HTML first when it is plain (so that
// paragraph breaks and runs of blanks come out as the HTML view would show them), and that
// HTML is reduced to plain text for the dialog's own text control.
#include "ui/win32/text_panel.h"

#include <cstring>

#include "config/panel_text.h"
#include "platform/text.h"

namespace zem {

void TextPanel::ShowText(HWND control, const char* text) {
    if (control == nullptr || text == nullptr) return;
    size_t capacity = PanelBufferSize(std::strlen(text));
    char* buffer = static_cast<char*>(Allocate(capacity));
    CopyBounded(buffer, text, capacity);
    if (!IsHtml(buffer)) PlainToHtml(buffer, capacity);
    char* plain = HtmlToPlain(buffer);
    Release(buffer);
    if (plain == nullptr) return;
    SetWindowTextA(control, plain);
    ShowWindow(control, SW_SHOW);
    Release(plain);
}

}  // namespace zem
