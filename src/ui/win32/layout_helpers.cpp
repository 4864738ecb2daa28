// The shell functions are looked up in shell32.dll loaded from the system folder, so that
// the module's static imports stay with the DLLs the loader maps before RestrictDllSearch.
#include "ui/win32/layout_helpers.h"

#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/os_file.h"
#include "platform/path_names.h"
#include "platform/text.h"
#include "platform/win32/system_libraries.h"
#include "report/messages.h"

namespace zem {

namespace {

constexpr DWORD kAllControlClasses = 0x7FF;
constexpr DWORD kFileSystemOnly = 0x10;  // SHACF_FILESYS_ONLY
constexpr UINT kFolderBrowserOptions = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;

template <typename Fn>
Fn FindFunction(HMODULE module, const char* name) {
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// shell32.dll stays loaded once it was needed; it is a system DLL that the common dialogs
// keep loaded anyway. (A plain flag, not a static initialised at run time: that would bring
// the C++ library's guard and exception code into the module.)
HMODULE ShellModule() {
    static HMODULE shell = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        shell = LoadSystemLibrary(L"shell32.dll");
    }
    return shell;
}

// comdlg32.dll, loaded from the system folder when a file dialog is first needed.
HMODULE DialogModule() {
    static HMODULE dialogs = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        dialogs = LoadSystemLibrary(L"comdlg32.dll");
    }
    return dialogs;
}

constexpr DWORD kFileDialogOptions =
    OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_NOTESTFILECREATE;
constexpr size_t kChooseFileCapacity = 1024;
constexpr DWORD kInvalidFileName = 0x3002;  // FNERR_INVALIDFILENAME

// Appends text and its terminator to the double-terminated list at list[*used].
void AppendFilterPart(char* list, size_t capacity, size_t* used, const char* text) {
    size_t length = static_cast<size_t>(lstrlenA(text));
    if (*used + length + 2 > capacity) return;
    CopyMemory(list + *used, text, length);
    *used += length;
    list[(*used)++] = 0;
    list[*used] = 0;
}

void InitCommonControlClasses() {
    HMODULE controls = LoadSystemLibrary(L"COMCTL32.DLL");
    using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    if (auto init = FindFunction<InitFn>(controls, "InitCommonControlsEx")) {
        INITCOMMONCONTROLSEX classes = {sizeof classes, kAllControlClasses};
        init(&classes);
    }
    // The classes stay registered; the module is kept by the windows that use it.
    if (controls != nullptr) FreeLibrary(controls);
}

}  // namespace

ControlModules::ControlModules() {
    richEdit1 = LoadSystemLibrary(L"riched32.dll");
    richEdit2 = LoadSystemLibrary(L"riched20.dll");
    InitCommonControlClasses();
    shellHelpers = LoadSystemLibrary(L"shlwapi.dll");
}

ControlModules::~ControlModules() {
    if (shellHelpers != nullptr) FreeLibrary(shellHelpers);
    if (richEdit2 != nullptr) FreeLibrary(richEdit2);
    if (richEdit1 != nullptr) FreeLibrary(richEdit1);
}

void EnableControl(HWND dialog, int id, bool on) {
    EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
}

void EnableAutoComplete(HWND control) {
    if (NtMajorVersion() < 5 || control == nullptr) return;
    using AutoCompleteFn = HRESULT(WINAPI*)(HWND, DWORD);
    static AutoCompleteFn autoComplete = nullptr;
    if (autoComplete == nullptr) {
        autoComplete =
            FindFunction<AutoCompleteFn>(GetModuleHandleW(L"shlwapi.dll"), "SHAutoComplete");
        if (autoComplete == nullptr) return;
    }
    char className[81] = {};
    GetClassNameA(control, className, sizeof className);
    HWND edit = control;
    if (lstrcmpiA(className, "EDIT") != 0) edit = FindWindowExA(control, nullptr, "EDIT", nullptr);
    if (edit != nullptr) autoComplete(edit, kFileSystemOnly);
}

bool BrowseForFolder(HWND owner, const char* title, char* path, size_t capacity) {
    using BrowseFn = LPITEMIDLIST(WINAPI*)(BROWSEINFOA*);
    using PathFn = BOOL(WINAPI*)(LPCITEMIDLIST, char*);
    using MallocFn = HRESULT(WINAPI*)(IMalloc**);
    auto browse = FindFunction<BrowseFn>(ShellModule(), "SHBrowseForFolderA");
    auto toPath = FindFunction<PathFn>(ShellModule(), "SHGetPathFromIDListA");
    auto getMalloc = FindFunction<MallocFn>(ShellModule(), "SHGetMalloc");
    IMalloc* allocator = nullptr;
    if (browse == nullptr || toPath == nullptr || getMalloc == nullptr ||
        FAILED(getMalloc(&allocator)) || allocator == nullptr)
        return false;
    BROWSEINFOA info = {};
    info.hwndOwner = owner;
    info.lpszTitle = title;
    info.ulFlags = kFolderBrowserOptions;
    LPITEMIDLIST chosen = browse(&info);
    bool found = false;
    if (chosen != nullptr) {
        char folder[MAX_PATH] = {};
        found = toPath(chosen, folder) != FALSE && lstrlenA(folder) < static_cast<int>(capacity);
        if (found) lstrcpynA(path, folder, static_cast<int>(capacity));
        allocator->Free(chosen);
    }
    allocator->Release();
    return found;
}

bool ChooseFile(HWND owner, const char* title, char* path, bool save, const char* filterName) {
    using DialogFn = BOOL(WINAPI*)(OPENFILENAMEA*);
    using ErrorFn = DWORD(WINAPI*)();
    auto show =
        FindFunction<DialogFn>(DialogModule(), save ? "GetSaveFileNameA" : "GetOpenFileNameA");
    auto lastError = FindFunction<ErrorFn>(DialogModule(), "CommDlgExtendedError");
    if (show == nullptr) return false;
    char filters[2 * kChooseFileCapacity + 512] = {};
    size_t used = 0;
    if (filterName != nullptr && filterName[0] != 0) {
        AppendFilterPart(filters, sizeof filters, &used, filterName);
        AppendFilterPart(filters, sizeof filters, &used, filterName);
    }
    AppendFilterPart(filters, sizeof filters, &used, LoadText(kMsgAllFiles));
    AppendFilterPart(filters, sizeof filters, &used, "*");
    char folder[kChooseFileCapacity] = {};
    OPENFILENAMEA dialog = {};
    // The structure's first form: later systems accept it and older ones know no other.
    dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    dialog.hwndOwner = owner;
    dialog.hInstance = GetModuleHandleW(nullptr);
    dialog.lpstrFilter = filters;
    dialog.lpstrFile = path;
    dialog.nMaxFile = kChooseFileCapacity;
    dialog.lpstrTitle = title;
    if (NameOf(path) == path) {
        GetCurrentDirectoryA(sizeof folder, folder);
        dialog.lpstrInitialDir = folder;
    }
    dialog.Flags = kFileDialogOptions;
    if (show(&dialog) != FALSE) return true;
    // A name the dialog cannot take still lets the user choose: once more with none.
    if (lastError == nullptr || lastError() != kInvalidFileName) return false;
    path[0] = 0;
    return show(&dialog) != FALSE;
}

HICON FileIconOf(const char* name) {
    using FileInfoFn = DWORD_PTR(WINAPI*)(const char*, DWORD, SHFILEINFOA*, UINT, UINT);
    auto fileInfo = FindFunction<FileInfoFn>(ShellModule(), "SHGetFileInfoA");
    if (fileInfo == nullptr) return nullptr;
    SHFILEINFOA info = {};
    if (fileInfo(name, 0, &info, sizeof info, SHGFI_ICON) == 0) return nullptr;
    return info.hIcon;
}

}  // namespace zem
