// The file primitives of the Windows backend. Each call with a name pair takes the wide
// form on the NT family when a wide name is given, the ANSI form with the narrow name
// otherwise. Also the version test every NT check goes through.
#include <windows.h>

#include "platform/os_file.h"
#include "platform/text.h"

namespace zem {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide calls take UTF-16 units");

namespace {

constexpr size_t kOsNameCapacity = 1024;  // every name buffer of the system

const wchar_t* AsWide(const char16_t* s) {
    return reinterpret_cast<const wchar_t*>(s);
}

HANDLE AsHandle(OsHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

bool UseWide(const char16_t* wideName) {
    return NtMajorVersion() != 0 && wideName != nullptr && wideName[0] != 0;
}

// The narrow name of a pair for an ANSI call; converted from the wide name when the
// caller gave only that. Null when there is no usable name.
const char* NarrowOf(const char* name, const char16_t* wideName, char* buffer) {
    if (name != nullptr) return name;
    if (wideName != nullptr && WideToNarrow(wideName, buffer, kOsNameCapacity)) return buffer;
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
}

OsHandle OpenByName(const char* name, const char16_t* wideName, DWORD access, DWORD share,
                    DWORD disposition, DWORD flags) {
    HANDLE h;
    if (UseWide(wideName)) {
        h = CreateFileW(AsWide(wideName), access, share, nullptr, disposition, flags, nullptr);
    } else {
        char buffer[kOsNameCapacity];
        const char* narrow = NarrowOf(name, wideName, buffer);
        if (narrow == nullptr) return kInvalidOsHandle;
        h = CreateFileA(narrow, access, share, nullptr, disposition, flags, nullptr);
    }
    return reinterpret_cast<OsHandle>(h);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Opens the name itself, a link or a folder included, without following it.
constexpr DWORD kNoFollowFlags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

// The attributes SetFileAttributes can give or take; it leaves the others as they are.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

DWORD AttributesOf(const char* name, const char16_t* wideName) {
    if (UseWide(wideName)) return GetFileAttributesW(AsWide(wideName));
    char buffer[kOsNameCapacity];
    const char* narrow = NarrowOf(name, wideName, buffer);
    return narrow != nullptr ? GetFileAttributesA(narrow) : INVALID_FILE_ATTRIBUTES;
}

FILETIME ToSystemFileTime(FileTime time) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(time);
    ft.dwHighDateTime = static_cast<DWORD>(time >> 32);
    return ft;
}

}  // namespace

OsHandle OsOpenExisting(const char* name, const char16_t* wideName, bool forUpdate, bool shared) {
    DWORD access = GENERIC_READ | (forUpdate ? GENERIC_WRITE : 0);
    DWORD share = FILE_SHARE_READ | (shared ? FILE_SHARE_WRITE : 0);
    return OpenByName(name, wideName, access, share, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
}

OsHandle OsCreateAlways(const char* name, const char16_t* wideName) {
    // Most output names are new: one call creates them, and nothing can have slipped in
    // between a look and the creation.
    OsHandle created = OpenByName(name, wideName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    if (created != kInvalidOsHandle) return created;
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return kInvalidOsHandle;
    // What exists under the name is looked at, never followed: a link or junction is
    // refused, and a file with further hard links loses only this name, so that the other
    // names keep their bytes.
    OsHandle existing = OpenByName(name, wideName, 0, kShareAll, OPEN_EXISTING, kNoFollowFlags);
    if (existing != kInvalidOsHandle) {
        BY_HANDLE_FILE_INFORMATION info;
        bool known = GetFileInformationByHandle(AsHandle(existing), &info) != 0;
        CloseHandle(AsHandle(existing));
        if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            SetLastError(ERROR_CANT_RESOLVE_FILENAME);
            return kInvalidOsHandle;
        }
        if (known && info.nNumberOfLinks > 1 && !OsDeleteFile(name, wideName))
            return kInvalidOsHandle;
    }
    return OpenByName(name, wideName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
}

bool OsClose(OsHandle handle) {
    return handle != kInvalidOsHandle && CloseHandle(AsHandle(handle)) != 0;
}

int64_t OsRead(OsHandle handle, void* buffer, uint32_t count) {
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle), buffer, count, &got, nullptr)) return -1;
    return got;
}

bool OsWrite(OsHandle handle, const void* data, uint32_t count, uint32_t* written) {
    DWORD done = 0;
    BOOL ok = WriteFile(AsHandle(handle), data, count, &done, nullptr);
    if (written != nullptr) *written = done;
    return ok && done == count;
}

bool OsSeek(OsHandle handle, int64_t offset, int32_t origin, int64_t* newPosition) {
    LARGE_INTEGER distance;
    LARGE_INTEGER position;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(AsHandle(handle), distance, &position, static_cast<DWORD>(origin))) {
        return false;
    }
    if (newPosition != nullptr) *newPosition = position.QuadPart;
    return true;
}

bool OsTruncateHere(OsHandle handle) {
    return SetEndOfFile(AsHandle(handle)) != 0;
}

bool OsIsCharOrPipe(OsHandle handle) {
    DWORD type = GetFileType(AsHandle(handle));
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

bool OsSetFileTimes(OsHandle handle, const TimeStamp* modification, const TimeStamp* creation,
                    const TimeStamp* access) {
    FILETIME times[3];
    const FILETIME* given[3] = {};
    const TimeStamp* stamps[3] = {creation, access, modification};  // the system's order
    for (int i = 0; i < 3; i++) {
        if (stamps[i] == nullptr || !stamps[i]->IsPresent()) continue;
        times[i] = ToSystemFileTime(ToFileTime(*stamps[i]));
        given[i] = &times[i];
    }
    return SetFileTime(AsHandle(handle), given[0], given[1], given[2]) != 0;
}

bool OsDeleteFile(const char* name, const char16_t* wideName) {
    if (UseWide(wideName)) return DeleteFileW(AsWide(wideName)) != 0;
    char buffer[kOsNameCapacity];
    const char* narrow = NarrowOf(name, wideName, buffer);
    return narrow != nullptr && DeleteFileA(narrow) != 0;
}

bool OsSetAttributes(const char* name, const char16_t* wideName, uint32_t attributes) {
    uint32_t current = AttributesOf(name, wideName);
    if (current != INVALID_FILE_ATTRIBUTES && (current & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return false;
    }
    // Setting opens the file once more; a new file mostly has the wanted ones already.
    if (current != INVALID_FILE_ATTRIBUTES &&
        (current & kSettableAttributes) == (attributes & kSettableAttributes))
        return true;
    if (UseWide(wideName)) return SetFileAttributesW(AsWide(wideName), attributes) != 0;
    char buffer[kOsNameCapacity];
    const char* narrow = NarrowOf(name, wideName, buffer);
    return narrow != nullptr && SetFileAttributesA(narrow, attributes) != 0;
}

uint32_t OsGetLastError() {
    return GetLastError();
}

void OsSetLastError(uint32_t value) {
    SetLastError(value);
}

uint32_t NtMajorVersion() {
    static DWORD platformId = static_cast<DWORD>(-1);
    static DWORD majorVersion = 0;
    if (platformId == static_cast<DWORD>(-1)) {
        OSVERSIONINFOA info = {};
        info.dwOSVersionInfoSize = sizeof info;  // 148 bytes
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (GetVersionExA(&info)) {
#pragma GCC diagnostic pop
            platformId = info.dwPlatformId;
            majorVersion = info.dwMajorVersion;
        } else {
            platformId = 0;
        }
    }
    return platformId == VER_PLATFORM_WIN32_NT ? majorVersion : 0;
}

}  // namespace zem
