// The Shortcut command: a shell link in one of the special folders (the user's or, marked
// with '*', every user's) pointing at a file of the destination.
#pragma once

#include "config/install_script.h"

namespace zem {

// PassShortcut, with the process's current folder as the destination: kind, target and
// arguments, subfolder, description, link name, icon. Failures leave the link unmade.
void CreateShortcutFromFields(const char* const fields[kScriptFieldCount]);

// Saves a shell link at linkPath; description, arguments and icon may be null (none).
bool CreateShortcut(const char* target, const char* linkPath, const char* description,
                    const char* arguments, const char* icon);

}  // namespace zem
