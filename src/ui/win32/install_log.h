// The log file of -LOG<file>: every line of the message log with its message number, in
// UTF-8, so that an administrator can read afterwards what a silent run did. An elevated
// copy appends to the file its first instance began.
#pragma once

#include <cstdint>

#include "config/switches.h"

namespace zem {

// Makes options.logFileSwitch a full path (the elevated copy gets it so) and opens the file:
// emptied by a first instance, appended to by an elevated copy. No switch, nothing to do.
void OpenInstallLog(RunOptions& options);

// One line: "I" for a message or "E" for an error, the message number, the text, CR LF. The
// first line after a failed open reports the failure in the message log instead.
void WriteInstallLog(uint32_t messageId, const char* text, bool isError);

void CloseInstallLog();

}  // namespace zem
