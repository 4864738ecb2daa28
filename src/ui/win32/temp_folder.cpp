// The temp folder is created at once and exclusively: a name that exists already, even one
// made by another process a moment ago, is passed over. The run remembers the exact folder
// it made and removes only that one, whatever the current folder is by then.
#include "ui/win32/temp_folder.h"

#include <cstring>

#include "platform/path_names.h"
#include "platform/text.h"
#include "report/front_end.h"
#include "resource_ids.h"
#include "ui/win32/dialog_state.h"
#include "ui/win32/message_box.h"
#include "ui/win32/module_context.h"
#include "ui/win32/shell_calls.h"

namespace zem {

namespace {

constexpr char kTempPrefix[] = "ZemSFX";
constexpr int32_t kMaxTempNumber = 1000000;  // a temp directory cannot hold that many
// Up to 10 s: a program's end can take seconds on a busy or slow machine, and a program that
// Setup left behind may hold the folder a while longer; the first attempt that works ends it.
constexpr int32_t kRemoveAttempts = 200;
constexpr DWORD kRemoveRetryMs = 50;

char createdFolder[MAX_PATH + 16] = {};  // empty until this run made its folder

bool CreateTempFolder() {
    char temp[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp) return false;
    for (int32_t k = 0; k < kMaxTempNumber; ++k) {
        char name[sizeof createdFolder];
        FormatText(name, sizeof name, "%s%s%d", temp, kTempPrefix, k);
        if (CreateDirectoryA(name, nullptr)) {
            CopyBounded(createdFolder, name, sizeof createdFolder);
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

// Removes the folder made for this run (which the question's No leaves empty).
void RemoveCreatedFolder() {
    char parent[sizeof createdFolder];
    CopyBounded(parent, createdFolder, sizeof parent);
    CutToPath(parent);
    // The folder cannot be removed while it is the current folder of this process.
    SetCurrentDirectoryA(parent);
    // The shell wants a list of names ended by an empty one.
    char names[sizeof createdFolder + 1] = {};
    CopyBounded(names, createdFolder, sizeof createdFolder);
    SHFILEOPSTRUCTA operation;
    std::memset(&operation, 0, sizeof operation);
    operation.wFunc = FO_DELETE;
    operation.pFrom = names;
    operation.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    // A program just ended there (Setup, or the console host the system gave it) may hold
    // the folder for a moment longer: try again for a little while.
    for (int32_t attempt = 0; attempt < kRemoveAttempts; ++attempt) {
        ShellFileOperation(&operation);
        if (GetFileAttributesA(createdFolder) == INVALID_FILE_ATTRIBUTES) break;
        Sleep(kRemoveRetryMs);
    }
    createdFolder[0] = 0;
}

}  // namespace

void ChooseTempFolder(HWND dialog, const char* value, const char* const fields[kScriptFieldCount]) {
    if (createdFolder[0] == 0 && !CreateTempFolder()) return;
    SetDlgItemTextA(dialog, IDC_DESTINATION, createdFolder);
    if (value[0] == 0 || Context().options.silentSwitch) return;
    // Two 4 KiB texts: off the stack.
    static char question[kScriptLineCapacity];
    static char caption[kScriptLineCapacity];
    SplitTempQuestion(value, fields, question, caption);
    if (AskMessageBox(dialog, question, caption, MB_YESNO | MB_ICONQUESTION) == IDYES) return;
    RemoveCreatedFolder();
    GetFrontEndState().abortState = 1;
    EndDialog(dialog, 1);
}

void DeleteTempFolder() {
    if (createdFolder[0] != 0) RemoveCreatedFolder();
}

}  // namespace zem
