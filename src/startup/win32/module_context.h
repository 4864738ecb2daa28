// What the module's main routine gathers at start for the rest of the module: its instance,
// its own path (the archive it carries) and the icon and picture of its dialogs.
#pragma once

#include <windows.h>

#include "platform/disk_file.h"

namespace zem {

struct ModuleContext {
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;                   // icon resource 100, null when missing
    HBITMAP bitmap = nullptr;               // bitmap resource 101, null when missing
    char path[kNameCapacity] = {};          // ANSI code page
    char16_t widePath[kNameCapacity] = {};  // the exact path, for the wide calls
};

// The one context of the process, filled by the main routine before anything reads it.
ModuleContext& GetModuleContext();

}  // namespace zem
