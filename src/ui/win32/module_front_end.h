// The installer module's front end while it has no dialog of its own: it shows nothing,
// keeps the message queue moving and declines every question.
#pragma once

namespace zem {

// Makes the module's front end the current one.
void InstallModuleFrontEnd();

}  // namespace zem
