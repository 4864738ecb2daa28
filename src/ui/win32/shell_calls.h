// The shell and COM functions the script's actions use, looked up in shell32.dll and
// ole32.dll loaded from the system folder (never imported, never searched for elsewhere).
// Each returns failure when its DLL or function is missing.
#pragma once

#include <windows.h>
// after windows.h, which it needs
#include <objidl.h>
#include <oleauto.h>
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

// OLE for the text panel's browser: OleInitialize and OleUninitialize; an object of the
// class named by progId (in-process or local server); a stream on a movable global block
// that frees the block when released; and BSTRs from oleaut32.dll. Each fails (false or
// null) when its DLL or function is missing.
bool OleStart();
void OleEnd();
bool ComCreateByProgId(const wchar_t* progId, const GUID& interfaceId, void** object);
bool StreamOnGlobal(HGLOBAL block, IStream** stream);
BSTR NewBstr(const wchar_t* text);
void FreeBstr(BSTR text);

}  // namespace zem
