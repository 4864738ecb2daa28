// The installer module's front end: the start dialog's message log and progress bar, the
// prompts of the extraction, the message pump and the fatal exit's last act.
#pragma once

namespace zem {

struct ModuleContext;

// Makes the module's front end the current one; its dialogs work with context, which the
// main routine keeps until the process ends.
void InstallModuleFrontEnd(ModuleContext& context);

}  // namespace zem
