// How the Shortcut command reads its six fields: which special folder the link goes to,
// the split of target and arguments (the longest prefix that names an existing file), and
// the link's folder and file name.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem {

// The shell's numbers of the folders a link can go to.
enum SpecialFolderId : int32_t {
    FolderPrograms = 2,
    FolderStartup = 7,
    FolderStartMenu = 11,
    FolderDesktop = 16,
    FolderCommonStartMenu = 22,
    FolderCommonPrograms = 23,
    FolderCommonStartup = 24,
    FolderCommonDesktop = 25,
};

// Field 0: its first character, upper-cased, picks the folder (P Programs, S Start menu,
// T Startup, anything else the desktop); a '*' as the second character puts the link into
// the all-users folder of that kind, for installers that install for every user.
SpecialFolderId ShortcutFolderOf(const char* kind);

// Tells whether a file or folder of that name exists (relative to the destination).
using NameExistsFn = bool (*)(const char* name);

// Field 1 into target and arguments (capacity bytes each): a quoted name is the target and
// everything after its closing quote the arguments; otherwise the whole field when it
// exists, else the longest prefix before a blank or '/' that exists (arguments: after the
// blank without leading blanks, or from the '/'), else the whole field.
void SplitShortcutTarget(const char* field, NameExistsFn exists, char* target, char* arguments,
                         size_t capacity);

// The link's folder (folder, then subfolder, each with a backslash) and its path (the
// folder, then linkName or else the name part of field 1, with ".lnk" added unless it ends
// so). Subfolder and link name are kept below the special folder: parent references and
// drive or network prefixes are dropped. False when a result would not fit capacity.
bool MakeLinkPath(const char* folder, const char* subfolder, const char* linkName,
                  const char* field1, char* linkFolder, char* linkPath, size_t capacity);

}  // namespace zem
