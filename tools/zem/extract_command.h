// `zem x` (extract with folder paths) and `zem t` (decode and check every entry without
// writing anything): their command lines and the extraction run behind them.
#pragma once

#include <vector>

#include "host_system.h"
#include "terminal_front_end.h"

namespace zem::cli {

// True when the command word of the arguments (the first operand) is "x" or "t".
[[nodiscard]] bool IsExtractCommand(const std::vector<Argument>& arguments);

// Runs the command; the exit code of the core's error handler, or FatalError (2) for a
// command line it cannot use.
[[nodiscard]] int RunExtractCommand(std::vector<Argument>& arguments, TerminalFrontEnd& terminal);

}  // namespace zem::cli
