// `zem sfx`: an installer made of the installer module, an optional override block of
// messages and an archive whose comment is the installer script.
#pragma once

#include <vector>

#include "host_system.h"

namespace zem::cli {

class TerminalFrontEnd;

[[nodiscard]] bool IsSfxCommand(const std::vector<Argument>& arguments);
[[nodiscard]] int RunSfxCommand(std::vector<Argument>& arguments, TerminalFrontEnd& frontEnd);

}  // namespace zem::cli
