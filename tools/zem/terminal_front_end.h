// The front end of zem: the message log on stderr, a progress bar while stderr is a
// terminal, and questions asked on the terminal only when there is one to answer them;
// without one every question is answered no, skip or cancel at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "report/front_end.h"

namespace zem::cli {

class TerminalFrontEnd : public FrontEnd {
public:
    // messageIds: every log line starts with [id, argument] as JSON (for tests and tools).
    explicit TerminalFrontEnd(bool messageIds);

    void AppendLogLine(const char* text, bool isError, uint32_t messageId,
                       const char* arg) override;
    bool AskRetryWrite(const char* text, const char* caption) override;
    void EndAfterFatalError() override;
    void PumpMessage() override {}
    void ShowProgress(int64_t total, int64_t position, int64_t unpackedSize,
                      int64_t unpackedWritten) override;
    ReplaceAnswer AskReplace(char* nameBuffer, size_t capacity, uint32_t newSize,
                             uint32_t newDosTime) override;
    bool AskPassword(PasswordKind kind, const char* name, char* password, size_t capacity) override;
    bool AskNextVolume(char* nameBuffer, size_t capacity) override;

    // The bar's caption (the entry being worked on), ANSI code page.
    void SetProgressLabel(const std::string& label) { progressLabel = label; }
    // Removes the bar from the terminal before other output.
    void ClearProgress();
    // A new password typed twice without echo; false when there is no terminal, nothing
    // was typed or the two differ (told on the terminal). The caller wipes *password.
    [[nodiscard]] bool AskNewPassword(std::string* password);

private:
    [[nodiscard]] bool CanAsk() const { return interactive; }
    // Shows the question and reads one answer line; false when there is no answer.
    [[nodiscard]] bool Ask(const std::string& question, std::string* answer, bool echo);

    bool messageIds;
    bool interactive;   // stdin and stderr are terminals
    bool showProgress;  // stderr is a terminal
    bool barShown = false;
    int lastPercent = -1;
    std::string progressLabel;
};

// ANSI text (the code page of LoadText and of narrow names) as UTF-16, and as UTF-8 for
// output. Bytes that are no text of the code page stay visible as Latin-1 characters.
[[nodiscard]] std::u16string WideFromAnsi(const char* text);
[[nodiscard]] std::string Utf8FromAnsi(const char* text);

}  // namespace zem::cli
