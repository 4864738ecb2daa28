// Numbered texts of the string table (with the installed override applied) and the message log.
// Every text a person sees is looked up here by number; there are no literal messages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem {

enum MessageId : uint32_t {
    kMsgNone = 0,
    kMsgSelectFolder = 100,
    kMsgExtracting = 101,
    kMsgSkipping = 102,
    kMsgUnexpectedEnd = 103,
    kMsgBadHeader = 104,
    kMsgBadCommentHeader = 105,
    kMsgBadComment = 106,
    kMsgOutOfMemory = 107,
    kMsgUnknownMethod = 108,
    kMsgCannotOpen = 109,
    kMsgCannotCreate = 110,
    kMsgCannotCreateFolder = 111,
    kMsgEncryptedCrcFailed = 112,
    kMsgCrcFailed = 113,
    kMsgPackedCrcFailed = 114,
    kMsgWrongPassword = 115,
    kMsgWriteError = 116,
    kMsgReadError = 117,
    kMsgCloseError = 118,
    kMsgVolumeMissing = 119,
    kMsgNotArchive = 120,
    kMsgExtractingFrom = 121,
    kMsgNextVolume = 123,
    kMsgBadArchiveHeader = 124,
    kMsgClose = 125,
    kMsgError = 126,
    kMsgErrorsOccurred = 127,
    kMsgBytes = 128,
    kMsgModified = 129,
    kMsgFolderNotAccessible = 130,
    kMsgFilesNotCreated = 131,
    kMsgFilesDamaged = 132,
    kMsgAllFiles = 133,
    kMsgProgramExitCode = 140,  // a Setup or Presetup program waited for has ended
    kMsgDeleteRefused = 141,    // a Delete value that would reach outside the destination
    kMsgPanelText1 = 150,
    kMsgPanelText6 = 155,
    // Loaded by the code but without a text in this build: they show nothing unless an
    // override supplies one.
    kMsgSeekError = 516,
    kMsgSecurityNotSet = 996,  // a security descriptor the system refused
    kMsgServiceHeaderBad = 1135,
    kMsgServiceMethodBad = 1136,
    kMsgServiceCrcBad = 1137,
};

constexpr size_t kTextSlotSize = 256;
constexpr size_t kTextSlotCount = 8;

// The text of string id (at most 255 bytes, ANSI code page; UTF-8 on the host) with the
// overrides applied, in the next of 8 rotating slots. An id without a text gives "".
const char* LoadText(uint32_t id);

// Replaces a string-table text in place (capacity bytes) by its override. The loader of
// the message overrides installs one; without it LoadText gives the table's texts.
using TextOverrideFn = void (*)(char* text, size_t capacity);
void SetTextOverride(TextOverrideFn fn);

// Formats text with its %s replaced by arg (null counts as empty). Only %s and %% are
// directives: texts may come from overrides in the module file, so they are never handed
// to printf. A second %s gives an empty string, any other % stays as it is. The result is
// cut to capacity bytes, terminator included; returns its length.
size_t FormatWithArg(char* buffer, size_t capacity, const char* text, const char* arg);

// The message log. Each formats the text of id with its one %s argument; every text of the
// table has at most one. The line goes to CurrentFrontEnd().AppendLogLine with id and arg.
void LogLine(uint32_t id, const char* arg = nullptr);
// id kMsgNone only counts an error; an empty text does nothing.
void LogErrorLine(uint32_t id, const char* arg = nullptr);
// Nothing while the front end's abortState is set or the text is empty; keeps the
// thread's last-error value.
void ReportError(uint32_t id, const char* arg = nullptr);

}  // namespace zem
