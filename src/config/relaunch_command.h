// The command line of the elevated relaunch: what the first instance hands its elevated copy
// (-EL, its hidden or automatic mode, the unattended switch, the destination, the setup
// parameters, the log file and, instead of the password, the id of the pipe that carries it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/switches.h"

namespace zem {

constexpr char kRelaunchPipePrefix[] = "\\\\.\\pipe\\zemsfx-relaunch-";

// The parameters for the relaunch into output (capacity bytes): "-el", then "-s" when the
// first instance runs hidden (silentMode 1) or else "-s2", "-u" when it runs unattended,
// "-d<destination>" and "-sp<setup parameters>" each in double quotes, "-log<file>" in double
// quotes when the first instance writes a log (the copy appends to it), and "-ep<pipeId>"
// when pipeId is not empty. False when it does not fit, or when the destination, the setup
// parameters or the log file hold a double quote, which the switch parser could not carry.
bool BuildRelaunchParameters(const RunOptions& options, const char* destination, const char* pipeId,
                             char* output, size_t capacity);

// The 32 hexadecimal digits of 16 bytes (pipeId holds kRelaunchPipeDigits + 1 bytes).
void FormatPipeId(const uint8_t bytes[16], char* pipeId);

}  // namespace zem
