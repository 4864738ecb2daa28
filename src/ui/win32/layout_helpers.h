// Small services the dialogs share: the control modules loaded for the whole run, enabling
// controls, path auto-completion, the folder browser and the file dialog.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace zem {

// The rich-edit modules, the common controls and the shell helpers, loaded from the system
// folder for the lifetime of the dialogs.
class ControlModules {
public:
    ControlModules();
    ~ControlModules();
    ControlModules(const ControlModules&) = delete;
    ControlModules& operator=(const ControlModules&) = delete;

private:
    HMODULE richEdit1 = nullptr;
    HMODULE richEdit2 = nullptr;
    HMODULE shellHelpers = nullptr;  // shlwapi.dll, for path auto-completion
};

void EnableControl(HWND dialog, int id, bool on);

// Proposes existing folders and files while the user types into an edit field or into the
// edit field of a combo box (Windows 2000 and later).
void EnableAutoComplete(HWND control);

// The shell's folder browser; path (capacity bytes, ANSI) receives the chosen folder.
bool BrowseForFolder(HWND owner, const char* title, char* path, size_t capacity);

// The system's file dialog (open, or save with save set) on path (1024 bytes, ANSI, in and
// out), titled title; the filter list starts with filterName (name and pattern) when it is
// given, then all files. True when a file was chosen.
bool ChooseFile(HWND owner, const char* title, char* path, bool save, const char* filterName);

// The shell's file-information call for a file's icon (null when there is none).
HICON FileIconOf(const char* name);

}  // namespace zem
