// zem's command line: `zem a` (create an archive), `zem l` (list one), help and version;
// `zem x`, `zem t` and `zem sfx` have files of their own.
// Sets up what the core expects of a process (tables, front end, process exit) first.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "add_command.h"
#include "crypt/crc32.h"
#include "crypt/key_derivation.h"
#include "extract_command.h"
#include "host_system.h"
#include "list_command.h"
#include "password_options.h"
#include "platform/text.h"
#include "report/error_handler.h"
#include "sfx_command.h"
#include "terminal_front_end.h"
#include "volume_set.h"

namespace zem::cli {
namespace {

constexpr char kVersion[] = "zem 1.0";

constexpr char kUsageHead[] =
    "usage: zem [--message-ids] COMMAND ...\n"
    "\n";

// The commands zem help COMMAND shows alone; x, t and sfx have their own.
constexpr char kAddHelp[] =
    "  zem a [-m0..-m5] [--method=lz|ppm|auto] [-s] [-z COMMENTFILE] [--utf8-names]\n"
    "        [--no-filters] [-p | --password-file FILE | --password=VALUE] [--encrypt-headers]\n"
    "        [--stream FILE:NAME=SOURCE]... [--acl FILE=DESCRIPTOR]...\n"
    "        [-v SIZE[k|m|g] [--old-numbering]] ARCHIVE PATH...\n"
    "      Create ARCHIVE from files and folders (folders recursively). -m1 (fastest) to\n"
    "      -m5 (smallest) compress, default -m3; -m0 stores; files that do not get\n"
    "      smaller are stored. --method: lz (the default below -m5), ppm (context\n"
    "      modelling, strong on text; levels 1 to 5 take model order 4, 6, 8, 12, 16\n"
    "      and 8, 16, 32, 64, 128 MiB of model memory, which the extracting machine needs\n"
    "      too; zem l shows it), or auto (the default at -m5): the first 64 KiB of a file\n"
    "      are packed both ways and the smaller result picks the method for the file,\n"
    "      with -s the first file picks it for the whole archive; at -m5 every file goes\n"
    "      in parts of 64 KiB, each by the method that packs it smaller (LZ parts also\n"
    "      extract faster, PPM parts several times slower than LZ), and the model starts\n"
    "      over where a fresh one packs the next 512 KiB smaller. -s makes a solid\n"
    "      archive: each file is compressed with the ones before it in view.\n"
    "      Entry names are relative to the parent of each PATH. A comment file with\n"
    "      UTF-8 text beyond ASCII is stored as UTF-16, any other as its bytes.\n"
    "      --utf8-names stores names beyond ASCII as UTF-8 instead of OEM plus Unicode.\n"
    "      --no-filters leaves out the filters for x86 code, audio samples and pictures.\n"
    "      -p asks for a password (twice, not shown), --password-file takes the first\n"
    "      line of FILE, --password=VALUE (seen by other users) takes VALUE: every\n"
    "      file's data is encrypted. --encrypt-headers encrypts the names too.\n"
    "      --stream FILE:NAME=SOURCE stores the content of SOURCE as stream NAME of the\n"
    "      entry FILE; --acl FILE=DESCRIPTOR stores a security descriptor for it (a file\n"
    "      with the binary form, or text such as O:BAG:SYD:(A;OICI;FA;;;BA)). Both may be\n"
    "      repeated; they are put back by the installer and by zem x on Windows.\n"
    "      -v SIZE writes a volume set, no file of it larger than SIZE bytes (k, m, g:\n"
    "      KiB, MiB, GiB): NAME.part1.zem, NAME.part2.zem, ... (digits as the set needs),\n"
    "      or with --old-numbering NAME.zem, NAME.z00, NAME.z01, ...; the names are\n"
    "      printed. zem l, t and x take the first volume and follow the set.\n";

constexpr char kListHelp[] =
    "  zem l [--json] [-pPASSWORD] ARCHIVE\n"
    "      List the comment and every file header (installer executables too). --json:\n"
    "      a line {\"comment\": ...}, then one JSON object per file header. Files packed\n"
    "      with PPM show the model order and memory their extraction needs. -p: the\n"
    "      password of encrypted headers; without it, it is asked on a terminal.\n";

constexpr char kUsageTail[] =
    "  zem x [-y|--overwrite] [--skip-existing] [--acl] [--streams] [-pPASSWORD]\n"
    "        ARCHIVE [DEST] [MASK...]\n"
    "      Extract with folder paths into DEST (default: the current folder).\n"
    "  zem t [-pPASSWORD] ARCHIVE [MASK...]\n"
    "      Decode and check every entry without writing anything.\n"
    "  zem sfx -o INSTALLER [-m0..-m5] [-s] [--script FILE] [--messages FILE]\n"
    "          [--codepage N] [--per-user] [--module FILE | --win64] [-v SIZE]\n"
    "          [--splash FILE.bmp] [--sign CERT KEY] PATH...\n"
    "      Build an installer: the module, the messages' override block, an archive of\n"
    "      PATHs with the script as comment (zem sfx --help for more).\n"
    "  zem help [COMMAND], zem COMMAND --help\n"
    "      This text, or the full help of one command (a, l, x, t, sfx).\n"
    "  zem --help | --version\n"
    "\n"
    "  --message-ids   start every message line with [number, argument] as JSON\n"
    "\n"
    "Exit codes: 0 success, 1 warning, 2 fatal error, 3 damaged data, 5 write error,\n"
    "6 open error, 8 out of memory, 9 create error, 255 user break.\n";

// Installed as the process exit. std::_Exit runs no atexit handlers and does not flush stdio, so
// cached keys are wiped and both streams are flushed here first.
void FlushAndExit(int code) {
    WipeKeyCache();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

void PrintUsage(std::FILE* out) {
    // The full usage is the four parts in this order; help for a single command prints only
    // kAddHelp or kListHelp.
    for (const char* part : {kUsageHead, kAddHelp, kListHelp, kUsageTail}) std::fputs(part, out);
}

int UsageError() {
    PrintUsage(stderr);
    return kFatalError;
}

// "zem help COMMAND" is "zem COMMAND --help"; "zem help" alone is "zem --help".
void RewriteHelpCommand(std::vector<Argument>& arguments) {
    // Leading --message-ids switches are skipped, so "zem --message-ids help a" is rewritten too.
    size_t at = 0;
    while (at < arguments.size() && arguments[at].utf8 == "--message-ids") ++at;
    if (at >= arguments.size() || arguments[at].utf8 != "help") return;
    // For example, ["help","a","x"] loses "help" and gets "--help" after the command:
    // ["a","--help","x"]. A lone ["help"] becomes ["--help"].
    if (at + 1 < arguments.size()) {
        arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(at));
        arguments.insert(arguments.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                         Argument{"--help", "--help"});
    } else {
        arguments[at] = Argument{"--help", "--help"};
    }
}

// Holds everything Parse collects, whatever the command; Dispatch then checks which fields are
// allowed for the command given.
struct Parsed {
    std::string command;
    std::vector<Argument> operands;
    std::filesystem::path commentFile;
    bool json = false;
    bool utf8Names = false;
    // The sentinel -1 leaves AddOptions' own default level in place.
    int level = -1;  // -mN; -1 when not given
    // This tells an explicit --method apart from the default, so Dispatch can pick the method by
    // level when none was given.
    bool methodGiven = false;
    CompressionMethod method = CompressionMethod::kLz;
    bool solid = false;
    bool noFilters = false;
    // Zero means no volume set, since ParseVolumeSize never yields 0.
    uint64_t volumeSize = 0;  // -v SIZE
    bool oldNumbering = false;
    PasswordSwitches passwords;
    std::vector<ServiceItem> serviceItems;  // --stream, --acl
    std::string listPassword;               // -pPASSWORD of zem l, UTF-8
    bool help = false;
    bool version = false;
    // Set by any unknown option or bad value; Dispatch turns it into a usage error unless help or
    // version was asked for.
    bool bad = false;
};

// Options may stand anywhere before "--"; "-z" takes the next argument.
void Parse(std::vector<Argument>& arguments, Parsed& p) {
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i].utf8;
        // Password switches are tried first and may consume further arguments through i.
        if (!optionsEnded && TakePasswordSwitch(arguments, &i, &p.passwords)) continue;
        // The first word that is not an option is the command and the rest are operands. A lone
        // "-" counts as a word, as does everything after "--".
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            if (p.command.empty())
                p.command = a;
            else
                p.operands.push_back(arguments[i]);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--help" || a == "-h") {
            p.help = true;
        } else if (a == "--version") {
            p.version = true;
        } else if (a == "--json") {
            p.json = true;
        } else if (a == "--utf8-names") {
            p.utf8Names = true;
        } else if (a == "--message-ids") {
            // Taken by the caller before the front end exists.
        } else if (a.size() == 3 && a[0] == '-' && a[1] == 'm' && a[2] >= '0' && a[2] <= '5') {
            p.level = a[2] - '0';
        } else if (ParseMethodOption(a, &p.method)) {
            p.methodGiven = true;
        } else if (a == "-s") {
            p.solid = true;
        } else if (a == "--no-filters") {
            p.noFilters = true;
        } else if (a.size() > 2 && a[1] == 'p') {
            // As `zem x` takes it; the argument's copy goes at once.
            p.listPassword.assign(a, 2, std::string::npos);
            WipeArgument(arguments[i]);
        } else if (a == "-v" && i + 1 < arguments.size()) {
            p.bad |= !ParseVolumeSize(arguments[++i].utf8, &p.volumeSize);
        } else if (a == "--old-numbering") {
            p.oldNumbering = true;
        } else if (a == "-z" && i + 1 < arguments.size()) {
            // The comment file is taken from the path form of the argument, not its UTF-8 text.
            p.commentFile = arguments[++i].path;
        } else if ((a == "--stream" || a == "--acl") && i + 1 < arguments.size()) {
            ServiceItem item;
            std::string why;
            const std::string& value = arguments[++i].utf8;
            bool ok = a == "--stream" ? ParseStreamOption(value, &item, &why)
                                      : ParseAclOption(value, &item, &why);
            if (!ok) {
                std::fprintf(stderr, "zem: %s %s: %s\n", a.c_str(), value.c_str(), why.c_str());
                p.bad = true;
            }
            // The item is kept even when parsing failed; bad already stops the command.
            p.serviceItems.push_back(std::move(item));
        } else {
            p.bad = true;
        }
    }
}

int Dispatch(Parsed& p, TerminalFrontEnd& frontEnd) {
    // Help is checked before everything else, so "zem a --help --bogus" still prints help.
    if (p.help) {
        if (p.command == "a") return std::fputs(kAddHelp, stdout), kSuccess;
        if (p.command == "l") return std::fputs(kListHelp, stdout), kSuccess;
        // Any other named command reaching this point gets the usage text on stderr instead of
        // help.
        if (!p.command.empty()) return UsageError();
        return PrintUsage(stdout), kSuccess;
    }
    if (p.version) return std::printf("%s\n", kVersion), kSuccess;
    if (p.bad) return UsageError();
    // Each of these options is accepted only by the command it belongs to, and --old-numbering
    // needs -v as well.
    if (!p.listPassword.empty() && p.command != "l") return UsageError();
    if ((p.volumeSize != 0 || p.oldNumbering) && p.command != "a") return UsageError();
    if (p.oldNumbering && p.volumeSize == 0) return UsageError();
    // zem a needs the archive and at least one path, and it rejects --json.
    if (p.command == "a" && p.operands.size() >= 2 && !p.json) {
        AddOptions options;
        options.archive = p.operands[0].path;
        for (size_t i = 1; i < p.operands.size(); ++i) options.paths.push_back(p.operands[i].path);
        options.commentFile = p.commentFile;
        options.utf8Names = p.utf8Names;
        if (p.level >= 0) options.level = p.level;
        options.solid = p.solid;
        options.filters = !p.noFilters;
        // Without --method, the level picks the method: auto at -m5, lz below it, as the help text
        // says.
        options.method = p.methodGiven ? p.method : DefaultAddMethod(options.level);
        options.serviceItems = std::move(p.serviceItems);
        options.volumeSize = p.volumeSize;
        options.oldNumbering = p.oldNumbering;
        std::string password;
        // A password that cannot be obtained, for example two entries that do not match, stops the
        // command before anything is written.
        if (!ObtainPassword(p.passwords, frontEnd, &password)) return kFatalError;
        options.password = password.c_str();
        options.encryptHeaders = p.passwords.encryptHeaders;
        int code = RunAdd(options, frontEnd);
        // The password copy is wiped only after RunAdd has finished using it.
        WipeString(password);
        return code;
    }
    // zem l takes exactly one operand and refuses every option that belongs to zem a.
    if (p.command == "l" && p.operands.size() == 1 && !p.utf8Names && p.commentFile.empty() &&
        p.level < 0 && !p.solid && !p.noFilters && !p.methodGiven && !p.passwords.Given() &&
        !p.passwords.encryptHeaders) {
        ListOptions options;
        options.archive = p.operands[0].path;
        options.json = p.json;
        // The UTF-8 copy is wiped before the size check, so it is gone on both the error path and
        // the success path.
        bool fits = AnsiPassword(p.listPassword, options.password, sizeof options.password);
        WipeString(p.listPassword);
        if (!fits) return std::fprintf(stderr, "zem: %s\n", kPasswordDoesNotFit), kFatalError;
        return RunList(options);
    }
    return UsageError();
}

int ParseAndDispatch(std::vector<Argument>& arguments, TerminalFrontEnd& frontEnd) {
    Parsed p;
    Parse(arguments, p);
    return Dispatch(p, frontEnd);
}

}  // namespace

int ZemMain(std::vector<Argument>& arguments) {
    // The streams, the tables, the exit hook and the front end are all set up before any command
    // runs.
    PrepareStdStreams();
    BuildLeadBytes();
    BuildCrc32Table();
    SetProcessExit(FlushAndExit);
    bool messageIds = false;
    // --message-ids is looked for before parsing, because the front end has to exist before any
    // command prints; the search stops at "--".
    for (const Argument& a : arguments) {
        if (a.utf8 == "--") break;
        messageIds |= a.utf8 == "--message-ids";
    }
    TerminalFrontEnd frontEnd(messageIds);
    SetFrontEnd(&frontEnd);
    CatchInterrupt();
    // Help is rewritten before commands are recognized, so "zem help x" reaches the extract code
    // as "zem x --help".
    RewriteHelpCommand(arguments);
    // Extract and sfx commands parse their own arguments; every other word goes through Parse and
    // Dispatch here.
    int code = IsExtractCommand(arguments) ? RunExtractCommand(arguments, frontEnd)
               : IsSfxCommand(arguments)   ? RunSfxCommand(arguments, frontEnd)
                                           : ParseAndDispatch(arguments, frontEnd);
    std::fflush(stdout);
    // The front end is a local, so the global pointer to it is cleared before it goes out of
    // scope.
    SetFrontEnd(nullptr);
    return code;
}

}  // namespace zem::cli
