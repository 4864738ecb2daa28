// Signing an installer through osslsigncode. The signing time follows SOURCE_DATE_EPOCH
// when it is set, so a reproducible build stays reproducible once signed.
#include "signing.h"

#include <cstdio>
#include <system_error>

#include "password_options.h"
#include "source_date.h"

namespace zem::cli {
namespace {

// The signer's program name, which is also argv[0] for RunProgram.
constexpr char kSigner[] = "osslsigncode";

// Prints the reason with a "zem: " prefix and yields false, so a caller can end with return
// Refuse(...).
bool Refuse(const std::string& why) {
    std::fprintf(stderr, "zem: %s\n", why.c_str());
    return false;
}

// The key's password: from the password file, else asked on a terminal for a PKCS#12
// file (which always has one, if only an empty one); given is false when there is none.
bool SigningPassword(const SigningSwitches& switches, std::string* password, bool* given) {
    *given = false;
    // A password file is used before any terminal prompt; on success given is true even if the
    // line read is empty.
    if (!switches.passwordFile.empty()) {
        if (!ReadFirstLine(switches.passwordFile, password))
            return Refuse("cannot read the signing password file");
        *given = true;
        return true;
    }
    // With no PKCS#12 file, or no terminal on stdin, this succeeds with given false, so no
    // -readpass is passed and nothing is fed to the signer.
    if (switches.pkcs12.empty() || !IsTerminal(StdStream::kInput)) return true;
    std::fputs("Password of the signing key: ", stderr);
    std::fflush(stderr);
    if (!ReadTerminalLine(password, false)) return Refuse("no signing password");
    *given = true;
    return true;
}

}  // namespace

// A certificate pair together with a PKCS#12 file contradicts itself; so does a password file or
// time stamp URL with no key; every other mix passes.
bool SigningSwitches::Consistent() const {
    if (!certificate.empty() && !pkcs12.empty()) return false;
    if (!Given()) return passwordFile.empty() && timestampUrl.empty();
    return true;
}

bool TakeSigningSwitch(const std::vector<Argument>& arguments, size_t* i, SigningSwitches* switches,
                       bool* bad) {
    const std::string& a = arguments[*i].utf8;
    // Example: with 5 arguments and *i at 3, left is 1; "--sign" wants 2, so *bad is set and *i is
    // moved past the end.
    size_t left = arguments.size() - *i - 1;
    size_t wanted = a == "--sign" ? 2
                    : (a == "--sign-pkcs12" || a == "--sign-password-file" || a == "--timestamp")
                        ? 1
                        : 0;
    if (wanted == 0) return false;
    if (left < wanted) {
        *bad = true;
        *i = arguments.size();
        return true;
    }
    if (a == "--sign") {
        switches->certificate = arguments[*i + 1].path;
        switches->key = arguments[*i + 2].path;
    } else if (a == "--sign-pkcs12") {
        switches->pkcs12 = arguments[*i + 1].path;
    } else if (a == "--sign-password-file") {
        switches->passwordFile = arguments[*i + 1].path;
    } else {
        switches->timestampUrl = arguments[*i + 1].utf8;
    }
    *i += wanted;
    // *i is left on the last value taken, not past it.
    return true;
}

bool SignInstaller(const SigningSwitches& switches, const std::filesystem::path& unsignedFile,
                   const std::filesystem::path& signedFile) {
    std::string password;
    bool hasPassword = false;
    if (!SigningPassword(switches, &password, &hasPassword)) {
        WipeString(password);
        return false;
    }
    // Arguments go in order: the digest, the key source, then the optional -readpass, -ts and
    // -time, and last -in and -out.
    std::vector<std::string> argv = {kSigner, "sign", "-h", "sha256"};
    if (!switches.pkcs12.empty()) {
        argv.insert(argv.end(), {"-pkcs12", switches.pkcs12.string()});
    } else {
        argv.insert(argv.end(),
                    {"-certs", switches.certificate.string(), "-key", switches.key.string()});
    }
    if (hasPassword) argv.insert(argv.end(), {"-readpass", "-"});
    if (!switches.timestampUrl.empty()) argv.insert(argv.end(), {"-ts", switches.timestampUrl});
    std::string epoch = SourceDateEpochText();
    if (!epoch.empty()) argv.insert(argv.end(), {"-time", epoch});
    argv.insert(argv.end(), {"-in", unsignedFile.string(), "-out", signedFile.string()});
    std::error_code ec;
    std::filesystem::remove(signedFile, ec);  // the signer will not write over a file
    std::string input;
    if (hasPassword) {
        // Reserving the full size first keeps append from reallocating, which would leave an
        // unwiped copy of the password in freed memory.
        input.reserve(password.size() + 1);
        input.append(password).push_back('\n');
    }
    // The password is wiped before the signer starts; during the run only input holds it, and it
    // is wiped as soon as RunProgram returns.
    WipeString(password);
    int code = RunProgram(argv, input);
    WipeString(input);
    // Success needs both exit code 0 and a regular file at signedFile; otherwise whatever the
    // signer left there is removed.
    if (code == 0 && std::filesystem::is_regular_file(signedFile, ec)) return true;
    std::filesystem::remove(signedFile, ec);
    // A negative code means the program never ran; a positive one is the signer's own failure.
    if (code < 0) return Refuse("cannot start osslsigncode (install it: scripts/bootstrap)");
    return Refuse("osslsigncode could not sign the installer (exit code " + std::to_string(code) +
                  ")");
}

}  // namespace zem::cli
