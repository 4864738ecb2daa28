// Host backend of the file-system operations. Names keep the core's Windows conventions:
// '\' separates folders and becomes '/' here, a wide name wins (the host counts as a member
// of the NT family) and is converted to UTF-8. Attributes map onto permissions (read-only
// is a file without write permission, 0x10 a folder), and a read-only file is not deleted,
// so that the core meets the same rules as on the target system.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/file_system.h"
#include "platform/os_file.h"
#include "platform/path_names.h"
#include "platform/posix/host_file_modes.h"
#include "platform/text.h"

namespace zem {
namespace {

// Enough for 1023 UTF-16 units in UTF-8, and for a working folder in front of a name.
constexpr size_t kHostPathBytes = 8 * 1024;
constexpr int64_t kUnixEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01
constexpr int64_t kTicksPerSecond = 10000000;

// The host path of a name pair; false when there is none or it does not fit.
bool HostPath(const char* name, const char16_t* wideName, char* path) {
    if (NtMajorVersion() != 0 && wideName != nullptr && wideName[0] != 0) {
        if (!WideToUtf8(wideName, path, kHostPathBytes)) return false;
    } else {
        if (name == nullptr || std::strlen(name) >= kHostPathBytes) return false;
        std::strcpy(path, name);
    }
    for (char* p = path; *p != 0; ++p) {
        if (*p == '\\') *p = '/';
    }
    return true;
}

mode_t UmaskBits() {
    static const mode_t bits = [] {
        mode_t current = umask(0);
        umask(current);
        return current;
    }();
    return bits;
}

uint32_t AttributesOf(const struct stat& info) {
    uint32_t attributes = S_ISDIR(info.st_mode) ? kAttrDirectory : kAttrArchive;
    if ((info.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
    return attributes;
}

FileTime FileTimeOf(const timespec& time) {
    int64_t seconds = static_cast<int64_t>(time.tv_sec) + kUnixEpochSeconds;
    if (seconds < 0) return 0;
    return static_cast<FileTime>(seconds * kTicksPerSecond + time.tv_nsec / 100);
}

// Lexical normalisation of an absolute path in place: empty and "." components go, ".."
// removes the component before it (never the root), a final separator stays.
void NormalizeAbsolute(char* path) {
    size_t length = std::strlen(path);
    bool finalSeparator = length > 1 && path[length - 1] == '/';
    size_t write = 1;  // path[0] is the root '/'
    const char* p = path + 1;
    while (*p != 0) {
        const char* end = std::strchr(p, '/');
        if (end == nullptr) end = p + std::strlen(p);
        size_t n = static_cast<size_t>(end - p);
        if (n == 2 && p[0] == '.' && p[1] == '.') {
            while (write > 1 && path[write - 1] != '/') --write;
            if (write > 1) --write;
        } else if (n != 0 && !(n == 1 && p[0] == '.')) {
            if (write > 1) path[write++] = '/';
            std::memmove(path + write, p, n);
            write += n;
        }
        p = *end != 0 ? end + 1 : end;
    }
    if (finalSeparator && write > 1) path[write++] = '/';
    path[write] = 0;
}

void FillFromStat(const struct stat& info, const char* foundName, FindData* data) {
    CopyBounded(data->name, foundName, sizeof(data->name));
    data->wideName[0] = 0;
    data->shortName[0] = 0;  // the host has no 8.3 aliases
    data->size = S_ISDIR(info.st_mode) ? 0 : static_cast<uint64_t>(info.st_size);
    data->attributes = AttributesOf(info);
    data->rawModified = FileTimeOf(info.st_mtim);
    data->rawAccessed = FileTimeOf(info.st_atim);
    data->rawCreated = data->rawModified;  // stat reports no creation time
}

// One search: a folder listing filtered by the mask's name part, or, for a name without
// wildcards, one lookup of that name.
struct HostSearch {
    DIR* dir;
    bool single;
    bool done;
    char folder[kHostPathBytes];  // with its final '/', or empty for the working folder
    char pattern[kHostPathBytes];
};

HostSearch* StartSearch(const char* mask, const char16_t* wideMask) {
    char path[kHostPathBytes];
    if (!HostPath(mask, wideMask, path) || path[0] == 0) return nullptr;
    const char* slash = std::strrchr(path, '/');
    const char* namePart = slash != nullptr ? slash + 1 : path;
    if (namePart[0] == 0) return nullptr;
    HostSearch* search = static_cast<HostSearch*>(Allocate(sizeof(HostSearch)));
    std::memset(search, 0, sizeof(HostSearch));
    size_t folderLength = static_cast<size_t>(namePart - path);
    std::memcpy(search->folder, path, folderLength);
    search->folder[folderLength] = 0;
    std::strcpy(search->pattern, namePart);
    search->single = !HasWildcards(namePart, nullptr);
    if (!search->single) {
        search->dir = opendir(folderLength != 0 ? search->folder : ".");
        if (search->dir == nullptr) {
            Release(search);
            return nullptr;
        }
    }
    return search;
}

bool StatEntry(const HostSearch& search, const char* entryName, struct stat* info) {
    char full[2 * kHostPathBytes];
    size_t folderLength = std::strlen(search.folder);
    size_t nameLength = std::strlen(entryName);
    if (folderLength + nameLength >= sizeof(full)) return false;
    std::memcpy(full, search.folder, folderLength);
    std::memcpy(full + folderLength, entryName, nameLength + 1);
    // A dangling link is still an entry of the folder.
    return stat(full, info) == 0 || lstat(full, info) == 0;
}

}  // namespace

mode_t ModeForAttributes(mode_t mode, uint32_t attributes) {
    if ((attributes & kAttrReadOnly) != 0) return mode & ~static_cast<mode_t>(0222);
    if ((mode & S_IWUSR) == 0) return mode | S_IWUSR | (0222 & ~UmaskBits());
    return mode;
}

timespec HostTimespecOf(const TimeStamp* stamp) {
    timespec time{};
    FileTime utc = (stamp != nullptr && stamp->IsPresent()) ? ToFileTime(*stamp) : 0;
    if (utc == 0) {
        time.tv_nsec = UTIME_OMIT;
        return time;
    }
    time.tv_sec =
        static_cast<time_t>(static_cast<int64_t>(utc / kTicksPerSecond) - kUnixEpochSeconds);
    time.tv_nsec = static_cast<long>(utc % kTicksPerSecond * 100);
    return time;
}

uint32_t GetAttributesByName(const char* name, const char16_t* wideName) {
    char path[kHostPathBytes];
    struct stat info;
    if (!HostPath(name, wideName, path) || stat(path, &info) != 0) return kInvalidAttributes;
    return AttributesOf(info);
}

LinkState OsLinkStateOf(const char* name, const char16_t* wideName) {
    char path[kHostPathBytes];
    struct stat info;
    if (!HostPath(name, wideName, path)) return kNameMissing;
    if (lstat(path, &info) != 0) return kNameMissing;
    return S_ISLNK(info.st_mode) ? kNameIsLink : kNameNotLink;
}

bool SetAttributesByName(const char* name, const char16_t* wideName, uint32_t attributes) {
    char path[kHostPathBytes];
    struct stat info;
    if (!HostPath(name, wideName, path) || lstat(path, &info) != 0) return false;
    if (S_ISLNK(info.st_mode)) {  // chmod would reach the link's target
        errno = ELOOP;
        return false;
    }
    if (S_ISDIR(info.st_mode)) return true;
    mode_t mode = info.st_mode & 07777;
    mode_t wanted = ModeForAttributes(mode, attributes);
    return wanted == mode || chmod(path, wanted) == 0;
}

bool DeleteByName(const char* name, const char16_t* wideName) {
    char path[kHostPathBytes];
    struct stat info;
    if (!HostPath(name, wideName, path) || lstat(path, &info) != 0) return false;
    if (S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0) {
        errno = EACCES;
        return false;
    }
    return unlink(path) == 0;
}

MakeDirectoryResult MakeDirectory(const char* name, const char16_t* wideName, uint32_t attributes) {
    char path[kHostPathBytes];
    if (!HostPath(name, wideName, path)) return kDirectoryFailed;
    if (mkdir(path, 0777) != 0) {
        return (errno == ENOENT || errno == ENOTDIR) ? kParentMissing : kDirectoryFailed;
    }
    SetAttributesByName(name, wideName, attributes);
    return kDirectoryMade;
}

void SetTimesByName(const char* name, const char16_t* wideName, const TimeStamp* modified,
                    const TimeStamp*, const TimeStamp* accessed) {
    // Setting times needs ownership, not write permission, so read-only targets need no
    // detour here; the host keeps no creation time that could be set.
    char path[kHostPathBytes];
    if (NtMajorVersion() == 0 || !HostPath(name, wideName, path)) return;
    timespec times[2] = {HostTimespecOf(accessed), HostTimespecOf(modified)};
    if (times[0].tv_nsec == UTIME_OMIT && times[1].tv_nsec == UTIME_OMIT) return;
    (void)utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW);
}

void FullPathOf(const char* name, char* output, size_t capacity) {
    if (capacity == 0) return;
    char path[kHostPathBytes];
    char full[2 * kHostPathBytes];
    bool resolved = HostPath(name, nullptr, path) && path[0] != 0;
    if (resolved && path[0] != '/') {
        resolved = getcwd(full, kHostPathBytes) != nullptr;
        if (resolved) {
            std::strcat(full, "/");
            std::strcat(full, path);
        }
    } else if (resolved) {
        std::strcpy(full, path);
    }
    if (resolved) {
        NormalizeAbsolute(full);
        resolved = std::strlen(full) < kFindNameCapacity;
    }
    if (resolved)
        CopyBounded(output, full, capacity);
    else if (output != name)
        CopyBounded(output, name, capacity);
}

bool OsFindStep(const char* mask, const char16_t* wideMask, FindHandle* handle, FindData* data,
                bool* wideVariant) {
    *wideVariant = false;  // UTF-8 is the host's narrow form
    if (*handle == kInvalidFindHandle) {
        HostSearch* started = StartSearch(mask, wideMask);
        if (started == nullptr) return false;
        *handle = reinterpret_cast<FindHandle>(started);
    }
    HostSearch& search = *reinterpret_cast<HostSearch*>(*handle);
    struct stat info;
    if (search.single) {
        if (search.done) return false;
        search.done = true;
        if (!StatEntry(search, search.pattern, &info)) return false;
        FillFromStat(info, search.pattern, data);
        return true;
    }
    while (dirent* entry = readdir(search.dir)) {
        if (!WildMatch(search.pattern, entry->d_name)) continue;
        if (!StatEntry(search, entry->d_name, &info)) continue;
        FillFromStat(info, entry->d_name, data);
        return true;
    }
    return false;
}

void OsFindClose(FindHandle handle) {
    if (handle == kInvalidFindHandle) return;
    HostSearch* search = reinterpret_cast<HostSearch*>(handle);
    if (search->dir != nullptr) closedir(search->dir);
    Release(search);
}

}  // namespace zem
