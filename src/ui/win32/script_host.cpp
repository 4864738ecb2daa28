// The dialog side of the script commands.
#include "ui/win32/script_host.h"

#include "platform/text.h"
#include "report/front_end.h"
#include "resource_ids.h"
#include "ui/win32/dialog_state.h"
#include "ui/win32/module_context.h"
#include "ui/win32/program_runner.h"
#include "ui/win32/saved_destination_win32.h"
#include "ui/win32/temp_folder.h"

namespace zem {

// Does nothing while no dialog is attached, as in PassSetup.
void DialogScriptHost::SetTitle(const char* title) {
    if (dialog != nullptr) SetWindowTextA(dialog, title);
}

void DialogScriptHost::GetProgramFilesFolder(char* buffer, size_t capacity) {
    // buffer is emptied first, so every failure below returns "".
    if (capacity == 0) return;
    buffer[0] = 0;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return;
    DWORD type = 0;
    // One byte less than capacity is asked for, keeping room for the terminator; a value that does
    // not fit makes the query fail and so yields "".
    DWORD size = static_cast<DWORD>(capacity - 1);
    LONG status = RegQueryValueExA(key, "ProgramFilesDir", nullptr, &type,
                                   reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    // A value that is not text, or did not fit, counts as unreadable.
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) size = 0;
    // size counts the stored bytes, including the stored terminator when there is one; the
    // terminator written here covers values stored without one.
    buffer[size < capacity ? size : capacity - 1] = 0;
}

void DialogScriptHost::LoadDestination(char* path, size_t capacity) {
    zem::LoadDestination(path, capacity);
}

// Puts path in the destination box and adds scriptPath to its list, plus path only when differs is
// set, so the list holds one entry, or two distinct ones.
void DialogScriptHost::ShowDestination(const char* path, const char* scriptPath, bool differs) {
    if (dialog == nullptr) return;
    SetDlgItemTextA(dialog, IDC_DESTINATION, path);
    HWND box = GetDlgItem(dialog, IDC_DESTINATION);
    SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(scriptPath));
    if (differs) SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path));
}

void DialogScriptHost::SetLicenseCaption(const char* caption) {
    if (dialog != nullptr) SetWindowTextA(dialog, caption);
}

void DialogScriptHost::DeleteFiles(const char*) {}
void DialogScriptHost::RunProgram(char* commandLine, bool isPresetup) {
    zem::RunProgram(commandLine, isPresetup);
}
void DialogScriptHost::CreateShortcut(const char* const[kScriptFieldCount]) {}
void DialogScriptHost::ChooseTempFolder(const char* value,
                                        const char* const fields[kScriptFieldCount]) {
    // Needs a dialog, so it does nothing in a pass without one.
    if (dialog != nullptr) zem::ChooseTempFolder(dialog, value, fields);
}

// Returns at once when the front end holds no script; otherwise a host bound to dialog runs the
// script's pass with the run options.
void RunScriptPass(HWND dialog, ScriptPass pass) {
    FrontEndState& state = GetFrontEndState();
    if (state.scriptLength == 0 || state.scriptText == nullptr) return;
    DialogScriptHost host(dialog);
    RunScript(host, Context().options, state.scriptText, pass);
}

}  // namespace zem
