// The split of a Setup or Presetup command line. The scan walks whole characters of the
// ANSI code page, so a double-byte name never ends inside a character.
#include "config/program_command.h"

#include <cstring>

#include "platform/path_names.h"
#include "platform/text.h"

namespace zem {

namespace {

void CopySpan(char* output, const char* begin, const char* end) {
    size_t length = static_cast<size_t>(end - begin);
    if (length >= kScriptLineCapacity) length = kScriptLineCapacity - 1;
    std::memcpy(output, begin, length);
    output[length] = 0;
}

}  // namespace

bool SplitProgramCommand(const char* command, const char* setupParams, ProgramCommand* out) {
    out->program[0] = 0;
    out->parameters[0] = 0;
    out->install = out->executable = false;
    size_t length = std::strlen(command);
    if (length >= kProgramCommandLimit) return false;

    const char* name = command[0] == '"' ? command + 1 : command;
    const char* nameEnd = command + length;
    const char* parameters = nameEnd;
    for (const char* p = command; *p != 0; p = NextChar(p)) {
        if (*p == '"') {
            const char* closing = FindChar(p + 1, '"');
            if (closing == nullptr) break;  // the whole rest is the program
            // The closing quote counts as the blank that ends the name.
            nameEnd = closing;
            parameters = closing + 1;
            break;
        }
        if (*p == ' ') {
            nameEnd = p;
            parameters = p + 1;
            break;
        }
        const char* next = NextChar(p);
        if (*next == '/') {
            nameEnd = next;
            parameters = next;
            break;
        }
    }
    if (nameEnd < name) nameEnd = name;
    CopySpan(out->program, name, nameEnd);
    CopyBounded(out->parameters, parameters, sizeof out->parameters);
    if (setupParams != nullptr && setupParams[0] != 0)
        CopyBounded(out->parameters, setupParams, sizeof out->parameters);
    out->install = HasExtension(out->program, "inf");
    out->executable = HasExtension(out->program, "exe");
    return true;
}

}  // namespace zem
