// The browser control's container. Whatever the author's document holds, the control may
// only show it: script, plug-ins and remote content are switched off through the ambient
// download control, and every navigation but the first blank page is cancelled.
#include "ui/win32/browser_site.h"

#include <cstring>
#include <new>

#include "platform/text.h"
#include "ui/win32/shell_calls.h"

namespace zem {
namespace {

// Interface ids compared byte for byte in QueryInterface; besides these, the site answers only the
// browser event id below.
constexpr GUID kUnknownId = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kClientSiteId = {0x00000118, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kInPlaceSiteId = {0x00000119, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kInPlaceFrameId = {0x00000116, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kDispatchId = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// The browser's event interface: events arrive through the site's dispatch interface.
constexpr GUID kBrowserEventsId = {
    0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};

// Dispatch ids that Invoke handles: the ambient property the control reads for its download flags,
// and the four browser events whose Cancel argument the site may set.
constexpr DISPID kAmbientDownloadControl = -5512;
constexpr DISPID kBeforeNavigate2 = 250;
constexpr DISPID kNewWindow2 = 251;
constexpr DISPID kFileDownload = 270;
constexpr DISPID kNewWindow3 = 273;

// Flags that BrowserDownloadControl combines into the single value returned for the ambient
// download-control property.
constexpr DWORD kNoScripts = 0x00000080;
constexpr DWORD kNoJava = 0x00000100;
constexpr DWORD kNoRunActiveX = 0x00000200;
constexpr DWORD kNoDownloadActiveX = 0x00000400;
constexpr DWORD kNoFrameDownload = 0x00001000;
constexpr DWORD kNoBehaviors = 0x00008000;
constexpr DWORD kNoFrames = 0x00080000;
constexpr DWORD kForceOffline = 0x10000000;
constexpr DWORD kNoClientPull = 0x20000000;
constexpr DWORD kSilent = 0x40000000;

// Compares all sizeof(GUID) bytes of both ids, so two ids match only when every field is equal.
bool SameId(REFIID a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// Sets a by-reference VARIANT_BOOL argument (an event's Cancel) to true.
void SetCancel(DISPPARAMS* parameters, UINT index) {
    // A missing parameter block or an index past cArgs leaves the event untouched. An argument of
    // any other type than a VARIANT_BOOL by reference is also left as it is.
    if (parameters == nullptr || index >= parameters->cArgs) return;
    VARIANT& argument = parameters->rgvarg[index];
    if (argument.vt == (VT_BYREF | VT_BOOL) && argument.pboolVal != nullptr)
        *argument.pboolVal = VARIANT_TRUE;
}

// The text of a string argument, also when passed by reference as a VARIANT.
const wchar_t* StringArgument(DISPPARAMS* parameters, UINT index) {
    if (parameters == nullptr || index >= parameters->cArgs) return nullptr;
    // One level of VARIANT by reference is unwrapped first. A BSTR is then read directly or
    // through a BSTR pointer, and any other type yields null, which IsBlankPage and IsOpenableLink
    // both treat as no match.
    VARIANT* argument = &parameters->rgvarg[index];
    if (argument->vt == (VT_BYREF | VT_VARIANT) && argument->pvarVal != nullptr)
        argument = argument->pvarVal;
    if (argument->vt == VT_BSTR) return argument->bstrVal;
    if (argument->vt == (VT_BYREF | VT_BSTR) && argument->pbstrVal != nullptr)
        return *argument->pbstrVal;
    return nullptr;
}

// Only the text is lowered, and only A to Z, so prefix must be lowercase ASCII. A shorter text
// fails at its terminator, because no prefix character is zero, and nothing past that terminator
// is read.
bool StartsWithNoCase(const wchar_t* text, const wchar_t* prefix) {
    for (; *prefix != 0; ++text, ++prefix) {
        wchar_t c = *text;
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + (L'a' - L'A'));
        if (c != *prefix) return false;
    }
    return true;
}

// After the 11-character match, url[11] is in bounds. So about:blank and about:blank#top pass,
// while about:blankx fails.
bool IsBlankPage(const wchar_t* url) {
    return url != nullptr && StartsWithNoCase(url, L"about:blank") &&
           (url[11] == 0 || url[11] == L'#');
}

// Only web and mail links go out, never a local file or program the document names.
bool IsOpenableLink(const wchar_t* url) {
    return url != nullptr &&
           (StartsWithNoCase(url, L"http://") || StartsWithNoCase(url, L"https://") ||
            StartsWithNoCase(url, L"mailto:"));
}

void OpenOutside(const wchar_t* url) {
    // The URL is converted into 2048 narrow bytes; if WideToNarrow reports failure, nothing is
    // opened. The result of the shell call is ignored, because the navigation is cancelled either
    // way.
    char narrow[2048];
    if (!WideToNarrow(reinterpret_cast<const char16_t*>(url), narrow, sizeof narrow)) return;
    SHELLEXECUTEINFOA request = {};
    request.cbSize = sizeof request;
    request.fMask = SEE_MASK_FLAG_NO_UI;
    request.lpVerb = "open";
    request.lpFile = narrow;
    request.nShow = SW_SHOWNORMAL;
    (void)ShellExecuteRequest(&request);
}

}  // namespace

// Read by the control through Invoke with kAmbientDownloadControl; every flag above is always set,
// none depends on a condition.
DWORD BrowserDownloadControl() {
    return kNoScripts | kNoJava | kNoRunActiveX | kNoDownloadActiveX | kNoFrameDownload |
           kNoBehaviors | kNoFrames | kForceOffline | kNoClientPull | kSilent;
}

// Placement new on memory from Allocate. Release pairs the explicit destructor with zem::Release,
// so the object must never be freed with delete.
BrowserSite* BrowserSite::Create(HWND hostWindow, bool openLinksOutside) {
    return new (Allocate(sizeof(BrowserSite))) BrowserSite(hostWindow, openLinksOutside);
}

BrowserSite::BrowserSite(HWND hostWindow, bool openLinksOutside)
    : host(hostWindow), openLinks(openLinksOutside) {}

BrowserSite::~BrowserSite() {
    if (control != nullptr) control->Release();
}

// AddRef comes before Release, so passing the control the site already holds keeps it alive.
// Passing null drops the held reference.
void BrowserSite::SetControl(IUnknown* newControl) {
    if (newControl != nullptr) newControl->AddRef();
    if (control != nullptr) control->Release();
    control = newControl;
}

// IUnknown maps to the IOleClientSite base, so every query for it returns the same pointer. The
// event interface maps to IDispatch so that browser events reach Invoke. Each success adds one
// reference.
HRESULT BrowserSite::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (SameId(iid, kClientSiteId) || SameId(iid, kUnknownId)) {
        *object = static_cast<IOleClientSite*>(this);
    } else if (SameId(iid, kInPlaceSiteId)) {
        *object = static_cast<IOleInPlaceSite*>(this);
    } else if (SameId(iid, kInPlaceFrameId)) {
        *object = static_cast<IOleInPlaceFrame*>(this);
    } else if (SameId(iid, kDispatchId) || SameId(iid, kBrowserEventsId)) {
        *object = static_cast<IDispatch*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG BrowserSite::AddRef() {
    return ++refCount;
}

// The count is copied before destruction, because the object's memory is gone afterwards. At zero
// the destructor releases the control, then the block is freed.
ULONG BrowserSite::Release() {
    ULONG count = --refCount;
    if (count == 0) {
        this->~BrowserSite();
        zem::Release(this);
    }
    return count;
}

HRESULT BrowserSite::GetContainer(IOleContainer** container) {
    if (container != nullptr) *container = nullptr;
    return E_NOINTERFACE;
}

// Returns S_FALSE once the host window has been destroyed, though the stale handle is still
// written.
HRESULT BrowserSite::GetWindow(HWND* window) {
    if (window == nullptr) return E_POINTER;
    *window = host;
    return IsWindow(host) ? S_OK : S_FALSE;
}

// The site is its own frame, so the frame handed out carries one new reference for the caller to
// release. Both rectangles are the host's client area: a 400x300 client gives {0,0,400,300} for
// both.
HRESULT BrowserSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                      LPRECT positionRect, LPRECT clipRect,
                                      LPOLEINPLACEFRAMEINFO frameInfo) {
    if (frame != nullptr) {
        *frame = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
    }
    if (document != nullptr) *document = nullptr;
    RECT client = {0, 0, 0, 0};
    GetClientRect(host, &client);
    if (positionRect != nullptr) *positionRect = client;
    if (clipRect != nullptr) *clipRect = client;
    if (frameInfo != nullptr) {
        frameInfo->cb = 20;
        frameInfo->fMDIApp = FALSE;
        frameInfo->hwndFrame = host;
        frameInfo->haccel = nullptr;
        frameInfo->cAccelEntries = 0;
    }
    return S_OK;
}

// Names are never resolved. Every id is set to DISPID_UNKNOWN, so callers can only use the fixed
// dispatch ids handled in Invoke.
HRESULT BrowserSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
    for (UINT i = 0; ids != nullptr && i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

HRESULT BrowserSite::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT* result,
                            EXCEPINFO*, UINT*) {
    // One entry serves both ambient-property reads by the control and browser events. Any other id
    // is refused with DISP_E_MEMBERNOTFOUND.
    switch (id) {
        case kAmbientDownloadControl:
            if (result == nullptr) return E_POINTER;
            result->vt = VT_I4;
            result->lVal = static_cast<LONG>(BrowserDownloadControl());
            return S_OK;
        case kBeforeNavigate2:
            OnBeforeNavigate(parameters);
            return S_OK;
        // New windows and file downloads are always refused. Their Cancel is the last argument,
        // which is index 0 because the arguments arrive reversed.
        case kNewWindow2:
        case kFileDownload:
            SetCancel(parameters, 0);
            return S_OK;
        // NewWindow3 has five arguments with Cancel second, so in reversed order it sits at index
        // 3.
        case kNewWindow3:
            SetCancel(parameters, 3);
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

// Arguments in reverse order: the URL is the sixth of seven, Cancel the last.
void BrowserSite::OnBeforeNavigate(DISPPARAMS* parameters) {
    // The navigation is cancelled before any link is opened, so the panel stays on its page. When
    // openLinks is set, a permitted link goes to the default handler. A null or non-string URL is
    // cancelled and never opened.
    const wchar_t* url = StringArgument(parameters, 5);
    if (IsBlankPage(url)) return;
    SetCancel(parameters, 0);
    if (openLinks && IsOpenableLink(url)) OpenOutside(url);
}

}  // namespace zem
