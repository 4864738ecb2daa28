// The Shortcut command's text work. The scans walk whole characters of the ANSI code page,
// so a double-byte name never splits inside a character.
#include "config/shortcut_command.h"

#include <cstring>

#include "platform/path_names.h"
#include "platform/text.h"

namespace zem {

namespace {

void CopySpan(char* output, const char* begin, const char* end, size_t capacity) {
    size_t length = static_cast<size_t>(end - begin);
    if (length >= capacity) length = capacity - 1;
    std::memcpy(output, begin, length);
    output[length] = 0;
}

// Appends text and, when separator is set, a backslash; false when it does not fit.
bool AppendPart(char* output, size_t capacity, const char* text, bool separator) {
    size_t length = std::strlen(output);
    size_t add = std::strlen(text);
    if (length + add + (separator ? 1 : 0) >= capacity) return false;
    std::memcpy(output + length, text, add);
    length += add;
    if (separator) output[length++] = '\\';
    output[length] = 0;
    return true;
}

}  // namespace

SpecialFolderId ShortcutFolderOf(const char* kind) {
    bool allUsers = kind[0] != 0 && kind[1] == '*';
    switch (UpperAnsiChar(kind[0])) {
        case 'P':
            return allUsers ? FolderCommonPrograms : FolderPrograms;
        case 'S':
            return allUsers ? FolderCommonStartMenu : FolderStartMenu;
        case 'T':
            return allUsers ? FolderCommonStartup : FolderStartup;
        default:
            return allUsers ? FolderCommonDesktop : FolderDesktop;
    }
}

void SplitShortcutTarget(const char* field, NameExistsFn exists, char* target, char* arguments,
                         size_t capacity) {
    if (capacity == 0) return;
    arguments[0] = 0;
    if (field[0] == '"') {
        const char* closing = FindChar(field + 1, '"');
        if (closing == nullptr) {
            CopyBounded(target, field + 1, capacity);
            return;
        }
        CopySpan(target, field + 1, closing, capacity);
        CopyBounded(arguments, closing + 1, capacity);
        return;
    }
    CopyBounded(target, field, capacity);
    if (exists(field)) return;
    // Prefixes are tried from the shortest on; a later one that exists wins.
    for (const char* p = field; *p != 0; p = NextChar(p)) {
        if (*p != ' ' && *p != '/') continue;
        char prefix[1024];
        if (static_cast<size_t>(p - field) >= sizeof prefix) break;
        CopySpan(prefix, field, p, sizeof prefix);
        if (!exists(prefix)) continue;
        CopyBounded(target, prefix, capacity);
        const char* rest = p;
        if (*p == ' ') {
            while (*rest == ' ') ++rest;
        }
        CopyBounded(arguments, rest, capacity);
    }
}

bool MakeLinkPath(const char* folder, const char* subfolder, const char* linkName,
                  const char* field1, char* linkFolder, char* linkPath, size_t capacity) {
    if (capacity == 0) return false;
    linkFolder[0] = 0;
    if (!AppendPart(linkFolder, capacity, folder, true)) return false;
    // The script may not steer links out of the special folder.
    char safe[1024];
    SafeRelativeName(subfolder, safe, sizeof safe);
    SlashesToBackslashes(safe);
    if (safe[0] != 0 &&
        !AppendPart(linkFolder, capacity, safe, !IsPathSeparator(*LastCharOf(safe))))
        return false;
    const char* name = linkName[0] != 0 ? linkName : NameOf(field1);
    SafeRelativeName(name, safe, sizeof safe);
    SlashesToBackslashes(safe);
    if (safe[0] == 0) return false;
    CopyBounded(linkPath, linkFolder, capacity);
    if (!AppendPart(linkPath, capacity, safe, false)) return false;
    return HasExtension(safe, "lnk") || AppendPart(linkPath, capacity, ".lnk", false);
}

}  // namespace zem
