// Delete runs before the extraction, in the destination. Only a value that stays below the
// folder is used; a linked folder (junction or symbolic link) loses its link, never the
// contents of the folder it points to, which may be anywhere.
#include "ui/win32/delete_files.h"

#include <cstring>
#include <new>

#include "config/delete_command.h"
#include "platform/file_system.h"
#include "platform/os_file.h"
#include "platform/text.h"
#include "report/messages.h"
#include "ui/win32/shell_calls.h"

namespace zem {

namespace {

// Removes a folder with everything in it, without asking and without showing anything.
void RemoveFolderTree(const char* folder) {
    // The shell wants a list of names ended by an empty one.
    char names[kFindNameCapacity + 1] = {};
    CopyBounded(names, folder, kFindNameCapacity);
    SHFILEOPSTRUCTA operation;
    std::memset(&operation, 0, sizeof operation);
    operation.wFunc = FO_DELETE;
    operation.pFrom = names;
    operation.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    ShellFileOperation(&operation);
}

// A file that cannot be deleted (a running program) goes to the first free "name.k.tmp"
// and, on the NT family, is deleted when the system restarts.
void MoveAside(const char* name) {
    char aside[kFindNameCapacity];
    for (int k = 0; k < kMovedAsideLimit; ++k) {
        if (!MakeMovedAsideName(name, k, aside, sizeof aside)) return;
        if (GetFileAttributesA(aside) != INVALID_FILE_ATTRIBUTES) continue;
        if (!MoveFileA(name, aside)) return;
        if (NtMajorVersion() != 0) MoveFileExA(aside, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        return;
    }
}

}  // namespace

void DeleteMatches(const char* value) {
    if (!DeleteValueStaysInside(value)) {
        LogLine(kMsgDeleteRefused, value);
        return;
    }
    char folder[kFindNameCapacity];
    DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
    if (length == 0 || length >= sizeof folder) return;
    char mask[kFindNameCapacity];
    if (!MakeDeleteMask(folder, value, mask, sizeof mask)) return;

    // The found entry is 7 KiB: on the heap, neither on the stack nor as zeros in the file.
    // The scanner ends its search when it goes.
    FindData* entry = new (Allocate(sizeof(FindData))) FindData;
    FindData& found = *entry;
    DirScanner scanner;
    scanner.SetMask(mask);
    while (scanner.Next(&found)) {
        const char16_t* wide = found.wideName[0] != 0 ? found.wideName : nullptr;
        ClearAttributesByName(found.name, wide);
        if (found.isDirectory && NtMajorVersion() != 4) {
            if (DeleteStopsAtFolder(folder, value)) break;
            if ((found.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
                RemoveDirectoryA(found.name);
            else
                RemoveFolderTree(found.name);
        }
        if (!ExistsByName(found.name, wide)) continue;
        if (DeleteByName(found.name, wide)) continue;
        MoveAside(found.name);
    }
    entry->~FindData();
    Release(entry);
}

}  // namespace zem
