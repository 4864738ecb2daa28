// The installer module's front end: the start dialog's message log and progress bar, the
// prompts of the extraction, the message pump and the fatal exit's last act.
#pragma once

namespace zem {

// Makes the module's front end the current one.
void InstallModuleFrontEnd();

}  // namespace zem
