// The text panel of a dialog: shows the panel or licence text, HTML or plain, in a web
// browser control hosted in a window of its own over the dialog's text control, or, when
// the browser cannot be had or its document does not come within 10 seconds, in the
// control itself converted to plain text.
#pragma once

#include <windows.h>

struct IWebBrowser2;
struct IConnectionPoint;

namespace zem {

class BrowserSite;

// Window class of the panel window.
constexpr wchar_t kPanelClassName[] = L"ZemHtmlClassName";

class TextPanel {
public:
    TextPanel() = default;
    ~TextPanel();
    TextPanel(const TextPanel&) = delete;
    TextPanel& operator=(const TextPanel&) = delete;

    // Shows text (ANSI, HTML or plain; still owned by the caller) over control.
    void ShowText(HWND control, const char* text);
    // Takes the panel window away (the message log takes the text area over).
    void Hide();

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void CreateBrowser(HWND hostWindow);
    void LoadDocument();
    void Resize(int width, int height);
    void DestroyBrowser();

    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    BrowserSite* site = nullptr;
    IWebBrowser2* browser = nullptr;
    IConnectionPoint* events = nullptr;  // where the site receives the browser's events
    DWORD eventsCookie = 0;
    const char* text = nullptr;
    bool oleTried = false;
    bool oleReady = false;
    bool loaded = false;
};

// How long the panel waits for the browser's document before it shows plain text.
constexpr DWORD kDocumentWaitMs = 10000;

}  // namespace zem
