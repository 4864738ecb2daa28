// TempMode's folder: made under the system's temp directory when the script asks for it,
// extracted into, and removed again at the end of the run (also after a fatal error).
#pragma once

#include <windows.h>

#include "config/install_script.h"

namespace zem {

// PassTemp: creates the next free "ZemSFX<n>" folder (or keeps the one made already), shows
// it in the destination box and, when value is not empty, asks its question unless -S was
// given. A No removes the folder again and ends the dialog as aborted.
void ChooseTempFolder(HWND dialog, const char* value, const char* const fields[kScriptFieldCount]);

// Removes the folder this run created, with everything in it; nothing when there is none.
void DeleteTempFolder();

}  // namespace zem
