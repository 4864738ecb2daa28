// The start dialog's procedure and the Install sequence. There is one thread: the whole
// installation runs inside the Install command, and the dialog stays responsive because the
// extraction lets one window message through at its progress points (PumpMessage).
#include "ui/win32/start_dialog.h"

#include <richedit.h>
#include <windows.h>

#include <new>

#include "archive/archive.h"
#include "config/panel_text.h"
#include "config/switches.h"
#include "crypt/crc32.h"
#include "extract/extract_run.h"
#include "platform/file_system.h"
#include "platform/os_file.h"
#include "platform/path_names.h"
#include "platform/random_bytes.h"
#include "platform/text.h"
#include "report/error_handler.h"
#include "report/front_end.h"
#include "report/messages.h"
#include "resource_ids.h"
#include "ui/win32/dialog_hook.h"
#include "ui/win32/dialog_state.h"
#include "ui/win32/elevated_relaunch.h"
#include "ui/win32/layout_helpers.h"
#include "ui/win32/license_dialog.h"
#include "ui/win32/message_box.h"
#include "ui/win32/message_log.h"
#include "ui/win32/module_context.h"
#include "ui/win32/saved_destination_win32.h"
#include "ui/win32/script_host.h"
#include "ui/win32/temp_folder.h"
#include "ui/win32/text_panel.h"

namespace zem {

namespace {

constexpr int kDestinationCapacity = 1024;
constexpr LPARAM kRichEditTextLimit = 4194304;

// Replaces the placeholder text control by a rich-edit control of the same place, one pixel
// larger each way; without the rich-edit module the plain control stays.
void CreateRichTextArea(HWND dialog) {
    HWND placeholder = GetDlgItem(dialog, IDC_TEXT_AREA);
    if (placeholder == nullptr) return;
    RECT r;
    GetWindowRect(placeholder, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE |
                  ES_AUTOVSCROLL | ES_READONLY;
    HWND rich = CreateWindowExA(
        0, "RichEdit", "", style, r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, dialog,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_TEXT_AREA)), Context().instance, nullptr);
    if (rich == nullptr) return;
    SetWindowPos(rich, placeholder, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    DestroyWindow(placeholder);
    SendMessageA(rich, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
    SendMessageA(rich, EM_EXLIMITTEXT, 0, kRichEditTextLimit);
}

// Large objects of the run live on the process heap (not the stack), made without the C++
// library's allocation, which would bring its exception machinery into the module.
template <typename T>
T* CreateOnHeap() {
    return new (Allocate(sizeof(T))) T();  // Allocate ends the process when memory is out
}

template <typename T>
void DestroyOnHeap(T* object) {
    object->~T();
    Release(object);
}

void SetOkText(HWND dialog, uint32_t id) {
    SetDlgItemTextA(dialog, IDOK, LoadText(id));
}

void ShowPanelText(HWND dialog, const char* text) {
    TextPanel* panel = GetDialogState().startPanel;
    if (panel != nullptr) panel->ShowText(GetDlgItem(dialog, IDC_TEXT_AREA), text);
}

// The default panel text: messages 150 to 155, each after a blank.
void ShowDefaultText(HWND dialog) {
    char text[(kMsgPanelText6 - kMsgPanelText1 + 1) * kTextSlotSize + 8] = {};
    size_t length = 0;
    for (uint32_t id = kMsgPanelText1; id <= kMsgPanelText6; ++id) {
        length += FormatText(text + length, sizeof text - length, " %s", LoadText(id));
    }
    if (Context().options.silentMode == 0) ShowPanelText(dialog, text);
}

// The archive comment of the module's own file becomes the script.
void ReadOwnComment() {
    BuildCrc32Table();
    Errors().ResetErrors();
    const ModuleContext& context = Context();
    FrontEndState& state = GetFrontEndState();
    Archive* archive = CreateOnHeap<Archive>();
    GrowArray<uint8_t> comment;
    if (archive->OpenAndCheck(context.path, context.widePath) && archive->GetComment(comment)) {
        state.scriptLength = comment.Count();
        state.scriptText = static_cast<char*>(Allocate(comment.Count() + 1));
        CopyAtMost(state.scriptText, reinterpret_cast<const char*>(comment.Data()),
                   comment.Count());
        state.scriptText[comment.Count()] = 0;
    }
    DestroyOnHeap(archive);
}

void ExtractOwnArchive() {
    BuildCrc32Table();
    Errors().ResetErrors();
    const ModuleContext& context = Context();
    ExtractOptions* options = CreateOnHeap<ExtractOptions>();
    ExtractRun* run = CreateOnHeap<ExtractRun>();
    options->command[0] = 'X';
    options->command[1] = 0;
    options->fileMasks.AddString("*");
    options->archiveNames.AddString(context.path, context.widePath);
    options->restoreSecurity = true;
    options->setModTime = options->setCreateTime = options->setAccessTime = true;
    run->RunExtraction(*options);
    DestroyOnHeap(run);
    DestroyOnHeap(options);
}

// Licence declined: nothing is installed. An unattended run accepts it unseen, as -S does.
bool AcceptLicense(HWND dialog) {
    if (Context().options.silentMode == 1 || RunsUnattended() || RunLicenseDialog()) return true;
    GetFrontEndState().abortState = 1;
    EndDialog(dialog, 1);
    return false;
}

void InitStartDialog(HWND dialog) {
    DialogState& dialogs = GetDialogState();
    FrontEndState& state = GetFrontEndState();
    RunOptions& options = Context().options;
    const ModuleContext& context = Context();
    dialogs.mainWindow = dialog;
    if (context.icon != nullptr)
        SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(context.icon));
    if (context.bitmap != nullptr)
        SendDlgItemMessageW(dialog, IDC_START_PICTURE, STM_SETIMAGE, IMAGE_BITMAP,
                            reinterpret_cast<LPARAM>(context.bitmap));
    CreateRichTextArea(dialog);

    char destination[kDestinationCapacity] = {};
    if (options.destinationSwitch[0] != 0)
        CopyBounded(destination, options.destinationSwitch, sizeof destination);
    else
        GetCurrentDirectoryA(sizeof destination, destination);
    SetDlgItemTextA(dialog, IDC_DESTINATION, destination);
    EnableAutoComplete(GetDlgItem(dialog, IDC_DESTINATION));

    dialogs.logStarted = false;
    ReadOwnComment();
    RunScriptPass(dialog, PassEarly);
    if (!dialogs.logStarted) ShowDefaultText(dialog);
    if (state.scriptLength != 0) {
        RunScriptPass(dialog, PassDialog);
        if (state.panelText != nullptr) {
            if (state.panelText[0] != 0 && options.silentMode == 0)
                ShowPanelText(dialog, state.panelText);
            Release(state.panelText);
            state.panelText = nullptr;
        }
        if (!AcceptLicense(dialog)) return;
        RunScriptPass(dialog, PassTemp);
    }
    if (options.silentMode == 2) EnableControl(dialog, IDC_DESTINATION, false);
    if (state.tempMode) {
        EnableControl(dialog, IDC_BROWSE, false);
        EnableControl(dialog, IDC_DESTINATION, false);
    }
    if (options.silentMode != 0 && state.abortState == 0) {
        // Mode 1 installs before the dialog is ever shown; the others once it is on screen.
        if (options.silentMode == 1)
            SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        else
            PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    }
    if (dialogs.finishedEarly) SetOkText(dialog, kMsgClose);
}

// The last error of a failed call, when it means the folder is closed to this user. A path
// that is not found (a drive that does not exist, a file where a folder should be) is no
// matter of rights: an elevated copy would fail the same way, so it does not count.
bool IsAccessFailure(DWORD error) {
    return error == ERROR_ACCESS_DENIED;
}

// Creates a file in the current folder and removes it again. Its name is unguessable and it
// is created only when nothing has that name, so that a link planted under a name known in
// advance cannot make the probe write somewhere else.
bool ProbeWriteAccess() {
    uint8_t random[8];
    if (!FillRandomBytes(random, sizeof random)) {
        SetLastError(ERROR_GEN_FAILURE);
        return false;
    }
    char probeName[64];
    size_t length = FormatText(probeName, sizeof probeName, "__tmp_zem_sfx_access_check_");
    for (uint8_t byte : random) {
        length += FormatText(probeName + length, sizeof probeName - length, "%02x",
                             static_cast<unsigned>(byte));
    }
    HANDLE probe = CreateFileA(probeName, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return false;
    CloseHandle(probe);
    return true;
}

// Creates the destination, enters it and, on the NT family, proves that a file can be
// created there. False when the folder cannot be used; *accessDenied tells whether an
// elevated copy could do better.
bool PrepareDestination(const char* destination, bool* accessDenied) {
    *accessDenied = false;
    char folder[kDestinationCapacity];
    CopyBounded(folder, destination, sizeof folder);
    SlashesToBackslashes(folder);
    SetLastError(0);
    if (!CreateFolderChain(folder, nullptr, false)) {
        // False also when every folder existed already: only a missing folder counts.
        DWORD error = GetLastError();
        DWORD attributes = GetFileAttributesA(folder);
        bool exists =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!exists) *accessDenied = IsAccessFailure(error);
    }
    bool ok = SetCurrentDirectoryA(folder) != FALSE;
    if (!ok && GetLastError() == ERROR_ACCESS_DENIED) *accessDenied = true;
    if (ok && NtMajorVersion() != 0 && !Context().options.elevatedSwitch) {
        ok = ProbeWriteAccess();
        if (!ok && GetLastError() == ERROR_ACCESS_DENIED) *accessDenied = true;
    }
    return ok;
}

// The destination cannot be used, and no elevated copy took over: the folder message.
void ReportUnusableDestination(HWND dialog, const char* destination) {
    Errors().SetExitCode(kWarning);
    char text[kDestinationCapacity + kTextSlotSize + 8];
    FormatText(text, sizeof text, "\"%s\"\n%s", destination, LoadText(kMsgFolderNotAccessible));
    AskMessageBox(dialog, text, LoadText(kMsgError), MB_ICONWARNING | MB_OK);
    GetFrontEndState().loggedErrors++;
}

void RunInstallation(HWND dialog) {
    DialogState& dialogs = GetDialogState();
    FrontEndState& state = GetFrontEndState();
    dialogs.extracting = true;
    EnableControl(dialog, IDC_BROWSE, false);
    EnableControl(dialog, IDC_DESTINATION, false);
    EnableControl(dialog, IDOK, false);
    // A hidden run (-S) shows its log only when something went wrong, after the end.
    if (!IsWindowVisible(dialog)) HoldLogLines();
    RunScriptPass(dialog, PassPresetup);
    RunScriptPass(dialog, PassDelete);
    ExtractOwnArchive();
    RunScriptPass(dialog, PassShortcut);
    if (state.abortState == 0 && state.loggedErrors == 0 && dialogs.elevatedChild == nullptr)
        RunScriptPass(nullptr, PassSetup);
    ReleaseLogLines();
    EnableControl(dialog, IDOK, true);
    dialogs.extracting = false;
}

void ReportOutcome(HWND dialog) {
    FrontEndState& state = GetFrontEndState();
    if (state.loggedErrors == 0 || state.abortState != 0) {
        EndDialog(dialog, 1);
        return;
    }
    GetDialogState().closeOnly = true;
    SetOkText(dialog, kMsgClose);
    uint32_t summary = kMsgErrorsOccurred;
    if (Errors().GetExitCode() == kCreateError) summary = kMsgFilesNotCreated;
    if (Errors().GetExitCode() == kCrcError) summary = kMsgFilesDamaged;
    const char* text = LoadText(summary);
    AskMessageBox(dialog, text, LoadText(kMsgError), MB_ICONWARNING | MB_OK);
    ShowLogEnd();
    // Nobody will press Close: the exit code carries the outcome.
    if (RunsUnattended()) EndDialog(dialog, 1);
}

void InstallCommand(HWND dialog) {
    DialogState& dialogs = GetDialogState();
    FrontEndState& state = GetFrontEndState();
    char destination[kDestinationCapacity] = {};
    GetDlgItemTextA(dialog, IDC_DESTINATION, destination, sizeof destination);
    if (dialogs.closeOnly || dialogs.finishedEarly) {
        if (dialogs.finishedEarly) state.abortState = 2;
        EndDialog(dialog, 1);
        return;
    }
    HWND area = GetDlgItem(dialog, IDC_TEXT_AREA);
    if (state.loggedErrors == 0) SetWindowTextA(area, "");
    SetFocus(area);
    // Taken before the destination becomes the current folder: an elevated copy starts
    // in this folder, and a relative destination must lead it to the same place.
    char fullDestination[kDestinationCapacity];
    FullPathOf(destination, fullDestination, sizeof fullDestination);
    bool accessDenied = false;
    if (!PrepareDestination(destination, &accessDenied)) {
        // An elevated copy never relaunches again.
        if (accessDenied && !Context().options.elevatedSwitch &&
            RelaunchElevated(dialog, fullDestination)) {
            EndDialog(dialog, 0);
            return;
        }
        ReportUnusableDestination(dialog, destination);
        EndDialog(dialog, 0);
        return;
    }
    StoreDestination(destination);
    RunInstallation(dialog);
    ReportOutcome(dialog);
}

void CancelCommand(HWND dialog) {
    DialogState& dialogs = GetDialogState();
    FrontEndState& state = GetFrontEndState();
    if (dialogs.extracting) state.abortState = 1;
    if (!dialogs.extracting || state.loggedErrors == 0) {
        state.abortState = 2;
        EndDialog(dialog, 0);
    }
}

void BrowseCommand(HWND dialog) {
    char folder[kDestinationCapacity] = {};
    if (BrowseForFolder(dialog, LoadText(kMsgSelectFolder), folder, sizeof folder))
        SetDlgItemTextA(dialog, IDC_DESTINATION, folder);
}

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    DialogHook(dialog, message, "STARTDLG");
    if (message == WM_INITDIALOG) {
        InitStartDialog(dialog);
        // After a hidden installation the log has the focus already; the default focus
        // would select the whole log.
        return GetFocus() != GetDlgItem(dialog, IDC_TEXT_AREA);
    }
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
        case IDOK:
            InstallCommand(dialog);
            return TRUE;
        case IDCANCEL:
            CancelCommand(dialog);
            return TRUE;
        case IDC_BROWSE:
            BrowseCommand(dialog);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void RunStartDialog() {
    DialogBoxParamW(Context().instance, L"STARTDLG", nullptr, StartDialogProc, 0);
}

void ShowProgressBar(int64_t total, int64_t position) {
    // Called at every block read: the bar is told only when its percentage moves.
    // Looking the bar up is a round trip to the window system too: once per dialog.
    static HWND barDialog = nullptr;
    static HWND bar = nullptr;
    static HWND shownBar = nullptr;
    static WPARAM shownPercent = 0;
    HWND dialog = GetDialogState().mainWindow;
    if (dialog != barDialog) {
        bar = dialog != nullptr ? GetDlgItem(dialog, IDC_PROGRESS) : nullptr;
        barDialog = dialog;
    }
    WPARAM percent = ProgressPercent(total, position);
    if (bar != nullptr && (bar != shownBar || percent != shownPercent)) {
        SendMessageW(bar, PBM_SETPOS, percent, 0);
        shownBar = bar;
        shownPercent = percent;
    }
    PumpMessageAtProgress();
}

void EndAfterFatalError() {
    DialogState& dialogs = GetDialogState();
    FrontEndState& state = GetFrontEndState();
    HWND dialog = dialogs.mainWindow;
    dialogs.closeOnly = true;
    if (dialog != nullptr) SetOkText(dialog, kMsgClose);
    dialogs.extracting = false;
    dialogs.finishedEarly = true;
    ReleaseLogLines();
    if (dialog != nullptr) {
        if (!RunsUnattended()) ShowWindow(dialog, SW_SHOWNORMAL);
        ShowLogEnd();
        EnableControl(dialog, IDOK, true);
        if ((state.scriptLength == 0 && !dialogs.logStarted) || RunsUnattended())
            SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        while (state.abortState != 2) {
            // Waits between messages instead of spinning; each one is handled as it comes.
            if (!PeekMessageW(nullptr, nullptr, 0, 0, PM_NOREMOVE)) WaitMessage();
            PumpMessage();
        }
    }
    if (state.tempMode) DeleteTempFolder();
}

}  // namespace zem
