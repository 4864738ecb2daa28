// `zem sfx`. The installer is written in one pass: the module's bytes, the override block
// (which the module looks for before its archive), then the archive, written exactly as
// `zem a` writes one, with the script as its comment. A script with text beyond ASCII is
// stored as a UTF-16 comment, which the module reads in the code page it runs under.
#include "sfx_command.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "add_command.h"
#include "disk_file_sink.h"
#include "format/block_format.h"
#include "format/override_block_format.h"
#include "format/pe_certificate.h"
#include "format/splash_format.h"
#include "pack/override_block.h"
#include "pack/splash_module.h"
#include "pack/splash_picture.h"
#include "password_options.h"
#include "platform/disk_file.h"
#include "report/error_handler.h"
#include "signing.h"
#include "terminal_front_end.h"
#include "volume_set.h"

namespace zem::cli {
namespace {

namespace fs = std::filesystem;

// Printed to stdout for -h or --help, and to stderr whenever ParseSfx marks the command line bad.
constexpr char kSfxUsage[] =
    "usage: zem sfx -o INSTALLER [-m0..-m5] [--method=lz|ppm|auto] [-s] [--script FILE]\n"
    "               [--messages FILE] [--codepage N] [--unattended] [--per-user]\n"
    "               [--splash FILE.bmp [--splash-time MS]] [--module FILE | --win64]\n"
    "               [-v SIZE[k|m|g] [--old-numbering]] [--sign CERT KEY | --sign-pkcs12 FILE]\n"
    "               [--sign-password-file FILE] [--timestamp URL] PATH...\n"
    "\n"
    "  Build an installer: the installer module, then the override block of the messages\n"
    "  file (if any), then an archive of PATHs (as zem a) whose comment is the script.\n"
    "  -m0..-m5, -s      compression level and solid archive, as for zem a\n"
    "  --method=M        lz, ppm or auto, as for zem a; the default is lz at every\n"
    "                    level: every installing machine decodes it, LZ fastest\n"
    "  --stream FILE:NAME=SOURCE, --acl FILE=DESCRIPTOR\n"
    "                    a stream or security descriptor of an entry, as for zem a\n"
    "  -p, --password-file FILE, --password=VALUE, --encrypt-headers\n"
    "                    encryption, as for zem a\n"
    "  --script FILE     installer script (UTF-8 or ANSI text)\n"
    "  --messages FILE   replacement texts, dialog scales and mirroring (UTF-8)\n"
    "  --codepage N      code page the installer will run in (default 936)\n"
    "  --unattended      the installer never waits for a person (as if started with -U:\n"
    "                    hidden, boxes and prompts answered by their defaults or Cancel)\n"
    "  --splash FILE     a 24-bit bitmap shown in the middle of the screen before the\n"
    "                    installer starts (never in a hidden run)\n"
    "  --splash-time MS  how long it stays, in milliseconds (default 2500)\n"
    "  --per-user        a module that runs with the rights of whoever starts it (no\n"
    "                    administrator prompt; a folder closed to the user still asks)\n"
    "  --module FILE     the module to use; default: the 32-bit zemsfx.exe next to zem\n"
    "                    or in build/win32/bin (zemsfx-user.exe with --per-user);\n"
    "                    --win64 takes the 64-bit one instead\n"
    "  -v SIZE           a volume set, no file of it (the installer included) larger than\n"
    "                    SIZE bytes (k, m, g: KiB, MiB, GiB): the installer INSTALLER's\n"
    "                    name with .part1 before .exe, then .part2.zem, ... (with\n"
    "                    --old-numbering: INSTALLER, then .z00, .z01, ...). The names are\n"
    "                    printed: ship the set under them, side by side, since the\n"
    "                    installer finds the next volume by its own name\n"
    "  --sign CERT KEY   sign the installer with osslsigncode: certificate and key (PEM\n"
    "                    or DER files)\n"
    "  --sign-pkcs12 FILE  sign with the certificate and key of a PKCS#12 file\n"
    "  --sign-password-file FILE  the key's password (first line); a PKCS#12 password is\n"
    "                    otherwise asked on the terminal. It reaches the signer on its\n"
    "                    input, never on a command line\n"
    "  --timestamp URL   have the signature time-stamped by this RFC 3161 server\n"
    "                    (of a volume set, the first volume is signed; the signature\n"
    "                    adds its bytes to that volume's size)\n";

// Filled by ParseSfx, which records every problem in bad instead of stopping at the first;
// RunSfxCommand uses the rest only after checking help and bad.
struct SfxCommandLine {
    fs::path output;
    fs::path script;
    fs::path messages;
    fs::path module;
    fs::path splash;
    uint32_t splashTime = splash::kDefaultDisplayTime;
    // Lets ParseSfx refuse --splash-time given without --splash.
    bool splashTimeGiven = false;
    uint32_t codePage = pack::kDefaultMessagesCodePage;
    int level = -1;  // -mN; -1: zem a's default
    CompressionMethod method = CompressionMethod::kLz;
    bool solid = false;
    bool win64 = false;
    bool perUser = false;
    PasswordSwitches passwords;
    SigningSwitches signing;
    bool unattended = false;
    std::vector<fs::path> paths;
    std::vector<ServiceItem> serviceItems;  // --stream, --acl as for zem a
    bool help = false;
    bool bad = false;
    uint64_t volumeSize = 0;  // -v SIZE: a volume set
    bool oldNumbering = false;
};

// At most five digits, so the value stays below 100000 and cannot overflow: "65001" gives 65001,
// while "0" and "123456" are refused. The value is stored before the zero test.
bool ParseCodePage(const std::string& text, uint32_t* codePage) {
    if (text.empty() || text.size() > 5) return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    *codePage = value;
    return value != 0;
}

// The same digit rules as ParseCodePage, but 0 is accepted, and a value above
// splash::kMaxDisplayTime is refused after it has been stored.
bool ParseSplashTime(const std::string& text, uint32_t* time) {
    if (text.empty() || text.size() > 5) return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    *time = value;
    return value <= splash::kMaxDisplayTime;
}

void ParseSfx(std::vector<Argument>& arguments, SfxCommandLine& line) {
    // The first argument that is not an option is the command word itself and is skipped; every
    // later one is a path. In "zem -o x.exe sfx a b", -o takes x.exe, sfx is skipped and a and b
    // become paths.
    bool commandSeen = false;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // The password and signing switches are tried before the '-' test because they may take
        // the next argument (a file name) and advance i themselves.
        if (!optionsEnded && TakePasswordSwitch(arguments, &i, &line.passwords)) continue;
        if (!optionsEnded && TakeSigningSwitch(arguments, &i, &line.signing, &line.bad)) continue;
        const std::string& a = arguments[i].utf8;
        // An option that needs a value matches only when another argument follows; without one it
        // falls through to the last branch and marks the line bad.
        bool hasValue = i + 1 < arguments.size();
        // A lone "-" is shorter than two bytes and so counts as a path, as does every argument
        // after "--".
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            if (commandSeen)
                line.paths.push_back(arguments[i].path);
            else
                commandSeen = true;
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "-h" || a == "--help") {
            line.help = true;
        } else if (a == "--win64") {
            line.win64 = true;
        } else if (a == "--unattended") {
            line.unattended = true;
        } else if (a == "--per-user") {
            line.perUser = true;
        } else if (a.size() == 3 && a[1] == 'm' && a[2] >= '0' && a[2] <= '5') {
            line.level = a[2] - '0';
        } else if (ParseMethodOption(a, &line.method)) {
            // ParseMethodOption has already set method when it recognises the argument.
            continue;
        } else if (a == "-s") {
            line.solid = true;
        } else if ((a == "-o" || a == "--output") && hasValue) {
            line.output = arguments[++i].path;
        } else if (a == "--script" && hasValue) {
            line.script = arguments[++i].path;
        } else if (a == "--messages" && hasValue) {
            line.messages = arguments[++i].path;
        } else if (a == "--module" && hasValue) {
            line.module = arguments[++i].path;
        } else if (a == "--splash" && hasValue) {
            line.splash = arguments[++i].path;
        } else if (a == "--splash-time" && hasValue) {
            line.splashTimeGiven = true;
            line.bad |= !ParseSplashTime(arguments[++i].utf8, &line.splashTime);
        } else if ((a == "--stream" || a == "--acl") && hasValue) {
            ServiceItem item;
            std::string why;
            const std::string& value = arguments[++i].utf8;
            if (!(a == "--stream" ? ParseStreamOption(value, &item, &why)
                                  : ParseAclOption(value, &item, &why))) {
                std::fprintf(stderr, "zem: %s %s: %s\n", a.c_str(), value.c_str(), why.c_str());
                line.bad = true;
            }
            // The item is kept even when its parsing failed; line.bad is set then, so nothing is
            // written from it.
            line.serviceItems.push_back(std::move(item));
        } else if (a == "-v" && hasValue) {
            line.bad |= !ParseVolumeSize(arguments[++i].utf8, &line.volumeSize);
        } else if (a == "--old-numbering") {
            line.oldNumbering = true;
        } else if (a == "--codepage" && hasValue) {
            line.bad |= !ParseCodePage(arguments[++i].utf8, &line.codePage);
        } else if (a != "--message-ids") {
            // --message-ids is accepted and ignored; any other unrecognised option, or one missing
            // its value, makes the command line bad.
            line.bad = true;
        }
    }
    // Options that only modify another one (--splash-time, --old-numbering) are refused when that
    // other one is absent.
    if (line.splashTimeGiven && line.splash.empty()) line.bad = true;
    if (line.oldNumbering && line.volumeSize == 0) line.bad = true;
    // --win64 and --per-user only choose the default module, so they cannot be combined with
    // --module; an output and at least one path are required.
    if (line.output.empty() || line.paths.empty() ||
        ((line.win64 || line.perUser) && !line.module.empty()) || !line.signing.Consistent())
        line.bad = true;
}

// Returns kFatalError so callers can end with return Fail(...).
int Fail(const std::string& what) {
    std::fprintf(stderr, "zem: %s\n", what.c_str());
    return kFatalError;
}

// The module zem was built with: next to zem itself (an installed layout), or in the build
// tree next to zem's own build folder, or below the current folder (the source tree).
fs::path FindModule(bool win64, bool perUser) {
    // Installed copies are told apart by the 64 in their names; in the build tree the win32 or
    // win64 folder does that, so only the per-user suffix changes the built name.
    const char* installed = win64 ? (perUser ? "zemsfx64-user.exe" : "zemsfx64.exe")
                                  : (perUser ? "zemsfx-user.exe" : "zemsfx.exe");
    const char* built = perUser ? "zemsfx-user.exe" : "zemsfx.exe";
    const char* preset = win64 ? "win64" : "win32";
    std::vector<fs::path> candidates;
    std::error_code ec;
    // The link to the running executable under /proc; when it cannot be read, only the relative
    // build path below is tried.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && self.has_parent_path()) {
        fs::path bin = self.parent_path();
        candidates.push_back(bin / installed);
        // For zem at /x/build/linux/bin/zem this gives /x/build/win32/bin/zemsfx.exe (win64 with
        // --win64).
        candidates.push_back(bin.parent_path().parent_path() / preset / "bin" / built);
    }
    candidates.push_back(fs::path("build") / preset / "bin" / built);
    for (const fs::path& candidate : candidates) {
        // The first candidate that is a regular file wins; an error while checking counts as not
        // found.
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return {};
}

// A bare module: a Windows executable that carries no archive marker of its own (an
// installer given as module would hide the new archive behind its old one).
bool IsBareModule(const std::vector<uint8_t>& bytes) {
    // Needs at least 64 bytes starting with "MZ", then tests every offset for a marker head, so a
    // marker anywhere in the module refuses it.
    if (bytes.size() < 64 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
    for (size_t i = 0; i + format::kMarkHeadSize <= bytes.size(); ++i) {
        if (format::IsMarkerHead(&bytes[i])) return false;
    }
    return true;
}

// The script's first line (after a UTF-8 byte order mark) becomes "Unattended", which the
// module reads before anything could wait.
void MakeUnattended(std::vector<uint8_t>* script) {
    static const uint8_t kBom[] = {0xEF, 0xBB, 0xBF};
    static const char kLine[] = "Unattended\r\n";
    // The line goes after a three-byte BOM when there is one, else at offset 0; without --script
    // the script becomes only this line.
    size_t at = script->size() >= 3 && std::memcmp(script->data(), kBom, 3) == 0 ? 3 : 0;
    // sizeof kLine - 1 leaves out the terminating zero, so 12 bytes are inserted.
    script->insert(script->begin() + static_cast<std::ptrdiff_t>(at), kLine,
                   kLine + sizeof kLine - 1);
}

// The archive behind the module is searched for in its first 512 KiB.
constexpr size_t kMaxModuleSize = 400 * 1024;

bool HasOverrideStart(const std::vector<uint8_t>& bytes) {
    // "**" followed by the tag's tail is what this test treats as the start of an override block,
    // found at any offset.
    std::string tag = "**" + std::string(overrides::kTagTail, overrides::kTagTailSize);
    return std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end()) != bytes.end();
}

// A script line "Silent=1" or "Unattended" hides the installer; the stub only sees the
// command line, so such an installer gets no picture at all.
bool ScriptRunsHidden(const std::vector<uint8_t>& script) {
    // Each line is compared with spaces, tabs and CRs removed and letters lowered, so " Silent =
    // 1" becomes "silent=1"; the prefix test also takes "silent=10", while "unattended" must be
    // the whole line.
    std::string text(script.begin(), script.end());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string word;
        for (size_t i = start; i < end; ++i) {
            char c = text[i];
            if (c == ' ' || c == '\t' || c == '\r') continue;
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (word == "unattended" || word.rfind("silent=1", 0) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The picture goes into the module's own bytes; it must not make the module look like it
// carried an archive or an override block, nor push the archive out of the searched range.
// Returns the exit code: kSuccess when the picture is in.
int AddSplash(const fs::path& file, uint32_t displayTime, std::vector<uint8_t>* module) {
    // The picture is normalised, packed and inserted first; only the finished module is then
    // measured and searched for markers, since the insertion itself changes the module's bytes.
    std::vector<uint8_t> bytes, bitmap;
    if (!ReadCommentFile(file, &bytes)) return kOpenError;
    std::string error;
    if (!pack::NormaliseSplashBitmap(bytes, &bitmap, &error))
        return Fail(file.string() + ": " + error);
    std::vector<uint8_t> picture = pack::EncodeSplashPicture(bitmap);
    if (!pack::AddSplashPicture(module, picture, displayTime, &error)) return Fail(error);
    // The limit is 400 * 1024 = 409600 bytes for the module together with its picture.
    if (module->size() >= kMaxModuleSize) {
        return Fail(file.string() + ": the picture takes " + std::to_string(picture.size()) +
                    " bytes packed; the module must stay below " +
                    std::to_string(kMaxModuleSize / 1024) + " KiB");
    }
    // Packed picture bytes can happen to form a marker head or an override tag, and either would
    // be found in the module's own bytes by the same searches RunSfxCommand applies to a module.
    if (!IsBareModule(*module) || HasOverrideStart(*module))
        return Fail(file.string() + ": the packed picture holds a marker; change a pixel");
    return kSuccess;
}

void MakeExecutable(const fs::path& path) {
    // Permission errors land in ec and are ignored.
    std::error_code ec;
    // Executable where the host knows the permission (a no-op elsewhere).
    fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
}

// What zem sfx packs, as zem a would; the password stays owned by the caller.
AddOptions ArchiveOptions(SfxCommandLine& line, const std::string& password) {
    // Moves serviceItems out of line, so it is meant to be called once per command line.
    // options.password points into the caller's string, which must stay unchanged until the
    // archive is written.
    AddOptions options;
    options.archive = line.output;
    options.paths = line.paths;
    // -1 (no -mN given) leaves the level AddOptions starts with.
    if (line.level >= 0) options.level = line.level;
    options.solid = line.solid;
    options.password = password.c_str();
    options.encryptHeaders = line.passwords.encryptHeaders;
    options.method = line.method;
    options.serviceItems = std::move(line.serviceItems);
    options.volumeSize = line.volumeSize;
    options.oldNumbering = line.oldNumbering;
    return options;
}

// The installer as the first volume of a set: the module and the override block count in
// the first volume's size. *installer becomes the first volume's name.
int WriteInstallerSet(SfxCommandLine& line, const std::vector<uint8_t>& moduleBytes,
                      const std::string& block, const std::vector<uint8_t>& script,
                      std::string& password, TerminalFrontEnd& frontEnd, fs::path* installer) {
    // The module and override block form the prefix of the first volume, so their bytes count
    // against SIZE like the archive's own.
    std::vector<uint8_t> prefix(moduleBytes);
    prefix.insert(prefix.end(), block.begin(), block.end());
    AddOptions options = ArchiveOptions(line, password);
    // Filled with the names of the volumes written; the first is the installer.
    std::vector<fs::path> written;
    (void)WriteVolumeSet(options, script, prefix, line.output, frontEnd, &written);
    // The password is wiped as soon as writing ends, before any signing.
    WipeString(password);
    // Only the first volume is made executable and returned as the file to sign; later volumes
    // stay plain data.
    if (!written.empty()) {
        MakeExecutable(written[0]);
        *installer = written[0];
    }
    // Failures of writing are collected by Errors(), so its exit code is the result rather than
    // WriteVolumeSet's return value.
    return Errors().GetExitCode();
}

// The installer in one file: the module, the override block, the archive.
int WriteInstaller(SfxCommandLine& line, const std::vector<uint8_t>& moduleBytes,
                   const std::string& block, const std::vector<uint8_t>& script,
                   std::string& password, TerminalFrontEnd& frontEnd) {
    // The order of writes is the installer's layout: module, then override block (empty without
    // --messages), then the archive.
    NamePair names = NamePairOf(line.output);
    DiskFile out;
    // CreateOrReport reports its own failure, so only the collected exit code remains to return.
    if (!out.CreateOrReport(names.narrow.c_str(), names.Wide())) return Errors().GetExitCode();
    WriteWhole(out, moduleBytes.data(), moduleBytes.size());
    WriteWhole(out, block.data(), block.size());
    AddOptions options = ArchiveOptions(line, password);
    (void)WriteArchive(options, script, out, frontEnd);
    // Wiped right after the archive is written, while options.password still points into it.
    WipeString(password);
    out.Close();  // a failure to close is reported and ends the process
    MakeExecutable(line.output);
    return Errors().GetExitCode();
}

// The signer writes the signed installer from the unsigned one, which is then removed; a
// failed signing leaves neither.
bool SignInPlace(const SigningSwitches& signing, const fs::path& installer) {
    // installer.exe is renamed to installer.exe.unsigned, and the signer writes installer.exe from
    // that copy.
    fs::path unsignedFile = installer;
    unsignedFile += ".unsigned";
    std::error_code ec;
    fs::rename(installer, unsignedFile, ec);
    // If the rename fails, the unsigned installer keeps its name and the command ends with
    // kFatalError.
    if (ec) {
        (void)Fail("cannot rename " + installer.string() + " to sign it");
        return false;
    }
    bool signedOk = SignInstaller(signing, unsignedFile, installer);
    // The unsigned copy is removed whether signing worked or not.
    fs::remove(unsignedFile, ec);
    if (signedOk) MakeExecutable(installer);
    return signedOk;
}

}  // namespace

// Looks for the first argument that is not an option, skipping the values of options that take one
// (two for --sign): "zem -o sfx sfx x" is an sfx command, "zem -o sfx a" is not. The scan stops at
// "--".
bool IsSfxCommand(const std::vector<Argument>& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i].utf8;
        if (a.size() >= 2 && a[0] == '-') {
            if (a == "--") break;
            // An option's value is not the command.
            if (a == "-o" || a == "--output" || a == "--script" || a == "--messages" ||
                a == "--module" || a == "--codepage" || a == "--password-file" || a == "--splash" ||
                a == "--splash-time" || a == "-v" || a == "--stream" || a == "--acl" ||
                a == "--sign-pkcs12" || a == "--sign-password-file" || a == "--timestamp")
                ++i;
            else if (a == "--sign")
                i += 2;
            continue;
        }
        return a == "sfx";
    }
    return false;
}

int RunSfxCommand(std::vector<Argument>& arguments, TerminalFrontEnd& frontEnd) {
    SfxCommandLine line;
    ParseSfx(arguments, line);
    // Help is checked before errors: -h on an otherwise bad command line still prints the usage to
    // stdout and succeeds.
    if (line.help) return std::fputs(kSfxUsage, stdout), kSuccess;
    if (line.bad) return std::fputs(kSfxUsage, stderr), kFatalError;

    fs::path module = line.module.empty() ? FindModule(line.win64, line.perUser) : line.module;
    if (module.empty())
        return Fail("no installer module found; build the win32 preset or give --module");
    std::vector<uint8_t> moduleBytes, script, messages;
    if (!ReadCommentFile(module, &moduleBytes)) return kOpenError;
    if (!IsBareModule(moduleBytes)) return Fail("not a bare installer module: " + module.string());
    // A nonzero offset means the module already carries a certificate table.
    if (format::FindCertificateTable(moduleBytes.data(), moduleBytes.size()).offset != 0)
        return Fail(
            "the module is signed, and an archive appended to it would break the "
            "signature: give the unsigned module (and --sign to sign the installer): " +
            module.string());
    if (!line.script.empty() && !ReadCommentFile(line.script, &script)) return kOpenError;
    // Applied even without --script, in which case the script is only the Unattended line.
    if (line.unattended) MakeUnattended(&script);
    if (!line.splash.empty()) {
        // A hidden installer never shows the picture, so the splash is dropped with a notice
        // instead of failing the command.
        if (line.unattended || ScriptRunsHidden(script)) {
            std::fputs("zem: the installer runs hidden: no start-up picture\n", stderr);
        } else if (int code = AddSplash(line.splash, line.splashTime, &moduleBytes)) {
            // Any nonzero code from AddSplash ends the command before anything is written.
            return code;
        }
    }
    std::string block;
    if (!line.messages.empty()) {
        if (!ReadCommentFile(line.messages, &messages)) return kOpenError;
        std::string error;
        std::string text(messages.begin(), messages.end());
        if (!pack::BuildOverrideBlock(text, line.codePage, &block, &error))
            return Fail(line.messages.string() + ": " + error);
    }

    std::string password;
    // Asked only after the module, script, splash and messages have been read and checked, so none
    // of those failures comes after a prompt.
    if (!ObtainPassword(line.passwords, frontEnd, &password)) return kFatalError;

    std::error_code ec;
    // A missing output is fine; an existing folder or other non-regular file is refused before
    // anything is written.
    fs::file_status status = fs::status(line.output, ec);
    if (fs::exists(status) && !fs::is_regular_file(status))
        return Fail("not a regular file: " + line.output.string());
    fs::path installer = line.output;
    int code =
        line.volumeSize != 0
            ? WriteInstallerSet(line, moduleBytes, block, script, password, frontEnd, &installer)
            : WriteInstaller(line, moduleBytes, block, script, password, frontEnd);
    // Signing runs only when writing ended with an exit code no worse than kWarning; a failed
    // signing turns the result into kFatalError.
    if (line.signing.Given() && code <= kWarning && !SignInPlace(line.signing, installer))
        return kFatalError;
    return code;
}

}  // namespace zem::cli
