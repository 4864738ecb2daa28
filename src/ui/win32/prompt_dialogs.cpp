// REPLACEFILEDLG, RENAMEDLG, GETPASSWORD1 and ASKNEXTVOL. Sizes and times of the existing file come
// from the file system; those of the new file from the archive header.
#include "ui/win32/prompt_dialogs.h"

#include <windows.h>

#include "platform/disk_file.h"
#include "platform/path_names.h"
#include "platform/text.h"
#include "report/messages.h"
#include "resource_ids.h"
#include "ui/win32/dialog_hook.h"
#include "ui/win32/dialog_state.h"
#include "ui/win32/layout_helpers.h"
#include "ui/win32/message_box.h"
#include "ui/win32/module_context.h"

namespace zem {

namespace {

// GetDlgItemTextA in RenameDialogProc takes this as its count including the terminator, so the
// buffer it fills must hold 80 bytes; AskNewName passes its kNameCapacity copy.
constexpr size_t kRenameLimit = 80;  // the new name keeps at most 79 characters
// The date and time buffers in ShowTime are one byte larger and start zeroed, so a failed format
// call leaves empty text rather than garbage.
constexpr size_t kDateTextCapacity = 50;
constexpr size_t kSizeTextCapacity = 20;

// Values that ReplaceDialogProc hands to EndDialog and AskReplaceFile reads back from
// DialogBoxParamW; 0 is kept free as "no button" for ReplaceResultOf, and 0 or the -1 of a failed
// DialogBoxParamW both reach AskReplaceFile's default case.
enum ReplaceResult : INT_PTR {
    kResultYes = 1,
    kResultNo = 2,
    kResultYesAll = 3,
    kResultRename = 4,
    kResultCancel = 5,
    kResultNoAll = 6,
};

// What the replace dialog shows and hands back.
struct ReplaceRequest {
    // The caller's name buffer; the dialog only reads it, copying it before converting slashes.
    char* name;
    uint32_t newSize;
    uint32_t newDosTime;
    // Set by InitReplaceDialog and destroyed by ReplaceDialogProc when a button ends the dialog;
    // AskReplaceFile starts it as null.
    HICON icon;
};

// The low 32 bits of size, grouped by thousands with the locale's separator.
void FormatSize(uint32_t size, char* text, size_t capacity) {
    // Cached for the process. A failed locale query falls back to ','; an empty separator from the
    // locale leaves it 0, so the locale is asked again on the next call and no grouping character
    // is written.
    static char separator = 0;
    if (separator == 0) {
        char buffer[8] = {};
        separator = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buffer, sizeof buffer) > 0
                        ? buffer[0]
                        : ',';
    }
    // A uint32_t has at most 10 decimal digits (4294967295), so 16 bytes always suffice.
    char digits[16];
    int count = 0;
    // A do-while so that a size of 0 still yields the digit "0"; digits are collected least
    // significant first.
    do {
        digits[count++] = static_cast<char>('0' + size % 10);
        size /= 10;
    } while (size != 0);
    size_t out = 0;
    // After writing digits[i], i digits remain, so a separator goes in whenever that remainder is
    // a positive multiple of three: 1234567 gives 1,234,567. out + 2 keeps room for a separator
    // and the terminator; a too small capacity cuts the number short.
    for (int i = count - 1; i >= 0 && out + 2 < capacity; --i) {
        text[out++] = digits[i];
        if (i > 0 && i % 3 == 0 && separator != 0) text[out++] = separator;
    }
    text[out] = 0;
}

void ShowSize(HWND dialog, int id, uint32_t size) {
    // 21 bytes hold the longest result, 10 digits plus 3 separators and the terminator.
    char number[kSizeTextCapacity + 1];
    FormatSize(size, number, sizeof number);
    char text[64];
    FormatText(text, sizeof text, "%s %s", number, LoadText(kMsgBytes));
    SetDlgItemTextA(dialog, id, text);
}

void ShowTime(HWND dialog, int id, const SYSTEMTIME& time) {
    char date[kDateTextCapacity + 1] = {};
    char clock[kDateTextCapacity + 1] = {};
    // A null format picks the locale's short date; the count passed is the capacity, one less than
    // the buffer.
    GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, kDateTextCapacity);
    GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, kDateTextCapacity);
    char text[160];
    FormatText(text, sizeof text, "%s %s %s", LoadText(kMsgModified), date, clock);
    SetDlgItemTextA(dialog, id, text);
}

// Fills the name, icons, times and sizes of both files; the name is converted to backslashes
// before the shell icon lookup and FindFirstFileA use it.
void InitReplaceDialog(HWND dialog, ReplaceRequest& request) {
    char name[kNameCapacity];
    CopyBounded(name, request.name, sizeof name);
    SlashesToBackslashes(name);
    SetDlgItemTextA(dialog, IDC_REPLACE_NAME, name);
    request.icon = FileIconOf(name);
    SendDlgItemMessageA(dialog, IDC_REPLACE_OLD_ICON, STM_SETICON,
                        reinterpret_cast<WPARAM>(request.icon), 0);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(name, &found);
    // When the existing name cannot be found, neither the old nor the new time and size are filled
    // in; the controls keep their resource text.
    if (search == INVALID_HANDLE_VALUE) return;
    FindClose(search);
    // For a folder the old size is not shown, and the new size only when the archive gives one.
    bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    FILETIME local;
    SYSTEMTIME time;
    // The file system keeps UTC times; converting to local time makes the old time comparable with
    // the new DOS time.
    FileTimeToLocalFileTime(&found.ftLastWriteTime, &local);
    FileTimeToSystemTime(&local, &time);
    ShowTime(dialog, IDC_REPLACE_OLD_TIME, time);
    // Only the low 32 bits of the size are passed, as FormatSize takes.
    if (!isFolder) ShowSize(dialog, IDC_REPLACE_OLD_SIZE, found.nFileSizeLow);
    // The same icon handle goes to both controls, which is why it is destroyed only once.
    SendDlgItemMessageA(dialog, IDC_REPLACE_NEW_ICON, STM_SETICON,
                        reinterpret_cast<WPARAM>(request.icon), 0);
    // DOS times are local already.
    FILETIME newTime;
    // The date is the high word and the time the low word of newDosTime.
    DosDateTimeToFileTime(static_cast<WORD>(request.newDosTime >> 16),
                          static_cast<WORD>(request.newDosTime & 0xFFFF), &newTime);
    FileTimeToSystemTime(&newTime, &time);
    ShowTime(dialog, IDC_REPLACE_NEW_TIME, time);
    if (!isFolder || request.newSize != 0) ShowSize(dialog, IDC_REPLACE_NEW_SIZE, request.newSize);
}

// Maps a button's control ID to a ReplaceResult; any other command gives 0, so ReplaceDialogProc
// returns FALSE and the dialog keeps running.
INT_PTR ReplaceResultOf(WORD command) {
    switch (command) {
        case IDC_REPLACE_YES:
            return kResultYes;
        case IDC_REPLACE_NO:
            return kResultNo;
        case IDC_REPLACE_YES_ALL:
            return kResultYesAll;
        case IDC_REPLACE_RENAME:
            return kResultRename;
        case IDC_REPLACE_NO_ALL:
            return kResultNoAll;
        case IDC_REPLACE_CANCEL:
        case IDCANCEL:
            return kResultCancel;
        default:
            return 0;
    }
}

// Messages that arrive before WM_INITDIALOG find DWLP_USER still 0, so the null check keeps
// command handling away from a missing request.
INT_PTR CALLBACK ReplaceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogHook(dialog, message, "REPLACEFILEDLG");
    auto* request = reinterpret_cast<ReplaceRequest*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (message == WM_INITDIALOG) {
        request = reinterpret_cast<ReplaceRequest*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        InitReplaceDialog(dialog, *request);
        return TRUE;
    }
    if (message == WM_COMMAND && request != nullptr) {
        INT_PTR result = ReplaceResultOf(LOWORD(wParam));
        if (result == 0) return FALSE;
        // Both icon controls show the one icon.
        if (request->icon != nullptr) DestroyIcon(request->icon);
        request->icon = nullptr;
        EndDialog(dialog, result);
        return TRUE;
    }
    return FALSE;
}

// lParam is the writable copy from AskNewName; it is kept in DWLP_USER so that OK can write the
// edited name back into it.
INT_PTR CALLBACK RenameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogHook(dialog, message, "RENAMEDLG");
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        const char* name = reinterpret_cast<const char*>(lParam);
        SetDlgItemTextA(dialog, IDC_RENAME_OLD, name);
        SetDlgItemTextA(dialog, IDC_RENAME_NEW, name);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    if (LOWORD(wParam) == IDOK) {
        char* name = reinterpret_cast<char*>(GetWindowLongPtrW(dialog, DWLP_USER));
        GetDlgItemTextA(dialog, IDC_RENAME_NEW, name, kRenameLimit);
        // AskNewName treats only 1 as OK, so Cancel's 0 and a failed dialog's -1 both leave the
        // name unchanged.
        EndDialog(dialog, 1);
        return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

// The running executable, from whose resources the named dialog templates are loaded.
HINSTANCE ModuleInstance() {
    return GetModuleHandleW(nullptr);
}

// The rename dialog edits a copy, so that a cancelled rename leaves the name as it was.
bool AskNewName(char* nameBuffer, size_t capacity) {
    char name[kNameCapacity];
    CopyBounded(name, nameBuffer, sizeof name);
    if (DialogBoxParamW(ModuleInstance(), L"RENAMEDLG", GetDialogState().mainWindow,
                        RenameDialogProc, reinterpret_cast<LPARAM>(name)) != 1)
        return false;
    // The accepted name goes back bounded by capacity, so a name longer than the caller's buffer
    // is cut.
    CopyBounded(nameBuffer, name, capacity);
    return true;
}

// The edit control keeps the typed text in a buffer of its own, which goes back to the heap
// as it is when the dialog ends: the text is overwritten in place first.
void OverwritePasswordField(HWND dialog) {
    HWND field = GetDlgItem(dialog, IDC_PASSWORD_EDIT);
    int length = GetWindowTextLengthW(field);
    // An empty field has nothing to overwrite.
    if (length <= 0) return;
    wchar_t* blanks = static_cast<wchar_t*>(Allocate((size_t(length) + 1) * sizeof(wchar_t)));
    for (int i = 0; i < length; ++i) blanks[i] = L' ';
    blanks[length] = 0;
    // Selecting all and replacing it with as many spaces as there are characters writes over the
    // typed characters before the field is emptied.
    SendMessageW(field, EM_SETSEL, 0, -1);
    SendMessageW(field, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(blanks));
    Release(blanks);
    SetWindowTextW(field, L"");
}

// lParam is the name to show; the typed password goes to the shared DialogState buffer, where
// AskPasswordFor looks for it.
INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogHook(dialog, message, "GETPASSWORD1");
    if (message == WM_INITDIALOG) {
        SetDlgItemTextA(dialog, IDC_PASSWORD_NAME, reinterpret_cast<const char*>(lParam));
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    if (LOWORD(wParam) == IDOK) {
        char* typed = GetDialogState().typedPassword;
        // Read before the field is overwritten, since reading afterwards would yield spaces.
        GetDlgItemTextA(dialog, IDC_PASSWORD_EDIT, typed, kTypedPasswordCapacity);
        OverwritePasswordField(dialog);
        EndDialog(dialog, 1);
        return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
        // Cancel overwrites the field too, so no typed text stays behind in either case.
        OverwritePasswordField(dialog);
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

// The volume name buffer the dialog edits; its capacity is the name capacity.
struct NextVolumeRequest {
    char* name;
    size_t capacity;
};

// Opens the file chooser at the current name, filtered by its file-name part; when the user
// cancels, the name and edit field stay unchanged.
void BrowseForVolume(HWND dialog, NextVolumeRequest& request) {
    char path[kNameCapacity];
    CopyBounded(path, request.name, sizeof path);
    char filter[kNameCapacity];
    CopyBounded(filter, NameOf(request.name), sizeof filter);
    if (!ChooseFile(dialog, LoadText(kMsgNextVolume), path, false, filter)) return;
    CopyBounded(request.name, path, request.capacity);
    // The browsed name is put back into the edit field, which OK then reads into the caller's
    // buffer.
    SetDlgItemTextA(dialog, IDC_NEXT_VOLUME_NAME, request.name);
}

INT_PTR CALLBACK NextVolumeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogHook(dialog, message, "ASKNEXTVOL");
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        auto* request = reinterpret_cast<NextVolumeRequest*>(lParam);
        SetDlgItemTextA(dialog, IDC_NEXT_VOLUME_NAME, request->name);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    auto* request = reinterpret_cast<NextVolumeRequest*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // Commands before WM_INITDIALOG find no request and are left to default handling.
    if (request == nullptr) return FALSE;
    switch (LOWORD(wParam)) {
        case IDOK: {
            // The smaller of the caller's capacity and kNameCapacity, so GetDlgItemTextA never
            // writes past the caller's buffer even when it is shorter than kNameCapacity.
            int limit =
                request->capacity < kNameCapacity ? int(request->capacity) : int(kNameCapacity);
            GetDlgItemTextA(dialog, IDC_NEXT_VOLUME_NAME, request->name, limit);
            EndDialog(dialog, 1);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        case IDC_NEXT_VOLUME_BROWSE:
            // Browsing updates the field but keeps the dialog open for OK or Cancel.
            BrowseForVolume(dialog, *request);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

// Only a return of 1 counts as OK, so a dialog that cannot be created (-1) is treated as Cancel.
bool AskNextVolumeName(char* nameBuffer, size_t capacity) {
    if (capacity == 0 || RunsUnattended()) return false;
    NextVolumeRequest request{nameBuffer, capacity};
    return DialogBoxParamW(ModuleInstance(), L"ASKNEXTVOL", GetDialogState().mainWindow,
                           NextVolumeDialogProc, reinterpret_cast<LPARAM>(&request)) == 1;
}

// Loops so that a cancelled rename shows the replace question again. The earlier all-answers win
// over the unattended default; overwriteAll is checked before skipAll.
ReplaceAnswer AskReplaceFile(char* nameBuffer, size_t capacity, uint32_t newSize,
                             uint32_t newDosTime) {
    FrontEndState& state = GetFrontEndState();
    for (;;) {
        INT_PTR result;
        if (state.overwriteAll) {
            result = kResultYes;
        } else if (state.skipAll) {
            result = kResultNo;
        } else if (RunsUnattended()) {
            result = kResultYes;  // the dialog's default button
        } else {
            ReplaceRequest request = {nameBuffer, newSize, newDosTime, nullptr};
            result =
                DialogBoxParamW(ModuleInstance(), L"REPLACEFILEDLG", GetDialogState().mainWindow,
                                ReplaceDialogProc, reinterpret_cast<LPARAM>(&request));
        }
        switch (result) {
            case kResultYesAll:
                state.overwriteAll = true;
                [[fallthrough]];
            case kResultYes:
                // A read-only file is replaced too.
                SetFileAttributesA(nameBuffer, FILE_ATTRIBUTE_NORMAL);
                return kReplaceYes;
            case kResultNoAll:
                state.skipAll = true;
                [[fallthrough]];
            case kResultNo:
                return kReplaceNo;
            case kResultRename:
                if (AskNewName(nameBuffer, capacity)) return kReplaceRename;
                // The rename dialog was cancelled: the same file is asked about again.
                continue;
            case kResultCancel:
                // abortState in the shared front-end state tells the rest of the run to stop.
                state.abortState = 1;
                return kReplaceCancel;
            default:
                // The dialog could not be shown: the file is kept.
                return kReplaceNo;
        }
    }
}

// The password comes from the -P switch, else from a password typed earlier, else from the dialog;
// a non-empty result is stored back into the switch, so later calls of any kind take the first
// branch.
bool AskPasswordFor(PasswordKind kind, const char* name, char* password, size_t capacity) {
    if (capacity == 0) return false;
    RunOptions& options = Context().options;
    DialogState& dialogs = GetDialogState();
    if (options.passwordSwitch[0] != 0) {
        CopyBounded(password, options.passwordSwitch, capacity);
    } else {
        HWND owner = dialogs.mainWindow;
        // For header passwords the dialog gets no owner while the main window is hidden, so it is
        // not tied to an invisible window.
        if (kind == kPasswordForHeaders && !IsWindowVisible(owner)) owner = nullptr;
        // Unattended, the prompt is answered with Cancel (no password, the run stops).
        bool taken = dialogs.typedPassword[0] != 0 ||
                     (!RunsUnattended() &&
                      DialogBoxParamW(ModuleInstance(), L"GETPASSWORD1", owner, PasswordDialogProc,
                                      reinterpret_cast<LPARAM>(name != nullptr ? name : "")) == 1);
        if (taken) {
            CopyBounded(password, dialogs.typedPassword, capacity);
        } else {
            // No password: the caller gets an empty string and the run is marked for abort.
            password[0] = 0;
            GetFrontEndState().abortState = 1;
        }
    }
    if (password[0] != 0) CopyBounded(options.passwordSwitch, password, kPasswordSwitchCapacity);
    return password[0] != 0;
}

}  // namespace zem
