// The password switches of `zem a` and `zem sfx`: -p (asked on the terminal, twice, without
// echo), --password-file FILE (its first line), --password=VALUE (visible to other users,
// so it is warned about) and --encrypt-headers. The password is a secret: every copy made
// here is wiped once the writer has what it needs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host_system.h"

namespace zem::cli {

class TerminalFrontEnd;

struct PasswordSwitches {
    bool ask = false;  // -p
    std::filesystem::path file;
    std::string value;  // --password=VALUE
    bool hasValue = false;
    bool encryptHeaders = false;
    ~PasswordSwitches();
    bool Given() const { return ask || !file.empty() || hasValue; }
};

// Takes arguments[*i] (and the file name after --password-file) when it is one of the
// switches; false when it is none of them.
[[nodiscard]] bool TakePasswordSwitch(std::vector<Argument>& arguments, size_t* i,
                                      PasswordSwitches* switches);

// The password the switches ask for, in the ANSI code page (which the key derivation turns
// into UTF-16). Empty without switches. False (with a message on stderr) when it cannot be
// had: no terminal, an unreadable file, an empty password, more than one source, a
// character the code page has no place for, or --encrypt-headers without any.
[[nodiscard]] bool ObtainPassword(PasswordSwitches& switches, TerminalFrontEnd& frontEnd,
                                  std::string* password);

// Why AnsiPassword refused a password.
constexpr char kPasswordDoesNotFit[] =
    "the password is longer than 127 bytes, or has characters this system's code page "
    "cannot hold (the installer reads it in that code page too)";

// A password given as UTF-8 (typed or on the command line) in the ANSI code page that the
// key derivation reads: zem on every system and the installer then derive the same key
// from the same characters. False (out emptied) when a character has no place there or
// the result does not fit in capacity bytes.
[[nodiscard]] bool AnsiPassword(const std::string& utf8, char* out, size_t capacity);

// The first line of a file (without its line end), read without a buffer that would keep a
// copy; false when the file cannot be read.
[[nodiscard]] bool ReadFirstLine(const std::filesystem::path& path, std::string* line);

// Overwrites the bytes of text.
void WipeString(std::string& text);

// Where the secret starts in a command-line argument that carries a password ("-pSECRET",
// "--password=SECRET"); 0 when it carries none.
[[nodiscard]] size_t PasswordValueOffset(const char* argument);

// Overwrites both copies an Argument holds (UTF-8 and the path's own string).
void WipeArgument(Argument& argument);

}  // namespace zem::cli
