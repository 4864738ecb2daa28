// The relaunch's parameters. The password never goes on this line: other processes can read
// a command line, and the relaunched copy receives the password through its pipe instead.
#include "config/relaunch_command.h"

#include <cstring>

#include "platform/text.h"

namespace zem {

// Writes output in three steps, the fixed switches, then the log switch, then the pipe switch,
// each appended at the current end of the string.
bool BuildRelaunchParameters(const RunOptions& options, const char* destination, const char* pipeId,
                             char* output, size_t capacity) {
    if (capacity == 0) return false;
    // Each later false return leaves output as this empty string, because all of them come before
    // any formatting.
    output[0] = 0;
    const char* log = options.logFileSwitch;
    if (FindChar(destination, '"') != nullptr ||
        FindChar(options.setupParamsSwitch, '"') != nullptr || FindChar(log, '"') != nullptr)
        return false;
    const char* mode = options.silentMode == 1 ? "-s" : "-s2";
    const char* unattended = options.unattended ? " -u" : "";
    // The 40 covers the fixed text at its longest: -s2 and -u make the first format 21 characters,
    // the log switch adds 7 and the pipe switch 4, so 32 and a terminator. A length below capacity
    // therefore leaves room for everything.
    size_t length = std::strlen(destination) + std::strlen(options.setupParamsSwitch) +
                    std::strlen(log) + std::strlen(pipeId) + 40;
    if (length >= capacity) return false;
    FormatText(output, capacity, "-el %s%s \"-d%s\" \"-sp%s\"", mode, unattended, destination,
               options.setupParamsSwitch);
    size_t used = std::strlen(output);
    if (log[0] != 0) FormatText(output + used, capacity - used, " \"-log%s\"", log);
    used = std::strlen(output);
    if (pipeId[0] != 0) FormatText(output + used, capacity - used, " -ep%s", pipeId);
    return true;
}

void FormatPipeId(const uint8_t bytes[16], char* pipeId) {
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < 16; ++i) {
        // Writes the high nibble first, so a byte 0xA5 becomes "a5".
        pipeId[2 * i] = kDigits[bytes[i] >> 4];
        pipeId[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    pipeId[32] = 0;
}

}  // namespace zem
