// The hook every dialog procedure of the module calls first: message overrides for the
// caption and control texts, scaling of the dialog and its controls, right-to-left layout.
#pragma once

#include <windows.h>

namespace zem {

void DialogHook(HWND dialog, UINT message, const char* templateName);

}  // namespace zem
