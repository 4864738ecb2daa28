// The browser view of the text panel and its plain fallback. The browser is created when
// the panel window is, fed the document from memory, and torn down with the window; any
// COM failure, and a document that does not come in time, leave the plain text shown in
// the dialog's own control.
#include "ui/win32/text_panel.h"

#include <windows.h>
// after windows.h, which they need
#include <exdisp.h>
#include <ocidl.h>
#include <ole2.h>

#include <cstring>
#include <initializer_list>

#include "config/panel_document.h"
#include "config/panel_text.h"
#include "platform/os_file.h"
#include "platform/text.h"
#include "ui/win32/browser_site.h"
#include "ui/win32/dialog_state.h"
#include "ui/win32/shell_calls.h"

namespace zem {
namespace {

// Interface identifiers for QueryInterface and the creation call below; each must match the
// interface type that Query casts its result to.
constexpr GUID kUnknownId = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kOleObjectId = {0x00000112, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kInPlaceObjectId = {0x00000113, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kPersistStreamInitId = {
    0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
constexpr GUID kWebBrowser2Id = {
    0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};
constexpr GUID kConnectionPointContainerId = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr GUID kBrowserEventsId = {
    0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};

constexpr LONG kVerbInPlaceActivate = -5;
constexpr LONG kVerbShow = -1;
constexpr LONG kVerbUiActivate = -4;
constexpr DWORD kWaitSliceMs = 50;

template <typename T>
T* Query(IUnknown* object, const GUID& id) {
    void* result = nullptr;
    if (object == nullptr || FAILED(object->QueryInterface(id, &result))) return nullptr;
    return static_cast<T*>(result);
}

template <typename T>
void ReleaseAndClear(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// Windows 95 has no UTF-8 conversion: the document stays ANSI there.
bool DocumentInUtf8() {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    // A failed version query counts as UTF-8. Only the 9x platform with a low build word under
    // 1998 keeps ANSI; every NT system gets UTF-8.
    if (!GetVersionExA(&version)) return true;
    return !(version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
             (version.dwBuildNumber & 0xFFFF) < 1998);
}

// A browser started from an elevated installer would run elevated too.
bool ProcessIsElevated() {
    HANDLE token = nullptr;
    // A token that cannot be opened counts as elevated, so CreateBrowser then passes false to
    // BrowserSite::Create.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;
    // TokenElevation (20); a system that does not know it counts as elevated.
    DWORD isElevated = 1;
    DWORD size = 0;
    // isElevated starts at 1, so a failed query leaves the answer elevated as well.
    bool elevated = !GetTokenInformation(token, static_cast<TOKEN_INFORMATION_CLASS>(20),
                                         &isElevated, sizeof isElevated, &size) ||
                    isElevated != 0;
    CloseHandle(token);
    return elevated;
}

// The document's bytes in a movable global block, and a stream that frees it.
IStream* DocumentStream(const char* panelText) {
    size_t size = 0;
    char* document = BuildPanelDocument(panelText, DocumentInUtf8(), &size);
    if (document == nullptr) return nullptr;
    // One byte more than the document, zeroed by GMEM_ZEROINIT, so the block ends with a
    // terminator.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size + 1);
    void* bytes = block != nullptr ? GlobalLock(block) : nullptr;
    if (bytes != nullptr) {
        std::memcpy(bytes, document, size);
        GlobalUnlock(block);
    }
    Release(document);
    IStream* stream = nullptr;
    // Until a stream owns the block it is freed here. Once StreamOnGlobal succeeds, releasing the
    // stream frees it.
    if (bytes == nullptr || !StreamOnGlobal(block, &stream)) {
        if (block != nullptr) GlobalFree(block);
        return nullptr;
    }
    ULARGE_INTEGER length;
    length.QuadPart = size;
    // The block is one byte longer than the document. SetSize makes the stream hold exactly size
    // bytes, so the trailing zero is never loaded.
    stream->SetSize(length);
    return stream;
}

// Waits for window messages (handled one at a time by the front end) until the browser
// has a document or the time is up.
IDispatch* WaitForDocument(IWebBrowser2* browser) {
    DWORD start = GetTickCount();
    for (;;) {
        IDispatch* document = nullptr;
        if (SUCCEEDED(browser->get_Document(&document)) && document != nullptr) return document;
        // Unsigned subtraction keeps the elapsed time right when the tick count wraps.
        if (GetTickCount() - start >= kDocumentWaitMs) return nullptr;
        PumpMessage();
        // Sleeps until input arrives or one slice passes, then asks for the document again.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, kWaitSliceMs, QS_ALLINPUT);
    }
}

// Plain text is first turned into HTML, so both kinds of input pass through HtmlToPlain and are
// shown the same way. PanelBufferSize leaves room for that growth.
void ShowPlain(HWND control, const char* text) {
    size_t capacity = PanelBufferSize(std::strlen(text));
    char* buffer = static_cast<char*>(Allocate(capacity));
    CopyBounded(buffer, text, capacity);
    if (!IsHtml(buffer)) PlainToHtml(buffer, capacity);
    char* plain = HtmlToPlain(buffer);
    Release(buffer);
    if (plain == nullptr) return;
    SetWindowTextA(control, plain);
    Release(plain);
}

}  // namespace

// Hide destroys the window, whose WM_DESTROY tears the browser down. OLE is ended only after that,
// and only if OleStart succeeded.
TextPanel::~TextPanel() {
    Hide();
    if (oleReady) OleEnd();
}

void TextPanel::Hide() {
    if (window != nullptr) DestroyWindow(window);
    window = nullptr;
}

// The browser is built and the document loaded inside CreateWindowExW, through WM_CREATE. When the
// window returns without loaded set, the panel falls back to the plain control. OLE is started at
// most once per panel.
void TextPanel::ShowText(HWND control, const char* newText) {
    if (control == nullptr || newText == nullptr) return;
    HWND dialog = GetParent(control);
    if (!oleTried) {
        oleTried = true;
        oleReady = OleStart();
    }
    // Cleared so that a load from an earlier text cannot count for this one.
    loaded = false;
    ShowWindow(control, SW_HIDE);

    instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass = {};
    windowClass.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kPanelClassName;
    RegisterClassW(&windowClass);  // fails harmlessly when the class exists already

    // Only the pointer is kept: LoadDocument reads it while CreateWindowExW runs, so the caller's
    // text must still exist then.
    text = newText;
    RECT area;
    GetWindowRect(control, &area);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&area), 2);
    // Any earlier panel window, and with it its browser, goes before the new one is made.
    Hide();
    if (oleReady) {
        // Inset one pixel from each side of the hidden control, at the same height.
        window = CreateWindowExW(0, kPanelClassName, L"", WS_CHILD, area.left + 1, area.top,
                                 area.right - area.left - 2, area.bottom - area.top, dialog,
                                 nullptr, instance, this);
    }
    if (window != nullptr) {
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
    }
    // Set only by LoadDocument during window creation, and only when the document stream was
    // loaded.
    if (loaded) return;
    Hide();
    ShowWindow(control, SW_SHOW);
    ShowPlain(control, newText);
}

LRESULT CALLBACK TextPanel::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE is the first message that carries the create parameter. The panel pointer is
    // stored then, so WM_CREATE already finds it.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* panel = reinterpret_cast<TextPanel*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (panel != nullptr) {
        switch (message) {
            case WM_CREATE:
                panel->CreateBrowser(hwnd);
                break;
            case WM_SIZE:
                panel->Resize(LOWORD(lParam), HIWORD(lParam));
                break;
            case WM_DESTROY:
                panel->DestroyBrowser();
                // Cleared so that messages arriving after destruction no longer reach the panel.
                SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
                break;
            default:
                break;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void TextPanel::CreateBrowser(HWND hostWindow) {
    uint32_t nt = NtMajorVersion();
    // NT systems before major version 5 get no browser; the 9x family (0 here) does. The window
    // stays blank, and ShowText falls back to plain text.
    if (nt != 0 && nt < 5) return;
    // Set here because CreateWindowExW has not returned yet; Hide then destroys this window if the
    // load fails.
    window = hostWindow;
    site = BrowserSite::Create(hostWindow, !ProcessIsElevated());
    IUnknown* control = nullptr;
    if (!ComCreateByProgId(L"Shell.Explorer", kUnknownId, reinterpret_cast<void**>(&control)))
        return;
    site->SetControl(control);
    control->Release();

    IOleObject* object = Query<IOleObject>(control, kOleObjectId);
    if (object == nullptr) return;
    // The site, with its ambient download control, is in place before any page is loaded.
    object->SetClientSite(site->ClientSite());
    if (auto* init = Query<IPersistStreamInit>(control, kPersistStreamInitId)) {
        init->InitNew();
        init->Release();
    }
    if (auto* container = Query<IConnectionPointContainer>(control, kConnectionPointContainerId)) {
        // The connection point is kept only when Advise succeeds, because DestroyBrowser needs its
        // cookie to unadvise.
        if (SUCCEEDED(container->FindConnectionPoint(kBrowserEventsId, &events)) &&
            events != nullptr && FAILED(events->Advise(site->Dispatch(), &eventsCookie))) {
            ReleaseAndClear(events);
        }
        container->Release();
    }
    // In-place activation, then show, then UI activation, each done against the client site and
    // the site's position.
    for (LONG verb : {kVerbInPlaceActivate, kVerbShow, kVerbUiActivate})
        object->DoVerb(verb, nullptr, site->ClientSite(), 0, hostWindow, site->Position());
    object->Release();

    browser = Query<IWebBrowser2>(control, kWebBrowser2Id);
    if (browser == nullptr) return;
    // Kept offline, so the browser only shows what is loaded from memory.
    browser->put_Offline(VARIANT_TRUE);
    LoadDocument();
}

void TextPanel::LoadDocument() {
    if (browser == nullptr) return;
    // Navigating to a blank page gives the browser a document object; the stream is then loaded
    // into that document.
    BSTR blank = NewBstr(L"about:blank");
    if (blank == nullptr) return;
    VARIANT empty;
    std::memset(&empty, 0, sizeof empty);  // VT_EMPTY: the optional arguments left out
    browser->Navigate(blank, &empty, &empty, &empty, &empty);
    FreeBstr(blank);

    IStream* stream = DocumentStream(text);
    if (stream == nullptr) return;
    IDispatch* document = WaitForDocument(browser);
    if (document != nullptr) {
        if (auto* init = Query<IPersistStreamInit>(document, kPersistStreamInitId)) {
            // Both the reset and the load must succeed before the panel counts as shown.
            loaded = SUCCEEDED(init->InitNew()) && SUCCEEDED(init->Load(stream));
            init->Release();
        }
        document->Release();
    }
    stream->Release();
}

// Before a site exists, a size message changes nothing. Afterwards the site's rectangle becomes
// the new client area, and both object rectangles are set to it.
void TextPanel::Resize(int width, int height) {
    if (site == nullptr) return;
    RECT* position = site->Position();
    SetRect(position, 0, 0, width, height);
    if (auto* inPlace = Query<IOleInPlaceObject>(site->Control(), kInPlaceObjectId)) {
        inPlace->SetObjectRects(position, position);
        inPlace->Release();
    }
}

// The order runs from the browser and event sink, through close and client-site detach, to
// deactivation. The site is dropped last, since every earlier step still reaches the control
// through it.
void TextPanel::DestroyBrowser() {
    ReleaseAndClear(browser);
    if (site == nullptr) return;
    IUnknown* control = site->Control();
    if (events != nullptr) {
        events->Unadvise(eventsCookie);
        ReleaseAndClear(events);
    }
    if (auto* object = Query<IOleObject>(control, kOleObjectId)) {
        object->Close(OLECLOSE_NOSAVE);
        object->SetClientSite(nullptr);
        object->Release();
    }
    if (auto* inPlace = Query<IOleInPlaceObject>(control, kInPlaceObjectId)) {
        inPlace->UIDeactivate();
        inPlace->InPlaceDeactivate();
        inPlace->Release();
    }
    site->SetControl(nullptr);
    site->Release();
    site = nullptr;
}

}  // namespace zem
