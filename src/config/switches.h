// The command-line switches of the installer module (-D, -EL, -EP, -LOG, -P, -S, -S1, -S2, -SP, -U)
// and
// the record they fill, which the module's entry keeps in its context. Portable: the module hands
// in the system's command line, the tests hand in their own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem {

constexpr size_t kSwitchValueCapacity = 1024;  // destination and setup parameters
constexpr size_t kPasswordSwitchCapacity = 128;
constexpr size_t kRelaunchPipeDigits = 32;  // hexadecimal digits of a relaunch pipe's id
constexpr size_t kTokenCapacity = 1024;     // longer tokens keep their first 1023 bytes

// Switch values. A string counts as present when its first byte is not zero, so a switch
// given with an empty value leaves its field absent.
struct RunOptions {
    int32_t silentMode = 0;  // 1 hidden, 2 automatic start; the script may change it later
    bool silentSwitch = false;
    bool elevatedSwitch = false;
    // -U (or the script's Unattended): nothing ever waits for a person. Message boxes take
    // their default answer unseen, prompts their default or Cancel, and the dialog left
    // open after errors closes itself; the exit code tells what happened.
    bool unattended = false;
    char destinationSwitch[kSwitchValueCapacity] = {};
    char setupParamsSwitch[kSwitchValueCapacity] = {};
    // -LOG<file>: the message log also goes to this file, one line per message with its
    // number, in UTF-8. The module makes it a full path before anything is logged.
    char logFileSwitch[kSwitchValueCapacity] = {};
    // Also filled by the password prompt so that a typed password is not asked again.
    char passwordSwitch[kPasswordSwitchCapacity] = {};
    // -EP<id>, given only to an elevated relaunch: the id of the pipe on which the first
    // instance hands over the password (exactly kRelaunchPipeDigits hexadecimal digits;
    // any other value is ignored, so the id can never name another pipe).
    char relaunchPipe[kRelaunchPipeDigits + 1] = {};
};

// Cuts commandLine (narrow, ANSI code page) into tokens and applies every switch after the
// first token (the program path) to options. Unknown switches and plain words are ignored;
// a later switch replaces the value of an earlier one of the same kind. -U without any -S
// switch also hides the dialog, as -S does.
void ParseSwitches(const char* commandLine, RunOptions& options);

}  // namespace zem
