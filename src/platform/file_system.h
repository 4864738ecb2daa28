// File-system operations on names rather than open files: attributes, existence, deletion,
// folder creation, folder times, full paths, and the directory scanner. Every name is a
// name pair (narrow in the ANSI code page, optional wide UTF-16): the wide call is used when
// NtMajorVersion() is not zero and the wide name is present and not empty. Nothing here
// reports errors; OsGetLastError() tells a caller why an operation failed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/time_stamp.h"

namespace zem {

constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFF;

// The attribute word, or kInvalidAttributes when it cannot be read. On the host, folders
// carry 0x10, files 0x20, and 0x01 when the owner may not write.
uint32_t GetAttributesByName(const char* name, const char16_t* wideName);
// On the host only the read-only bit of a file has an effect: set, it removes every write
// permission; clear, it restores the owner's (and what the umask allows). Folders keep
// their permissions, as the target system ignores read-only on folders.
bool SetAttributesByName(const char* name, const char16_t* wideName, uint32_t attributes);
inline bool ClearAttributesByName(const char* name, const char16_t* wideName) {
    return SetAttributesByName(name, wideName, 0);
}
inline bool ExistsByName(const char* name, const char16_t* wideName) {
    return GetAttributesByName(name, wideName) != kInvalidAttributes;
}
inline bool IsDirectoryAttr(uint32_t attributes) {
    return attributes != kInvalidAttributes && (attributes & kAttrDirectory) != 0;
}
// Deletes a file (not a folder). A read-only file is refused, on the host as well; callers
// clear its attributes first when they mean to replace it.
bool DeleteByName(const char* name, const char16_t* wideName);

// Link checks, so that nothing is ever written, truncated, given attributes or times, or
// deleted through a link planted where output goes. LinkState tells what one name is.
enum LinkState : int {
    kNameMissing = 0,
    kNameNotLink = 1,
    kNameIsLink = 2,  // a symbolic link, junction or other reparse point (also dangling)
};
// The backend's answer for one name (never following it).
LinkState OsLinkStateOf(const char* name, const char16_t* wideName);
// True when the name itself, or a folder on its way whose name ends after its first skip
// bytes (narrow) or wideSkip units (wide, when the wide form is the one in use), is a link.
// The folders of the first skip bytes (the destination the caller chose) are not checked;
// the walk ends at the first component that does not exist.
[[nodiscard]] bool LinkOnPath(const char* name, const char16_t* wideName, size_t skip,
                              size_t wideSkip);

enum MakeDirectoryResult : int {
    kDirectoryMade = 0,
    kDirectoryFailed = 1,  // any other failure, also when the folder exists already
    kParentMissing = 2,
};
// Creates one folder and gives it the attributes.
MakeDirectoryResult MakeDirectory(const char* name, const char16_t* wideName, uint32_t attributes);
// Creates every folder named by the part before each '\' (only '\': callers convert '/'
// first), and the whole name too unless skipLast is set or the name ends with a separator.
// True only when every one of them was created by this call; a chain whose folders existed
// already (or that starts at a root, which always fails) gives false.
bool CreateFolderChain(const char* name, const char16_t* wideName, bool skipLast);

// Sets the times of a file or folder on the NT family (the host counts as one); absent
// stamps (null or year 0) leave that time alone. A read-only target stays read-only.
void SetTimesByName(const char* name, const char16_t* wideName, const TimeStamp* modified,
                    const TimeStamp* created, const TimeStamp* accessed);

// The full path of a narrow name into output; when the system cannot give one that fits
// 1024 bytes, the name itself. output may be name.
void FullPathOf(const char* name, char* output, size_t capacity);

constexpr size_t kFindNameCapacity = 1024;

// One directory entry found by a scan.
struct FindData {
    char name[kFindNameCapacity];          // the folder part of the mask and the found name
    char16_t wideName[kFindNameCapacity];  // the same; empty when it is plain ASCII
    uint64_t size;
    uint32_t attributes;
    bool isDirectory;
    TimeStamp modified;
    TimeStamp created;
    TimeStamp accessed;
    char shortName[kFindNameCapacity];  // the 8.3 alias, empty when the system has none
    FileTime rawCreated;                // UTC, as the system gave them
    FileTime rawAccessed;
    FileTime rawModified;
};

using FindHandle = intptr_t;
constexpr FindHandle kInvalidFindHandle = -1;

// Lists the entries that match a mask ("dir\*.txt"), never "." or "..".
class DirScanner {
public:
    DirScanner() = default;
    ~DirScanner();
    DirScanner(const DirScanner&) = delete;
    DirScanner& operator=(const DirScanner&) = delete;

    // A new search starts; the wide mask is converted from the narrow one when not given.
    void SetMask(const char* narrowMask, const char16_t* wideMaskOrNull = nullptr);
    // The next entry; false at the end, with an empty mask, or when the system refuses.
    [[nodiscard]] bool Next(FindData* data);

private:
    char mask[kFindNameCapacity] = {};
    char16_t wideMask[kFindNameCapacity] = {};
    bool first = true;
    FindHandle findHandle = kInvalidFindHandle;
};

// Looks up one named file or folder; false when it does not exist or the name has
// wildcards (then the file system is not asked).
[[nodiscard]] bool FindSingle(const char* name, const char16_t* wideName, FindData* data);

// Backend primitives of the scanner. OsFindStep starts a search for the mask pair when
// *handle is kInvalidFindHandle and continues it otherwise; it fills the bare found name
// into data->wideName (*wideVariant true) or data->name (false), and shortName, size,
// attributes and the raw times. False when no further entry exists.
bool OsFindStep(const char* mask, const char16_t* wideMask, FindHandle* handle, FindData* data,
                bool* wideVariant);
void OsFindClose(FindHandle handle);

}  // namespace zem
