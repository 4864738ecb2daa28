// `zem x` and `zem t`: the command line, the answer to the replace question (by option, on
// the terminal, or "skip" with a warning when nobody can be asked), and one extraction run
// into the destination folder, which becomes the current folder as in the installer.
#include "extract_command.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "cli_texts.h"
#include "crypt/secure_wipe.h"
#include "extract/extract_run.h"
#include "password_options.h"
#include "platform/file_security.h"
#include "platform/file_system.h"
#include "platform/path_names.h"
#include "platform/text.h"
#include "report/error_handler.h"
#include "report/messages.h"

namespace zem::cli {
namespace {

constexpr char kExtractUsage[] =
    "usage: zem x [-y|--overwrite] [--skip-existing] [--acl] [--streams] [-pPASSWORD]\n"
    "             ARCHIVE [DEST] [MASK...]\n"
    "       zem t [-pPASSWORD] ARCHIVE [MASK...]\n"
    "\n"
    "  x   Extract with folder paths into DEST (default: the current folder), which is\n"
    "      created when missing. MASKs select entries (default: all).\n"
    "  t   Decode and check every selected entry without writing anything.\n"
    "  -y, --overwrite    replace existing files without asking\n"
    "  --skip-existing    keep existing files without asking\n"
    "  --acl              set the security descriptors stored with the files (Windows)\n"
    "  --streams          write the alternate streams stored with the files (Windows)\n"
    "                     Linux files have neither: there both only say so.\n"
    "  -pPASSWORD         password of encrypted entries; without it, it is asked on a\n"
    "                     terminal (where nobody sees it typed) when an entry needs one\n"
    "  Without either, an existing file is asked about on a terminal, and skipped with a\n"
    "  warning (exit code 1) when there is none.\n";

enum class ExistingFiles { kAsk, kOverwrite, kSkip };

// zem's own text (scripts/gen_cli_texts.py): what the test command says in place of the
// core's "Extracting", since it writes nothing.
constexpr uint32_t kMsgTesting = 2001;

struct ExtractCommandLine {
    bool testOnly = false;
    ExistingFiles existing = ExistingFiles::kAsk;
    std::vector<Argument> operands;  // ARCHIVE, then DEST (x only), then masks
    std::string password;
    bool restoreSecurity = false;  // --acl
    bool restoreStreams = false;   // --streams
    bool help = false;
    bool bad = false;
};

bool IsPasswordOption(const std::string& a) {
    return a.size() > 2 && a[0] == '-' && a[1] == 'p';
}

ExtractCommandLine ParseExtract(const std::vector<Argument>& arguments) {
    ExtractCommandLine line;
    bool commandSeen = false;
    bool optionsEnded = false;
    for (const Argument& argument : arguments) {
        const std::string& a = argument.utf8;
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            if (commandSeen) {
                line.operands.push_back(argument);
            } else {
                commandSeen = true;
                line.testOnly = a == "t";
            }
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "-y" || a == "--overwrite") {
            line.existing = ExistingFiles::kOverwrite;
        } else if (a == "--skip-existing") {
            line.existing = ExistingFiles::kSkip;
        } else if (a == "-h" || a == "--help") {
            line.help = true;
        } else if (a == "--acl") {
            line.restoreSecurity = true;
        } else if (a == "--streams") {
            line.restoreStreams = true;
        } else if (IsPasswordOption(a)) {
            line.password.assign(a, 2, std::string::npos);
        } else if (a != "--message-ids") {
            line.bad = true;
        }
    }
    if (line.operands.empty() || (line.testOnly && line.existing != ExistingFiles::kAsk))
        line.bad = true;
    return line;
}

// Passes everything to the terminal front end except the replace question, which the
// options answer; without them only a terminal can, and without one the file is kept.
class ExtractFrontEnd final : public FrontEnd {
public:
    ExtractFrontEnd(TerminalFrontEnd& terminalIn, ExistingFiles existingIn, bool testOnlyIn)
        : terminal(terminalIn), existing(existingIn), testOnly(testOnlyIn) {}

    void AppendLogLine(const char* text, bool isError, uint32_t messageId,
                       const char* arg) override {
        if ((messageId == kMsgExtracting || messageId == kMsgSkipping) && arg != nullptr)
            terminal.SetProgressLabel(arg);
        const char* english = EnglishText(kMsgTesting);
        if (!testOnly || messageId != kMsgExtracting || english == nullptr)
            return terminal.AppendLogLine(text, isError, messageId, arg);
        // The core's text says "extracting"; the line carries zem's own text and number.
        std::string testing(std::strlen(english) + (arg != nullptr ? std::strlen(arg) : 0) + 1,
                            '\0');
        FormatWithArg(&testing[0], testing.size(), english, arg);
        terminal.AppendLogLine(testing.c_str(), isError, kMsgTesting, arg);
    }
    bool AskRetryWrite(const char* text, const char* caption) override {
        return terminal.AskRetryWrite(text, caption);
    }
    void EndAfterFatalError() override { terminal.EndAfterFatalError(); }
    void PumpMessage() override { terminal.PumpMessage(); }
    void ShowProgress(int64_t total, int64_t position, int64_t unpackedSize,
                      int64_t unpackedWritten) override {
        terminal.ShowProgress(total, position, unpackedSize, unpackedWritten);
    }
    ReplaceAnswer AskReplace(char* nameBuffer, size_t capacity, uint32_t newSize,
                             uint32_t newDosTime) override {
        switch (existing) {
            case ExistingFiles::kOverwrite:
                // As the installer's "overwrite all": a read-only file is replaced too.
                (void)ClearAttributesByName(nameBuffer, nullptr);
                return kReplaceYes;
            case ExistingFiles::kSkip:
                return kReplaceNo;
            case ExistingFiles::kAsk:
                break;
        }
        if (IsTerminal(StdStream::kInput) && IsTerminal(StdStream::kError))
            return terminal.AskReplace(nameBuffer, capacity, newSize, newDosTime);
        std::string line = "zem: " + Utf8FromAnsi(nameBuffer) +
                           " exists: kept (-y replaces, --skip-existing keeps without this "
                           "warning)";
        terminal.AppendLogLine(line.c_str(), false, kMsgNone, nameBuffer);
        Errors().SetExitCode(kWarning);
        return kReplaceNo;
    }
    bool AskPassword(PasswordKind kind, const char* name, char* password,
                     size_t capacity) override {
        return terminal.AskPassword(kind, name, password, capacity);
    }
    bool AskNextVolume(char* nameBuffer, size_t capacity) override {
        return terminal.AskNextVolume(nameBuffer, capacity);
    }

private:
    TerminalFrontEnd& terminal;
    ExistingFiles existing;
    bool testOnly;
};

// A mask as the core compares it: ANSI code page, '\' between folders.
std::string MaskOf(const Argument& argument) {
    std::string narrow = NamePairOf(argument.path).narrow;
    if (narrow.empty()) return narrow;
    SlashesToBackslashes(&narrow[0]);
    return narrow;
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "zem: %s\n", what.c_str());
    return kFatalError;
}

// The destination exists and is the current folder: entry names are relative to it.
// The command line's copies of the password are wiped once the run has its own.
void WipePasswordArguments(std::vector<Argument>& arguments) {
    for (Argument& argument : arguments) {
        if (argument.utf8 == "--") break;
        if (IsPasswordOption(argument.utf8)) WipeArgument(argument);
    }
}

bool EnterDestination(const std::filesystem::path& destination) {
    std::error_code error;
    std::filesystem::create_directories(destination, error);
    if (!std::filesystem::is_directory(destination, error)) return false;
    std::filesystem::current_path(destination, error);
    return !error;
}

}  // namespace

bool IsExtractCommand(const std::vector<Argument>& arguments) {
    for (const Argument& argument : arguments) {
        const std::string& a = argument.utf8;
        if (a.size() >= 2 && a[0] == '-') {
            if (a == "--") break;
            continue;
        }
        return a == "x" || a == "t";
    }
    return false;
}

int RunExtractCommand(std::vector<Argument>& arguments, TerminalFrontEnd& terminal) {
    ExtractCommandLine line = ParseExtract(arguments);
    auto options = std::make_unique<ExtractOptions>();
    bool passwordFits = line.password.empty() ||
                        AnsiPassword(line.password, options->password, sizeof options->password);
    if (!line.password.empty()) SecureWipe(&line.password[0], line.password.size());
    WipePasswordArguments(arguments);
    if (line.help) return std::fputs(kExtractUsage, stdout), kSuccess;
    if (line.bad) return std::fputs(kExtractUsage, stderr), kFatalError;
    if (!passwordFits) return Fail(kPasswordDoesNotFit);

    std::error_code error;
    std::filesystem::path archive = std::filesystem::absolute(line.operands[0].path, error);
    if (error) return Fail("no such archive: " + line.operands[0].utf8);
    size_t firstMask = 1;
    if (!line.testOnly && line.operands.size() >= 2) {
        if (!EnterDestination(line.operands[1].path))
            return Fail("cannot use the destination folder " + line.operands[1].utf8);
        firstMask = 2;
    }

    options->command[0] = line.testOnly ? kCommandTest : 'X';
    // Descriptors and streams only when asked for: an archive's permissions may not suit
    // the machine it is unpacked on.
    options->restoreSecurity = line.restoreSecurity;
    options->restoreStreams = line.restoreStreams;
    if ((line.restoreSecurity || line.restoreStreams) && !OsHasSecurityAndStreams()) {
        std::fputs(
            "zem: note: this system keeps no security descriptors or alternate streams; "
            "--acl and --streams have no effect here\n",
            stderr);
    }
    NamePair names = NamePairOf(archive);
    options->archiveNames.AddString(names.narrow.c_str(), names.Wide());
    for (size_t i = firstMask; i < line.operands.size(); ++i)
        options->fileMasks.AddString(MaskOf(line.operands[i]).c_str());
    if (options->fileMasks.StringCount() == 0) options->fileMasks.AddString("*");

    ExtractFrontEnd frontEnd(terminal, line.existing, line.testOnly);
    SetFrontEnd(&frontEnd);
    Errors().ResetErrors();
    auto run = std::make_unique<ExtractRun>();
    run->RunExtraction(*options);
    // The run ends quietly on a file that is no archive: say why, as `zem l` does.
    if (run->notArchive) ReportError(kMsgNotArchive, names.narrow.c_str());
    run.reset();
    terminal.ClearProgress();
    SetFrontEnd(&terminal);
    return Errors().GetExitCode();
}

}  // namespace zem::cli
