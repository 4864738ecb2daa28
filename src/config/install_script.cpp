// The script interpreter: one walk over the whole script per pass, each line's name looked
// up among the keywords, and the command carried out when its pass has come (Silent
// and Overwrite in every pass). State goes to FrontEndState and RunOptions; everything
// else to the ScriptHost.
#include "config/install_script.h"

#include <cstring>

#include "config/switches.h"
#include "platform/text.h"
#include "report/front_end.h"

namespace zem {

namespace {

constexpr const char* kKeywords[] = {
    "Delete",   "Text",    "Title",    "Path",     "Silent",   "Overwrite",  "Setup",
    "TempMode", "License", "Presetup", "Shortcut", "SavePath", "Unattended",
};

constexpr char kPanelTextJoin[] = "<br>";

// Buffers of one interpretation, kept off the stack (about 32 KiB).
struct ScriptLineBuffers {
    char name[kScriptLineCapacity];
    char value[kScriptLineCapacity];
    char fields[kScriptFieldCount][kScriptLineCapacity];
    const char* fieldList[kScriptFieldCount];
};

void SplitFields(ScriptLineBuffers& line) {
    const char* p = line.value;
    for (size_t i = 0; i < kScriptFieldCount; i++) {
        p = NextField(p, line.fields[i], kScriptLineCapacity);
        line.fieldList[i] = line.fields[i];
    }
}

char* CopyText(const char* text) {
    size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(Allocate(size));
    std::memcpy(copy, text, size);
    return copy;
}

// panelText becomes the text, or panelText + "<br>" + text; takes the text over.
void AppendPanelText(char* text) {
    FrontEndState& state = GetFrontEndState();
    if (state.panelText == nullptr || state.panelText[0] == 0) {
        Release(state.panelText);
        state.panelText = text;
        return;
    }
    size_t oldLength = std::strlen(state.panelText);
    size_t joinLength = sizeof kPanelTextJoin - 1;
    size_t textLength = std::strlen(text);
    char* joined = static_cast<char*>(Allocate(oldLength + joinLength + textLength + 1));
    std::memcpy(joined, state.panelText, oldLength);
    std::memcpy(joined + oldLength, kPanelTextJoin, joinLength);
    std::memcpy(joined + oldLength + joinLength, text, textLength + 1);
    Release(state.panelText);
    Release(text);
    state.panelText = joined;
}

// The last character of s (whole double-byte characters) is c.
bool EndsWithChar(const char* s, char c) {
    const char* last = nullptr;
    for (const char* p = s; *p != 0; p = NextChar(p)) last = p;
    return last != nullptr && last[0] == c && NextChar(last) == last + 1;
}

// Path: the proposed destination, relative to the current folder, absolute, or under the
// program-files folder.
void ProposePath(ScriptHost& host, const char* value) {
    const char* v = value[0] == '"' ? value + 1 : value;
    size_t valueLength = std::strlen(v);
    if (valueLength >= kScriptPathCapacity) return;

    char path[kScriptPathCapacity];
    if (v[0] == '.' && v[1] == '\\') {
        CopyBounded(path, v + 2, sizeof path);
    } else if (v[0] == '\\' || (v[0] != 0 && v[1] == ':')) {
        CopyBounded(path, v, sizeof path);
    } else {
        path[0] = 0;
        host.GetProgramFilesFolder(path, sizeof path);
        path[sizeof path - 1] = 0;
        size_t length = std::strlen(path);
        if (length > 0 && !EndsWithChar(path, '\\') && length + 1 < sizeof path) {
            path[length++] = '\\';
            path[length] = 0;
        }
        if (length + valueLength < kScriptPathCapacity - 1) {
            std::memcpy(path + length, v, valueLength + 1);
        }
    }
    size_t length = std::strlen(path);
    const char* lastQuote = FindLastChar(path, '"');
    if (lastQuote != nullptr && lastQuote == path + length - 1) path[length - 1] = 0;

    FrontEndState& state = GetFrontEndState();
    CopyBounded(state.scriptPath, path, sizeof state.scriptPath);
    host.LoadDestination(path, sizeof path);
    path[sizeof path - 1] = 0;
    host.ShowDestination(path, state.scriptPath, std::strcmp(path, state.scriptPath) != 0);
}

void ApplySilent(RunOptions& options, const char* value) {
    if (options.silentMode == 1) return;
    options.silentMode = value[0] >= '0' && value[0] <= '9' ? value[0] - '0' : 2;
}

void ApplyOverwrite(const char* value) {
    FrontEndState& state = GetFrontEndState();
    switch (value[0]) {
        case 0:
        case '1':
            state.overwriteAll = true;
            state.skipAll = false;
            break;
        case '0':
            state.overwriteAll = false;
            state.skipAll = false;
            break;
        case '2':
            state.overwriteAll = false;
            state.skipAll = true;
            break;
        default:
            break;
    }
}

void ApplyLicense(ScriptHost& host, const char* value, const char* blockStart) {
    if (value[0] != 0) host.SetLicenseCaption(value);
    FrontEndState& state = GetFrontEndState();
    Release(state.licenseText);
    state.licenseText = ReadTextBlock(blockStart);
}

// An installer built to run unattended never shows its dialog, unless a switch or an
// earlier Silent line asked for the automatic start with the dialog visible.
void ApplyUnattended(RunOptions& options) {
    options.unattended = true;
    if (options.silentMode == 0) options.silentMode = 1;
}

void ApplyTempModeEarly(RunOptions& options) {
    GetFrontEndState().tempMode = true;
    if (options.silentMode == 0) options.silentMode = 2;
}

// Carries out one command line in pass; next is the line after it (where a block starts).
void CarryOut(ScriptHost& host, RunOptions& options, ScriptCommand command, ScriptLineBuffers& line,
              bool hadEquals, const char* next, ScriptPass pass) {
    switch (command) {
        case CommandSilent:
            ApplySilent(options, line.value);
            break;
        case CommandOverwrite:
            ApplyOverwrite(line.value);
            break;
        case CommandDelete:
            if (pass == PassDelete) host.DeleteFiles(line.value);
            break;
        case CommandText:
            if (pass == PassDialog) {
                AppendPanelText(hadEquals ? CopyText(line.value) : ReadTextBlock(next));
            }
            break;
        case CommandTitle:
            if (pass == PassDialog) host.SetTitle(line.value);
            break;
        case CommandPath:
            if (pass == PassDialog && options.destinationSwitch[0] == 0) {
                ProposePath(host, line.value);
            }
            break;
        case CommandSetup:
            if (pass == PassSetup) host.RunProgram(line.value, false);
            break;
        case CommandTempMode:
            if (pass == PassEarly) ApplyTempModeEarly(options);
            if (pass == PassTemp) host.ChooseTempFolder(line.value, line.fieldList);
            break;
        case CommandLicense:
            if (pass == PassLicense) ApplyLicense(host, line.value, next);
            break;
        case CommandPresetup:
            if (pass == PassPresetup) host.RunProgram(line.value, true);
            break;
        case CommandShortcut:
            if (pass == PassShortcut) host.CreateShortcut(line.fieldList);
            break;
        case CommandSavePath:
            if (pass == PassEarly) GetFrontEndState().savePath = true;
            break;
        case CommandUnattended:
            if (pass == PassEarly) ApplyUnattended(options);
            break;
        case CommandNone:
            break;
    }
}

}  // namespace

ScriptCommand FindScriptCommand(const char* name) {
    for (size_t i = 0; i < sizeof kKeywords / sizeof kKeywords[0]; i++) {
        if (CompareNoCase(name, kKeywords[i]) == 0) return static_cast<ScriptCommand>(i);
    }
    return CommandNone;
}

void RunScript(ScriptHost& host, RunOptions& options, const char* script, ScriptPass pass) {
    auto* line = static_cast<ScriptLineBuffers*>(Allocate(sizeof(ScriptLineBuffers)));
    ScriptLineInfo info;
    const char* position = script;
    const char* next;
    while ((next = ReadScriptLine(position, line->name, line->value, kScriptLineCapacity, &info)) !=
           nullptr) {
        SplitFields(*line);
        ScriptCommand command = FindScriptCommand(line->name);
        // Blocks are read from the line after the command, and the walk goes on there too:
        // the lines of a block are examined as commands like any other.
        CarryOut(host, options, command, *line, info.hadEquals, next, pass);
        position = next;
    }
    Release(line);
}

void SplitTempQuestion(const char* value, const char* const fields[kScriptFieldCount],
                       char* question, char* caption) {
    caption[0] = 0;
    question[0] = 0;
    const char* at = FindChar(value, '@');
    if (FindChar(value, ',') == nullptr && at != nullptr) {
        size_t length = static_cast<size_t>(at - value);
        if (length >= kScriptLineCapacity) length = kScriptLineCapacity - 1;
        std::memcpy(question, value, length);
        question[length] = 0;
        CopyBounded(caption, at + 1, kScriptLineCapacity);
    }
    if (caption[0] == 0) {
        CopyBounded(question, fields[0], kScriptLineCapacity);
        CopyBounded(caption, fields[1], kScriptLineCapacity);
    }
    UnescapeText(question);
    // Cut to the limit without splitting a double-byte character.
    size_t fit = 0;
    for (const char* p = question; *p != 0; p = NextChar(p)) {
        size_t end = static_cast<size_t>(NextChar(p) - question);
        if (end > kTempQuestionLimit) break;
        fit = end;
    }
    question[fit] = 0;
}

}  // namespace zem
