// The elevated relaunch: when the destination is closed to this user, a copy of the module
// is started with administrator rights and does the installation; this instance waits for
// it and ends with its exit code.
#pragma once

#include <windows.h>

#include <cstdint>

#include "config/switches.h"

namespace zem {

// Starts the elevated copy for destination (a full path) with the choices made so far; a
// known password follows through a pipe that only that copy may read. True when the copy
// runs: DialogState::elevatedChild holds its process.
bool RelaunchElevated(HWND dialog, const char* destination);

// In a relaunched copy (options.relaunchPipe set): takes the password the first instance
// hands over into options.passwordSwitch. Without it the copy asks as any run would.
void ReceiveRelaunchPassword(RunOptions& options);

// Waits for the elevated copy, removing (not dispatching) the messages that arrive
// meanwhile, and closes it. Its exit code, or fallback when the system cannot tell it.
int32_t WaitForElevatedCopy(HANDLE child, int32_t fallback);

}  // namespace zem
