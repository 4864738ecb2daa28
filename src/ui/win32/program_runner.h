// Setup and Presetup: starting a program through the shell after or before the extraction,
// and waiting for it where the installation depends on it.
#pragma once

#include <windows.h>

namespace zem {

// Runs the program of a Setup (isPresetup false) or Presetup command line. Waits for it in
// TempMode and for Presetup, with the start dialog hidden, and logs its exit code then.
void RunProgram(const char* commandLine, bool isPresetup);

// Waits until process ends; the messages that arrive meanwhile are removed unhandled, so
// that the dialog cannot start anything while the program runs.
void WaitForProcess(HANDLE process);

}  // namespace zem
