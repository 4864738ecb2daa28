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

// The password the switches ask for, as UTF-8 (which the key derivation turns into UTF-16).
// Empty without switches. False (with a message on stderr) when it cannot be had: no
// terminal, an unreadable file, an empty password, more than one source, or
// --encrypt-headers without any.
[[nodiscard]] bool ObtainPassword(PasswordSwitches& switches, TerminalFrontEnd& frontEnd,
                                  std::string* password);

// Overwrites the bytes of text.
void WipeString(std::string& text);

}  // namespace zem::cli
