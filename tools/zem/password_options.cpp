// Where the writer's password comes from, and the wiping of every copy of it.
#include "password_options.h"

#include <cstdio>
#include <cstring>

#include "crypt/secure_wipe.h"
#include "pack/entry_name.h"
#include "platform/text.h"
#include "terminal_front_end.h"

namespace zem::cli {
namespace {

// With the terminator this makes the 128-byte buffer in ObtainPassword.
constexpr size_t kLongestPassword = 127;  // bytes kept by the readers' password buffers

bool Refuse(const char* why) {
    std::fprintf(stderr, "zem: %s\n", why);
    return false;
}

}  // namespace

// Appends to *line and does not clear it first; ObtainPassword passes a cleared string. An empty
// or newline-only file still returns true, and the caller then refuses the empty password. A CRLF
// line loses its '\r', so it gives the same password as an LF line.
bool ReadFirstLine(const std::filesystem::path& path, std::string* line) {
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    if (f == nullptr) return false;
    // Unbuffered: a stdio buffer would keep the password after the file is closed.
    std::setvbuf(f, nullptr, _IONBF, 0);
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') line->push_back(char(c));
    std::fclose(f);
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

// On any failure the whole of out is wiped, so no partly converted password stays in the caller's
// buffer. A capacity of zero is refused before anything is converted.
bool AnsiPassword(const std::string& utf8, char* out, size_t capacity) {
    if (capacity == 0) return false;
    std::u16string wide;
    bool ok = pack::WideFromUtf8(utf8.data(), utf8.size(), &wide) &&
              WideToNarrow(wide.c_str(), out, capacity);
    // The conversion puts a stand-in for a character it cannot map: only a password that
    // comes back the same is the one the user means.
    std::vector<char16_t> back(wide.size() + 1);
    // back has one extra unit for the terminator, and the comparison stops there, so a character
    // mapped to something else makes the texts differ.
    ok = ok && NarrowToWide(out, back.data(), back.size()) && wide == back.data();
    if (!wide.empty()) SecureWipe(&wide[0], wide.size() * sizeof wide[0]);
    SecureWipe(back.data(), back.size() * sizeof back[0]);
    if (!ok) SecureWipe(out, capacity);
    return ok;
}

// The bytes are overwritten before clear(), because clear() alone leaves them in the string's
// buffer.
void WipeString(std::string& text) {
    if (!text.empty()) SecureWipe(&text[0], text.size());
    text.clear();
}

// "-pabc" gives 2 and "--password=abc" gives 11. A bare "-p" gives 0, because argument[2] is its
// terminator; 0 means the argument carries no value.
size_t PasswordValueOffset(const char* argument) {
    static const char kValuePrefix[] = "--password=";
    if (argument[0] == '-' && argument[1] == 'p' && argument[2] != 0) return 2;
    if (std::strncmp(argument, kValuePrefix, sizeof kValuePrefix - 1) == 0)
        return sizeof kValuePrefix - 1;
    return 0;
}

// Both copies of the argument are overwritten: the UTF-8 text and the path's native string, each
// by its byte size.
void WipeArgument(Argument& argument) {
    if (!argument.utf8.empty()) SecureWipe(&argument.utf8[0], argument.utf8.size());
    // The path's own string is the object's member, so writing through it is allowed.
    auto& native = const_cast<std::filesystem::path::string_type&>(argument.path.native());
    if (!native.empty())
        SecureWipe(&native[0], native.size() * sizeof(std::filesystem::path::value_type));
}

PasswordSwitches::~PasswordSwitches() {
    WipeString(value);
}

// For --password-file, *i moves on to the file name. A switch this function does not know gives
// false, and so does --password-file given as the last argument.
bool TakePasswordSwitch(std::vector<Argument>& arguments, size_t* i, PasswordSwitches* switches) {
    std::string& a = arguments[*i].utf8;
    static const char kValuePrefix[] = "--password=";
    if (a == "-p") {
        switches->ask = true;
    } else if (a == "--encrypt-headers") {
        switches->encryptHeaders = true;
    } else if (a == "--password-file" && *i + 1 < arguments.size()) {
        switches->file = arguments[++*i].path;
    } else if (a.compare(0, sizeof kValuePrefix - 1, kValuePrefix) == 0) {
        switches->value.assign(a, sizeof kValuePrefix - 1, std::string::npos);
        switches->hasValue = true;
        // The argument's copies go now.
        WipeArgument(arguments[*i]);
        // Only the switch's name remains as the argument's text.
        a.assign("--password=");
    } else {
        return false;
    }
    return true;
}

bool ObtainPassword(PasswordSwitches& switches, TerminalFrontEnd& frontEnd, std::string* password) {
    password->clear();
    // Exactly one source is allowed: "-p --password=x" counts 2 and is refused. With none, the
    // result is true unless headers are to be encrypted; Refuse always returns false.
    int sources = int(switches.ask) + int(!switches.file.empty()) + int(switches.hasValue);
    if (sources == 0) {
        return !switches.encryptHeaders || Refuse("--encrypt-headers needs a password");
    }
    if (sources > 1) return Refuse("give the password one way only");
    if (switches.hasValue) {
        std::fputs("zem: warning: a password on the command line can be seen by other users\n",
                   stderr);
        password->swap(switches.value);
        WipeString(switches.value);
    } else if (!switches.file.empty()) {
        if (!ReadFirstLine(switches.file, password)) {
            WipeString(*password);
            return Refuse("cannot read the password file");
        }
    } else if (!frontEnd.AskNewPassword(password)) {
        WipeString(*password);
        return Refuse("no password (it is asked on a terminal)");
    }
    // An empty password is refused whatever its source, for example a file whose first line is
    // empty.
    if (password->empty()) return Refuse("the password is empty");
    // The ANSI form is built in a stack buffer and the UTF-8 form is wiped. On success *password
    // holds the ANSI code-page bytes, and the buffer is wiped too.
    char ansi[kLongestPassword + 1];
    bool fits = AnsiPassword(*password, ansi, sizeof ansi);
    WipeString(*password);
    if (!fits) {
        return Refuse(kPasswordDoesNotFit);
    }
    password->assign(ansi);
    SecureWipe(ansi, sizeof ansi);
    return true;
}

}  // namespace zem::cli
