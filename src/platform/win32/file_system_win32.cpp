// Windows backend of the file-system operations: attributes, deletion, folders, folder
// times, full paths and directory search. Each call with a name pair takes the wide form on
// the NT family when a wide name is given, the ANSI form with the narrow name otherwise.
#include <windows.h>

#include "platform/file_system.h"
#include "platform/os_file.h"
#include "platform/text.h"

namespace zem {

// char16_t buffers are passed to the wide calls by reinterpreting them as wchar_t.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide calls take UTF-16 units");

namespace {

// Size of the stack buffers for converted ANSI names and for GetFullPathNameA.
constexpr size_t kSystemNameCapacity = 1024;

const wchar_t* AsWide(const char16_t* s) {
    return reinterpret_cast<const wchar_t*>(s);
}

// An empty wide name counts as none and sends the call to the ANSI path.
bool UseWide(const char16_t* wideName) {
    return NtMajorVersion() != 0 && wideName != nullptr && wideName[0] != 0;
}

// The narrow name of a pair for an ANSI call, converted from the wide name when only that
// was given. Null when there is no usable name.
const char* NarrowOf(const char* name, const char16_t* wideName, char* buffer) {
    // A given narrow name is used as is, even when empty. A wide name that does not fit 1024 bytes
    // gives null with ERROR_INVALID_NAME set.
    if (name != nullptr) return name;
    if (wideName != nullptr && WideToNarrow(wideName, buffer, kSystemNameCapacity)) return buffer;
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
}

FileTime FileTimeOf(const FILETIME& time) {
    return (static_cast<FileTime>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Null tells SetFileTime to leave that time unchanged. The stamp is local and ToFileTime converts
// it to UTC; an absent or unconvertible stamp also gives null.
const FILETIME* SystemTimeOf(const TimeStamp* stamp, FILETIME* storage) {
    if (stamp == nullptr || !stamp->IsPresent()) return nullptr;
    FileTime utc = ToFileTime(*stamp);
    if (utc == 0) return nullptr;
    storage->dwLowDateTime = static_cast<DWORD>(utc);
    storage->dwHighDateTime = static_cast<DWORD>(utc >> 32);
    return storage;
}

// Serves both the ANSI and the wide find structures, which use the same field names. The raw times
// stay UTC file times.
template <typename SystemFindData>
void FillCommon(const SystemFindData& found, FindData* data) {
    data->size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    data->attributes = found.dwFileAttributes;
    data->rawCreated = FileTimeOf(found.ftCreationTime);
    data->rawAccessed = FileTimeOf(found.ftLastAccessTime);
    data->rawModified = FileTimeOf(found.ftLastWriteTime);
}

// handle carries the search between calls: kInvalidFindHandle starts one and receives the new
// handle, and any later value continues it. The caller ends it with OsFindClose.
bool FindStepWide(const char16_t* wideMask, FindHandle* handle, FindData* data) {
    WIN32_FIND_DATAW found;
    if (*handle == kInvalidFindHandle) {
        HANDLE search = FindFirstFileW(AsWide(wideMask), &found);
        if (search == INVALID_HANDLE_VALUE) return false;
        *handle = reinterpret_cast<FindHandle>(search);
    } else if (!FindNextFileW(reinterpret_cast<HANDLE>(*handle), &found)) {
        return false;
    }
    CopyBoundedW(data->wideName, reinterpret_cast<const char16_t*>(found.cFileName),
                 kFindNameCapacity);
    const char16_t* alias = reinterpret_cast<const char16_t*>(found.cAlternateFileName);
    // The short name is converted to ANSI and left empty when it does not fit; the wide path fills
    // wideName, not name.
    if (!WideToNarrow(alias, data->shortName, sizeof(data->shortName))) data->shortName[0] = 0;
    FillCommon(found, data);
    return true;
}

bool FindStepNarrow(const char* mask, FindHandle* handle, FindData* data) {
    WIN32_FIND_DATAA found;
    if (*handle == kInvalidFindHandle) {
        HANDLE search = FindFirstFileA(mask, &found);
        if (search == INVALID_HANDLE_VALUE) return false;
        *handle = reinterpret_cast<FindHandle>(search);
    } else if (!FindNextFileA(reinterpret_cast<HANDLE>(*handle), &found)) {
        return false;
    }
    CopyBounded(data->name, found.cFileName, sizeof(data->name));
    CopyBounded(data->shortName, found.cAlternateFileName, sizeof(data->shortName));
    FillCommon(found, data);
    return true;
}

}  // namespace

uint32_t GetAttributesByName(const char* name, const char16_t* wideName) {
    if (UseWide(wideName)) return GetFileAttributesW(AsWide(wideName));
    char buffer[kSystemNameCapacity];
    const char* narrow = NarrowOf(name, wideName, buffer);
    return narrow != nullptr ? GetFileAttributesA(narrow) : kInvalidAttributes;
}

// Any failure to read attributes, not only a missing name, reads as kNameMissing.
LinkState OsLinkStateOf(const char* name, const char16_t* wideName) {
    DWORD attributes = GetAttributesByName(name, wideName);
    if (attributes == INVALID_FILE_ATTRIBUTES) return kNameMissing;
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? kNameIsLink : kNameNotLink;
}

bool SetAttributesByName(const char* name, const char16_t* wideName, uint32_t attributes) {
    // Attributes set on a link would reach what it points to.
    if (OsLinkStateOf(name, wideName) == kNameIsLink) {
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return false;
    }
    if (UseWide(wideName)) return SetFileAttributesW(AsWide(wideName), attributes) != 0;
    char buffer[kSystemNameCapacity];
    const char* narrow = NarrowOf(name, wideName, buffer);
    return narrow != nullptr && SetFileAttributesA(narrow, attributes) != 0;
}

bool DeleteByName(const char* name, const char16_t* wideName) {
    if (UseWide(wideName)) return DeleteFileW(AsWide(wideName)) != 0;
    char buffer[kSystemNameCapacity];
    const char* narrow = NarrowOf(name, wideName, buffer);
    return narrow != nullptr && DeleteFileA(narrow) != 0;
}

// Only file-not-found and path-not-found become kParentMissing; any other failure, such as an
// existing name or an unusable narrow name, is kDirectoryFailed.
MakeDirectoryResult MakeDirectory(const char* name, const char16_t* wideName, uint32_t attributes) {
    BOOL made;
    if (UseWide(wideName)) {
        made = CreateDirectoryW(AsWide(wideName), nullptr);
    } else {
        char buffer[kSystemNameCapacity];
        const char* narrow = NarrowOf(name, wideName, buffer);
        made = narrow != nullptr && CreateDirectoryA(narrow, nullptr);
    }
    if (!made) {
        DWORD error = GetLastError();
        return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? kParentMissing
                                                                                : kDirectoryFailed;
    }
    // The attribute result is ignored, so the folder counts as made even if setting them fails.
    SetAttributesByName(name, wideName, attributes);
    return kDirectoryMade;
}

void SetTimesByName(const char* name, const char16_t* wideName, const TimeStamp* modified,
                    const TimeStamp* created, const TimeStamp* accessed) {
    if (NtMajorVersion() == 0) return;
    // A read-only target cannot be opened for writing: clear its attributes for the moment.
    uint32_t attributes = GetAttributesByName(name, wideName);
    // The attributes are cleared only for a read-only target, and they are restored at the end
    // only when the clear succeeded.
    bool clearedReadOnly = attributes != kInvalidAttributes && (attributes & kAttrReadOnly) != 0 &&
                           ClearAttributesByName(name, wideName);
    // Backup semantics let folders be opened as well as files; a link itself is opened,
    // never what it points to.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE target = INVALID_HANDLE_VALUE;
    if (UseWide(wideName)) {
        target = CreateFileW(AsWide(wideName), GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    } else {
        char buffer[kSystemNameCapacity];
        const char* narrow = NarrowOf(name, wideName, buffer);
        if (narrow != nullptr) {
            target =
                CreateFileA(narrow, GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        }
    }
    if (target != INVALID_HANDLE_VALUE) {
        FILETIME storage[3];
        // SetFileTime takes creation, access and write time in that order. A failed open skips it
        // silently.
        SetFileTime(target, SystemTimeOf(created, &storage[0]), SystemTimeOf(accessed, &storage[1]),
                    SystemTimeOf(modified, &storage[2]));
        CloseHandle(target);
    }
    // Restores the saved attributes through SetAttributesByName, which again refuses a link.
    if (clearedReadOnly) SetAttributesByName(name, wideName, attributes);
}

void FullPathOf(const char* name, char* output, size_t capacity) {
    if (capacity == 0) return;
    char full[kSystemNameCapacity];
    DWORD length = GetFullPathNameA(name, sizeof(full), full, nullptr);
    // On success the returned length excludes the terminator and stays below the buffer size. A
    // failure or too-long result falls back to the name itself, and the copy is skipped when
    // output is name.
    if (length != 0 && length < sizeof(full))
        CopyBounded(output, full, capacity);
    else if (output != name)
        CopyBounded(output, name, capacity);
}

bool OsFindStep(const char* mask, const char16_t* wideMask, FindHandle* handle, FindData* data,
                bool* wideVariant) {
    *wideVariant = UseWide(wideMask);
    if (*wideVariant) return FindStepWide(wideMask, handle, data);
    char buffer[kSystemNameCapacity];
    // An empty narrow mask counts as absent, so the wide mask is converted instead; wideVariant
    // tells the caller whether wideName or name was filled.
    const char* narrow =
        NarrowOf(mask != nullptr && mask[0] != 0 ? mask : nullptr, wideMask, buffer);
    return narrow != nullptr && FindStepNarrow(narrow, handle, data);
}

void OsFindClose(FindHandle handle) {
    // Closing is skipped for a search that never started.
    if (handle != kInvalidFindHandle) FindClose(reinterpret_cast<HANDLE>(handle));
}

}  // namespace zem
