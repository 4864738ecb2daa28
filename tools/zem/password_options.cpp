// Where the writer's password comes from, and the wiping of every copy of it.
#include "password_options.h"

#include <cstdio>

#include "crypt/secure_wipe.h"
#include "terminal_front_end.h"

namespace zem::cli {
namespace {

constexpr size_t kLongestPassword = 127;  // bytes kept by the readers' password buffers

bool Refuse(const char* why) {
    std::fprintf(stderr, "zem: %s\n", why);
    return false;
}

bool ReadFirstLine(const std::filesystem::path& path, std::string* line) {
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    if (f == nullptr) return false;
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') line->push_back(char(c));
    std::fclose(f);
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

}  // namespace

void WipeString(std::string& text) {
    if (!text.empty()) SecureWipe(&text[0], text.size());
    text.clear();
}

PasswordSwitches::~PasswordSwitches() {
    WipeString(value);
}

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
        // The argument's copy goes now; the process's own command line is out of reach.
        SecureWipe(&a[0], a.size());
        a.assign("--password=");
    } else {
        return false;
    }
    return true;
}

bool ObtainPassword(PasswordSwitches& switches, TerminalFrontEnd& frontEnd, std::string* password) {
    password->clear();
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
    if (password->empty()) return Refuse("the password is empty");
    if (password->size() > kLongestPassword) {
        WipeString(*password);
        return Refuse("the password is longer than 127 bytes");
    }
    return true;
}

}  // namespace zem::cli
