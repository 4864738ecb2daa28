// Signing an installer with osslsigncode once the archive is in place: the signature covers
// the module and the archive, and its certificate table goes behind them, where the module
// knows to stop reading. The key's password reaches the signer on its standard input only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host_system.h"

namespace zem::cli {

struct SigningSwitches {
    std::filesystem::path certificate;  // --sign CERT KEY
    std::filesystem::path key;
    std::filesystem::path pkcs12;        // --sign-pkcs12 FILE
    std::filesystem::path passwordFile;  // --sign-password-file FILE
    std::string timestampUrl;            // --timestamp URL
    bool Given() const { return !certificate.empty() || !pkcs12.empty(); }
    // False when the switches contradict each other (both ways of giving a key, or a
    // password or time stamp without a key).
    bool Consistent() const;
};

// Takes arguments[*i] and its values when it is a signing switch; false when it is none.
// A signing switch without its values sets *bad.
[[nodiscard]] bool TakeSigningSwitch(const std::vector<Argument>& arguments, size_t* i,
                                     SigningSwitches* switches, bool* bad);

// Signs unsignedFile into signedFile. False, with the reason on stderr and no signedFile
// left behind, when the password cannot be had or the signer fails.
[[nodiscard]] bool SignInstaller(const SigningSwitches& switches,
                                 const std::filesystem::path& unsignedFile,
                                 const std::filesystem::path& signedFile);

}  // namespace zem::cli
