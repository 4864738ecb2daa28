// What the core asks of whoever shows the installation to a person: the message log, the
// questions (retry, replace, password, next volume), progress and the message pump.
// The module answers with its dialogs, zem with a terminal, the tests with their own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem {

// Process-wide state of the front end that the core reads.
struct FrontEndState {
    // 0 running, 1 aborted by the user or the script, 2 dialog finished. A handler that runs
    // in the middle of an extraction only sets this; the core notices it at its next poll.
    volatile int32_t abortState = 0;
    int32_t loggedErrors = 0;  // error lines written to the log

    // The installer script (the archive comment, ANSI, zero-terminated); length 0 when the
    // archive has none, and the script is then never run.
    char* scriptText = nullptr;
    size_t scriptLength = 0;
    // Set by the script's commands (silentMode lives in RunOptions).
    bool overwriteAll = false;  // replace existing files without asking
    bool skipAll = false;       // keep existing files without asking
    bool tempMode = false;      // extract into a temp folder removed at the end
    bool savePath = false;      // remember the chosen destination
    // Texts the script allocates (Allocate) and the parts that show them release.
    char* panelText = nullptr;    // Text commands, joined by "<br>"
    char* licenseText = nullptr;  // the last License block
    char scriptPath[1024] = {};   // the destination the Path command proposed
};
FrontEndState& GetFrontEndState();

// Answer letters of the replace question.
enum ReplaceAnswer : char {
    kReplaceYes = 'Y',
    kReplaceNo = 'N',
    kReplaceRename = 'R',
    kReplaceCancel = 'C',
};

// Kinds of password questions.
enum PasswordKind : int32_t { kPasswordForEntry = 1, kPasswordForHeaders = 2 };

class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // One line of the message log. messageId is the string-table number the line came from
    // (0 when unknown) and arg its first %s argument (or null), for tools that record them.
    virtual void AppendLogLine(const char* text, bool isError, uint32_t messageId,
                               const char* arg) = 0;
    // Retry/Cancel question after a failed write; true for Retry.
    virtual bool AskRetryWrite(const char* text, const char* caption) = 0;
    // Called by the fatal exit after all files are closed, just before the process ends.
    virtual void EndAfterFatalError() = 0;
    // Lets at most one pending user-interface event run.
    virtual void PumpMessage() = 0;
    // Progress of the current volume: position out of total bytes.
    virtual void ShowProgress(int64_t total, int64_t position, int64_t unpackedSize,
                              int64_t unpackedWritten) = 0;
    // The replace question for an existing output file. nameBuffer (capacity bytes) holds
    // the name and receives the new one for kReplaceRename.
    virtual ReplaceAnswer AskReplace(char* nameBuffer, size_t capacity, uint32_t newSize,
                                     uint32_t newDosTime) = 0;
    // Fills password (capacity bytes, terminated); true when it holds a non-empty password.
    virtual bool AskPassword(PasswordKind kind, const char* name, char* password,
                             size_t capacity) = 0;
    // nameBuffer (1024 bytes) holds the expected volume name and may be changed; true to
    // try again, false to give up.
    virtual bool AskNextVolume(char* nameBuffer, size_t capacity) = 0;
};

// The front end in force; a silent one that answers "no" to everything until one is set.
FrontEnd& CurrentFrontEnd();
void SetFrontEnd(FrontEnd* frontEnd);

// Logs message 101 or 102 with the name, pumps one event and answers whether to go on.
bool ShowEntryStatus(const char* name, bool skipping);

}  // namespace zem
