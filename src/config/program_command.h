// How Setup and Presetup read their command line: the program and its parameters, the
// setup parameters of -SP in their place, and what kind of file the program is.
#pragma once

#include <cstddef>

#include "config/install_script.h"

namespace zem {

constexpr size_t kProgramCommandLimit = 1014;  // longer command lines run nothing

struct ProgramCommand {
    char program[kScriptLineCapacity];
    char parameters[kScriptLineCapacity];
    bool install = false;     // an ".inf" file: started with the verb "Install"
    bool executable = false;  // an ".exe" file: no pause after it is started
};

// Splits command: a program name in double quotes may hold blanks; otherwise the name
// ends at the first blank (the parameters follow it) or before a '/' (the parameters
// start with it), so "setup.exe/s" runs setup.exe with /s. An unclosed quote makes the
// whole rest the program. setupParams, when not empty, replaces the parameters. False,
// and nothing split, when command has kProgramCommandLimit characters or more.
bool SplitProgramCommand(const char* command, const char* setupParams, ProgramCommand* out);

}  // namespace zem
