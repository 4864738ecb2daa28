// Loading of DLLs from the system folder only. An installer usually starts from a download
// folder that may hold planted DLLs; nothing the module loads may come from there.
#pragma once

#include <windows.h>

namespace zem {

// Restricts the process's DLL search to the system folder (when the system can do so) and
// loads, from there, the system DLLs that the user-interface libraries load by themselves
// later, so that those later loads find them already in memory. Call first thing at start.
void RestrictDllSearch();

// Loads a system DLL by name from the system folder; null when it cannot be loaded.
// By name, not by full path, so that the manifest's choice of the common controls stays
// in force for COMCTL32.DLL.
HMODULE LoadSystemLibrary(const wchar_t* name);

}  // namespace zem
