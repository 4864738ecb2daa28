// What the module's main routine gathers at start and hands to the dialogs: its instance,
// its own path (the archive it carries), the icon and picture of its dialogs and the
// switches of the command line.
#pragma once

#include <windows.h>

#include "config/switches.h"
#include "platform/disk_file.h"

namespace zem {

struct ModuleContext {
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;                   // icon resource 100, null when missing
    HBITMAP bitmap = nullptr;               // bitmap resource 101, null when missing
    char path[kNameCapacity] = {};          // ANSI code page
    char16_t widePath[kNameCapacity] = {};  // the exact path, for the wide calls
    RunOptions options;                     // the script may still change silentMode
};

}  // namespace zem
