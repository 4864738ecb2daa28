// The start dialog (STARTDLG): the installer's one main window. Reading the script, the
// licence, the destination, and on Install the extraction all happen inside it.
#pragma once

#include <cstdint>

namespace zem {

// Runs STARTDLG modally without owner; returns when it has ended.
void RunStartDialog();

// The services the extraction core calls back into while the dialog runs.
void ShowProgressBar(int64_t total, int64_t position);
// Called by the fatal exit: keeps the dialog (with its log) on screen until it is closed.
void EndAfterFatalError();

}  // namespace zem
