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
// The path of the special folder numbered id (MAX_PATH bytes); "" when the shell has none.
void ShellSpecialFolder(int id, char* path);
// Tells the shell that the contents of folder (ANSI) changed.
void ShellFolderChanged(const char* folder);

// COM for this thread: CoInitialize, CoCreateInstance of an in-process server, and
// CoUninitialize. ComStart is false when ole32.dll cannot be had; ComEnd only after a
// successful ComStart.
bool ComStart();
bool ComCreate(const GUID& classId, const GUID& interfaceId, void** object);
void ComEnd();

}  // namespace zem
