// Parser of the module's command-line switches. Tokens follow the usual Windows quoting
// only in part: a double quote toggles the quoted state anywhere in a token and is dropped,
// and there is no backslash escaping.
#include "config/switches.h"

#include "crypt/secure_wipe.h"
#include "platform/text.h"

namespace zem {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The switch letters are all ASCII, and upper-casing a byte outside ASCII never yields one
// of them in an ANSI code page, so an ASCII upper-casing decides exactly as the system's.
char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Collects the token that starts at p (not blank, not the terminator) into token
// (kTokenCapacity bytes, always terminated) and returns the position after it. Bytes past
// the capacity are consumed but dropped, so the next token starts after the whole one.
const char* CollectToken(const char* p, char* token) {
    bool quoted = false;
    size_t length = 0;
    for (; *p != 0 && (quoted || !IsBlank(*p)); ++p) {
        if (*p == '"') {
            quoted = !quoted;
            continue;
        }
        if (length + 1 < kTokenCapacity) token[length++] = *p;
    }
    token[length] = 0;
    return p;
}

bool IsPipeId(const char* text) {
    size_t length = 0;
    for (; text[length] != 0; ++length) {
        char c = UpperAscii(text[length]);
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return length == kRelaunchPipeDigits;
}

void SetSilent(RunOptions& options, int32_t mode) {
    options.silentMode = mode;
    options.silentSwitch = true;
}

// token[0] is '-' or '/'; the letters follow.
void ApplySwitch(const char* token, RunOptions& options) {
    const char* rest = token + 2;
    switch (UpperAscii(token[1])) {
        case 'D':
            CopyBounded(options.destinationSwitch, rest, sizeof(options.destinationSwitch));
            break;
        case 'E':
            if (UpperAscii(rest[0]) == 'L' && rest[1] == 0) options.elevatedSwitch = true;
            if (UpperAscii(rest[0]) == 'P' && IsPipeId(rest + 1))
                CopyBounded(options.relaunchPipe, rest + 1, sizeof(options.relaunchPipe));
            break;
        case 'U':
            if (rest[0] == 0) options.unattended = true;
            break;
        case 'L':
            // Three letters like -SP's two: -LOG"C:\My logs\setup.log", the value glued on.
            if (UpperAscii(rest[0]) == 'O' && UpperAscii(rest[1]) == 'G')
                CopyBounded(options.logFileSwitch, rest + 2, sizeof(options.logFileSwitch));
            break;
        case 'P':
            // Longer passwords are cut to the field; nothing past it is ever written.
            CopyBounded(options.passwordSwitch, rest, sizeof(options.passwordSwitch));
            break;
        case 'S':
            if (rest[0] == 0 || rest[0] == '1') {
                SetSilent(options, 1);
            } else if (rest[0] == '2') {
                SetSilent(options, 2);
            } else if (UpperAscii(rest[0]) == 'P') {
                CopyBounded(options.setupParamsSwitch, rest + 1, sizeof(options.setupParamsSwitch));
            }
            break;
        default:
            break;
    }
}

}  // namespace

void ParseSwitches(const char* commandLine, RunOptions& options) {
    char token[kTokenCapacity];
    bool first = true;
    const char* p = commandLine;
    for (;;) {
        while (IsBlank(*p)) ++p;
        if (*p == 0) break;
        p = CollectToken(p, token);
        if (first) {
            first = false;  // the program path, never a switch
            continue;
        }
        if (token[0] == '-' || token[0] == '/') ApplySwitch(token, options);
    }
    // What is left of the tokens may hold the -P password.
    SecureWipe(token, sizeof token);
    // Nobody is there to press Install: an unattended run without -S runs hidden.
    if (options.unattended && !options.silentSwitch) SetSilent(options, 1);
}

}  // namespace zem
