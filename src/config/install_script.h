// The installer script: the archive comment read as lines of name=value, split into fields
// and text blocks, and interpreted once per ScriptPass. The interpreter is portable; what
// a command does to the dialog or the system goes through a ScriptHost that the module
// implements (and the tests record).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem {

struct RunOptions;

constexpr size_t kScriptLineCapacity = 4096;  // 4095 characters and the terminator
constexpr size_t kScriptFieldCount = 6;       // fields 0 to 5 of every value
constexpr size_t kTextBlockCapacity = 65536;  // allocation of one text block
constexpr size_t kTextBlockLimit = 65531;     // collected length a block never exceeds
constexpr size_t kScriptPathCapacity = 1024;  // Path values and the destination
constexpr size_t kTempQuestionLimit = 2048;   // TempMode question, characters

// The points of the start dialog's flow at which it runs the script; the numbers are the
// values the dialog passes.
enum ScriptPass : int32_t {
    PassDialog = 0,
    PassTemp = 1,
    PassDelete = 2,
    PassLicense = 3,
    PassSetup = 4,
    PassPresetup = 5,
    PassShortcut = 6,
    PassEarly = 7,
};

// The keywords in the order in which they are compared with a line's name.
enum ScriptCommand : int32_t {
    CommandNone = -1,
    CommandDelete = 0,
    CommandText = 1,
    CommandTitle = 2,
    CommandPath = 3,
    CommandSilent = 4,
    CommandOverwrite = 5,
    CommandSetup = 6,
    CommandTempMode = 7,
    CommandLicense = 8,
    CommandPresetup = 9,
    CommandShortcut = 10,
    CommandSavePath = 11,
    CommandUnattended = 12,  // PassEarly: the installer's runs never wait for a person
};

// What a command does outside the interpreter's own state (FrontEndState, RunOptions).
// The module binds one to the dialog of the pass (start dialog, or the licence dialog in
// PassLicense; in PassSetup no command needs a window). Every text is terminated and in
// the ANSI code page; none outlives the call.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;

    // Title, PassDialog: the start dialog's caption (may be empty).
    virtual void SetTitle(const char* title) = 0;
    // Path: the registry's program-files folder ("ProgramFilesDir"), "" when unreadable.
    virtual void GetProgramFilesFolder(char* buffer, size_t capacity) = 0;
    // Path: the remembered destination (SavePath); may replace path (capacity bytes). Called
    // for every Path command; does nothing unless FrontEndState::savePath is set.
    virtual void LoadDestination(char* path, size_t capacity) = 0;
    // Path: the destination box shows path; its list gets scriptPath, and path as a second
    // entry when it differs (the interpreter has compared them: differs tells).
    virtual void ShowDestination(const char* path, const char* scriptPath, bool differs) = 0;
    // License, PassLicense: the licence dialog's caption (only for a non-empty value).
    virtual void SetLicenseCaption(const char* caption) = 0;
    // Delete, PassDelete: remove what matches mask in the destination (current) folder.
    virtual void DeleteFiles(const char* mask) = 0;
    // Setup (PassSetup) and Presetup (PassPresetup): commandLine may be changed in place
    // (kScriptLineCapacity bytes).
    virtual void RunProgram(char* commandLine, bool isPresetup) = 0;
    // Shortcut, PassShortcut: kind, target and arguments, subfolder, description, link
    // name, icon.
    virtual void CreateShortcut(const char* const fields[kScriptFieldCount]) = 0;
    // TempMode, PassTemp: choose the temp folder and, when value is not empty, ask the
    // question (SplitTempQuestion gives question and caption).
    virtual void ChooseTempFolder(const char* value,
                                  const char* const fields[kScriptFieldCount]) = 0;
};

// What ReadScriptLine reports besides the text.
struct ScriptLineInfo {
    bool hadEquals = false;  // the line had an '=' (only looked for with a value buffer)
    bool wasCut = false;     // the line was cut at 4095 characters; the rest comes next
};

// Reads the line at position into name (capacity bytes) and, when value is not null, its
// value (capacity bytes, environment expanded). A line ends at a line feed, or at a
// carriage return together with the character after it. Returns the position of the next
// line, or null when position is null or at the end of the script (name is "" then).
// capacity must be at least 2.
const char* ReadScriptLine(const char* position, char* name, char* value, size_t capacity,
                           ScriptLineInfo* info);

// Splits off the field at position into field (capacity bytes): quotes group, "" gives a
// quote, a comma outside quotes ends the field. Returns where the next field starts, or
// null at the end of the value (the field is "" when position is null or at the end).
const char* NextField(const char* position, char* field, size_t capacity);

// The text block on the lines from position on (the line after the command): an optional
// '{' line first, lines up to a '}' line or the end, trailing blanks removed, CR LF after
// each line. Allocated with Allocate; the caller releases it with Release. Never null.
char* ReadTextBlock(const char* position);

// In place: backslash backslash becomes a backslash, backslash n a line feed; everything
// else, including the second byte of a double-byte character, stays.
void UnescapeText(char* text);

// The keyword a line's name selects: whole name, case-insensitive; CommandNone otherwise.
ScriptCommand FindScriptCommand(const char* name);

// Interprets the whole script (zero-terminated, ANSI) for one pass. Silent and Overwrite
// act in every pass; Silent and TempMode change options.silentMode, and a destination
// switch in options keeps Path from proposing one. Reports nothing.
void RunScript(ScriptHost& host, RunOptions& options, const char* script, ScriptPass pass);

// The TempMode question and caption of a value (with its fields): "question@caption" when
// the value has no comma, otherwise fields 0 and 1; the question unescaped and cut to
// kTempQuestionLimit characters. question and caption hold kScriptLineCapacity bytes.
void SplitTempQuestion(const char* value, const char* const fields[kScriptFieldCount],
                       char* question, char* caption);

}  // namespace zem
