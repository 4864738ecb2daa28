// Message boxes of the module. In an unattended run nobody is there to read one: the box is
// not shown and its default button is the answer.
#pragma once

#include <windows.h>

namespace zem {

// True when the run must never wait for a person (-U or the script's Unattended).
bool RunsUnattended();

// MessageBoxA, or, unattended, the id of the default button of flags without showing it.
int AskMessageBox(HWND owner, const char* text, const char* caption, UINT flags);

}  // namespace zem
