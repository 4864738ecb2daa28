// The terminal front end of zem. Log lines and questions go to stderr (stdout carries only
// listings); texts are zem's English ones, or those of the string table converted from ANSI
// to UTF-8 where there is no English text.
#include "terminal_front_end.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cli_texts.h"
#include "crypt/secure_wipe.h"
#include "host_system.h"
#include "json_text.h"
#include "pack/entry_name.h"
#include "platform/text.h"
#include "report/error_handler.h"
#include "report/messages.h"
#include "shown_text.h"

namespace zem::cli {
namespace {

constexpr int kBarWidth = 30;
constexpr size_t kLabelBytes = 40;

// The first bytes of a UTF-8 text, cut before a character, not inside one.
std::string CutUtf8(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "...";
}

// A typed answer (UTF-8) in the ANSI code page the core works in.
void CopyAnswer(char* destination, const std::string& answer, size_t capacity) {
    std::u16string wide;
    (void)pack::WideFromUtf8(answer.data(), answer.size(), &wide);
    if (!WideToNarrow(wide.c_str(), destination, capacity) && capacity > 0) destination[0] = 0;
    // The answer may be a password.
    if (!wide.empty()) SecureWipe(&wide[0], wide.size() * sizeof wide[0]);
}

// A text the core formatted with arg (a name from the archive, or null) in visible form: the
// text's own line breaks stay, the name's characters never act on the terminal.
std::string ShownFromAnsi(const char* formatted, const char* arg = nullptr) {
    const char* at = arg != nullptr && arg[0] != 0 ? std::strstr(formatted, arg) : nullptr;
    if (at == nullptr) return VisibleText(WideFromAnsi(formatted), arg == nullptr);
    std::string before(formatted, static_cast<size_t>(at - formatted));
    return VisibleText(WideFromAnsi(before.c_str()), true) + VisibleText(WideFromAnsi(arg), false) +
           VisibleText(WideFromAnsi(at + std::strlen(arg)), true);
}

// A name the core gives in the form people of this system read, in visible form.
std::string ShownArchiveName(const char* name) {
    std::string shown = ShownName(Utf8FromAnsi(name));
    std::u16string wide;
    (void)pack::WideFromUtf8(shown.data(), shown.size(), &wide);
    return VisibleText(wide, false);
}

// The English text of id with its argument (a name in the system's form), or the table's
// text as the core formatted it.
std::string Shown(uint32_t id, const char* formatted, const char* arg) {
    const char* english = EnglishText(id);
    if (english == nullptr) return ShownFromAnsi(formatted, arg);
    std::string value = arg != nullptr ? ShownArchiveName(arg) : std::string();
    std::vector<char> line(std::strlen(english) + value.size() + 1);
    FormatWithArg(line.data(), line.size(), english, value.c_str());
    return line.data();
}

void WriteError(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::u16string WideFromAnsi(const char* text) {
    size_t length = std::strlen(text);
    std::vector<char16_t> wide(length + 1);
    if (NarrowToWide(text, wide.data(), wide.size())) return std::u16string(wide.data());
    // Not text of the code page (odd bytes of a host name): keep every byte visible.
    std::u16string lenient;
    (void)pack::WideFromUtf8(text, length, &lenient);
    return lenient;
}

std::string Utf8FromAnsi(const char* text) {
    return Utf8Of(WideFromAnsi(text));
}

TerminalFrontEnd::TerminalFrontEnd(bool messageIdsIn)
    : messageIds(messageIdsIn),
      interactive(IsTerminal(StdStream::kInput) && IsTerminal(StdStream::kError)),
      showProgress(IsTerminal(StdStream::kError)) {}

void TerminalFrontEnd::AppendLogLine(const char* text, bool isError, uint32_t messageId,
                                     const char* arg) {
    ClearProgress();
    std::string line;
    if (messageIds) {
        line = "[" + std::to_string(messageId) + ", " +
               (arg != nullptr ? JsonString(WideFromAnsi(arg)) : std::string("null")) + "] ";
    } else if (isError) {
        line = Shown(kMsgError, LoadText(kMsgError), nullptr) + ": ";
    }
    line += messageIds ? ShownFromAnsi(text, arg) : Shown(messageId, text, arg);
    line.push_back('\n');
    WriteError(line);
}

void TerminalFrontEnd::ClearProgress() {
    if (!barShown) return;
    WriteError("\r" + std::string(kBarWidth + kLabelBytes + 16, ' ') + "\r");
    barShown = false;
    lastPercent = -1;
}

void TerminalFrontEnd::ShowProgress(int64_t total, int64_t position, int64_t, int64_t) {
    if (!showProgress) return;
    int percent = total > 0 ? static_cast<int>(position * 100 / total) : 100;
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    if (percent == lastPercent && barShown) return;
    lastPercent = percent;
    int filled = percent * kBarWidth / 100;
    char head[64];
    std::snprintf(head, sizeof head, "\r[%s%s] %3d%% ", std::string(filled, '#').c_str(),
                  std::string(kBarWidth - filled, '.').c_str(), percent);
    std::string label = CutUtf8(ShownArchiveName(progressLabel.c_str()), kLabelBytes);
    WriteError(head + label + "\x1b[K");
    barShown = true;
}

bool TerminalFrontEnd::Ask(const std::string& question, std::string* answer, bool echo) {
    if (!CanAsk()) return false;
    ClearProgress();
    WriteError(question);
    return ReadTerminalLine(answer, echo);
}

bool TerminalFrontEnd::AskRetryWrite(const char* text, const char* caption) {
    std::string answer;
    std::string question = ShownFromAnsi(caption) + ": " + ShownFromAnsi(text, nullptr) + " [r/c] ";
    if (!Ask(question, &answer, true)) return false;
    return !answer.empty() && (answer[0] == 'r' || answer[0] == 'R');
}

void TerminalFrontEnd::EndAfterFatalError() {
    ClearProgress();
    std::fflush(stdout);
    std::fflush(stderr);
}

ReplaceAnswer TerminalFrontEnd::AskReplace(char* nameBuffer, size_t capacity, uint32_t, uint32_t) {
    std::string answer;
    if (!Ask(ShownArchiveName(nameBuffer) + " [y/n/r/c] ", &answer, true)) return kReplaceNo;
    char letter = answer.empty() ? 'n' : answer[0];
    switch (letter) {
        case 'y':
        case 'Y':
            return kReplaceYes;
        case 'c':
        case 'C':
            return kReplaceCancel;
        case 'r':
        case 'R': {
            std::string name;
            if (!Ask("> ", &name, true) || name.empty()) return kReplaceNo;
            CopyAnswer(nameBuffer, name, capacity);
            return kReplaceRename;
        }
        default:
            return kReplaceNo;
    }
}

bool TerminalFrontEnd::AskNewPassword(std::string* password) {
    std::string again;
    bool ok = Ask("Password: ", password, false) && !password->empty() &&
              Ask("Password again: ", &again, false);
    if (ok && again != *password) {
        std::fputs("The passwords differ.\n", stderr);
        ok = false;
    }
    if (!again.empty()) std::memset(&again[0], 0, again.size());
    return ok;
}

bool TerminalFrontEnd::AskPassword(PasswordKind kind, const char* name, char* password,
                                   size_t capacity) {
    if (capacity > 0) password[0] = 0;
    if (!CanAsk()) {
        // Nobody to ask: the run fails as under a wrong password, with its message and
        // code, instead of as a user's break. The reader reports an entry's itself.
        if (kind == kPasswordForHeaders) {
            ReportError(kMsgWrongPassword, name);
            Errors().FatalExit(kCrcError);
        }
        Errors().SetExitCode(kCrcError);
        return false;
    }
    std::string answer;
    if (!Ask(ShownArchiveName(name) + ": ", &answer, false)) return false;
    CopyAnswer(password, answer, capacity);
    // The typed password lives on only in the caller's buffer.
    std::memset(&answer[0], 0, answer.size());
    return capacity > 0 && password[0] != 0;
}

bool TerminalFrontEnd::AskNextVolume(char* nameBuffer, size_t capacity) {
    std::string answer;
    std::string question = Shown(kMsgNextVolume, LoadText(kMsgNextVolume), nullptr) + ": " +
                           ShownArchiveName(nameBuffer) + " ";
    if (!Ask(question, &answer, true)) return false;
    if (!answer.empty()) CopyAnswer(nameBuffer, answer, capacity);
    return true;
}

}  // namespace zem::cli
