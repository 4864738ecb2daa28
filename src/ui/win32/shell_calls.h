// The shell and COM functions the script's actions use, looked up in shell32.dll and
// ole32.dll loaded from the system folder (never imported, never searched for elsewhere).
// Each returns failure when its DLL or function is missing.
#pragma once

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

namespace zem {

bool ShellExecuteRequest(SHELLEXECUTEINFOA* request);
// SHFileOperationA; true when it reported success.
bool ShellFileOperation(SHFILEOPSTRUCTA* operation);

}  // namespace zem
