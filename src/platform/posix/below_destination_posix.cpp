// Host backend of the operations below a destination: the destination folder is opened
// once, every folder below it with openat and O_NOFOLLOW, and the last component is acted
// on with *at calls relative to its folder's descriptor. A folder that turns into a link
// after any check therefore stops the walk instead of leading it elsewhere.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/below_destination.h"
#include "platform/posix/host_file_modes.h"
#include "platform/text.h"

namespace zem {
namespace {

// Enough for 1023 UTF-16 units in UTF-8 (three bytes each at most).
constexpr size_t kBelowPathBytes = 4 * 1024;

bool WideInUse(const BelowName& target) {
    return NtMajorVersion() != 0 && target.wideName != nullptr && target.wideName[0] != 0;
}

// The UTF-8 path of the target with '/' separators, and the byte length of its destination
// part; false when it does not fit.
bool PathAndSkip(const BelowName& target, char* path, size_t* skip) {
    if (WideInUse(target)) {
        char16_t prefix[kBelowPathBytes / 4];
        size_t units = WideLength(target.wideName);
        size_t wideSkip = target.wideSkip < units ? target.wideSkip : units;
        if (wideSkip >= kBelowPathBytes / 4) return false;
        std::memcpy(prefix, target.wideName, wideSkip * sizeof(char16_t));
        prefix[wideSkip] = 0;
        if (!WideToUtf8(prefix, path, kBelowPathBytes)) return false;
        *skip = std::strlen(path);
        if (!WideToUtf8(target.wideName, path, kBelowPathBytes)) return false;
    } else {
        if (target.name == nullptr) return false;
        size_t length = std::strlen(target.name);
        if (length >= kBelowPathBytes) return false;
        std::memcpy(path, target.name, length + 1);
        *skip = target.skip < length ? target.skip : length;
    }
    for (char* p = path; *p != 0; ++p) {
        if (*p == '\\') *p = '/';
    }
    return true;
}

// Closes a descriptor and keeps the errno of the operation before it.
void CloseKeepingError(int descriptor) {
    int error = errno;
    close(descriptor);
    errno = error;
}

int OpenDestination(char* path, size_t end) {
    if (end == 0) return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    char kept = path[end];
    path[end] = 0;
    int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    path[end] = kept;
    return folder;
}

// The folder that holds the target's last component, reached without following a link
// below the destination, and that component (in path); -1 with errno set when there is none.
int OpenParent(const BelowName& target, char* path, const char** leaf) {
    size_t skip = 0;
    if (!PathAndSkip(target, path, &skip)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // A component that only begins inside the destination part ends below it: it is walked.
    size_t start = skip;
    while (start > 0 && path[start - 1] != '/') --start;
    int folder = OpenDestination(path, start);
    if (folder < 0) return -1;
    char* component = path + start;
    for (;;) {
        while (*component == '/') ++component;
        char* end = component + std::strcspn(component, "/");
        char* next = end;
        while (*next == '/') ++next;
        *end = 0;
        bool here = std::strcmp(component, ".") == 0;
        // ".." would climb out of the folder held; the last name must name something.
        if (component == end || std::strcmp(component, "..") == 0 || (here && *next == 0)) {
            CloseKeepingError(folder);
            errno = EINVAL;
            return -1;
        }
        if (*next == 0) {
            *leaf = component;
            return folder;
        }
        if (here) {
            component = next;
            continue;
        }
        int inner = openat(folder, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        close(folder);
        if (inner < 0) {
            errno = error;
            return -1;
        }
        folder = inner;
        component = next;
    }
}

constexpr int kCreateFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

// The name's own file, created or emptied; a file that other hard links share loses only
// this name. The share count is read again on the open descriptor, so a link that appears
// after the first look still never has its bytes truncated.
int CreateIn(int folder, const char* leaf) {
    struct stat info;
    int exclusive = 0;
    if (fstatat(folder, leaf, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        info.st_nlink > 1) {
        if (unlinkat(folder, leaf, 0) != 0) return -1;
        exclusive = O_EXCL;
    }
    int fd = openat(folder, leaf, kCreateFlags | exclusive, 0666);
    if (fd < 0) return -1;
    if (fstat(fd, &info) != 0) {
        CloseKeepingError(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) return fd;  // a device or pipe is written as it is
    if (info.st_nlink > 1) {
        close(fd);
        if (unlinkat(folder, leaf, 0) != 0) return -1;
        return openat(folder, leaf, kCreateFlags | O_EXCL, 0666);
    }
    if (info.st_size != 0 && ftruncate(fd, 0) != 0) {
        CloseKeepingError(fd);
        return -1;
    }
    return fd;
}

bool ChangeMode(int folder, const char* leaf, uint32_t attributes) {
    // Changed on an open descriptor where the file can be opened, so that nothing swapped in
    // after the look is changed; a file that cannot be read is changed by name, which
    // fchmodat refuses for a link.
    struct stat info;
    int fd = openat(folder, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        bool done = fstat(fd, &info) == 0;
        if (done && !S_ISDIR(info.st_mode)) {
            mode_t mode = info.st_mode & 07777;
            mode_t wanted = ModeForAttributes(mode, attributes);
            done = wanted == mode || fchmod(fd, wanted) == 0;
        }
        CloseKeepingError(fd);
        return done;
    }
    if (errno != EACCES || fstatat(folder, leaf, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(info.st_mode)) {
        errno = ELOOP;
        return false;
    }
    mode_t mode = info.st_mode & 07777;
    mode_t wanted = ModeForAttributes(mode, attributes);
    return S_ISDIR(info.st_mode) || wanted == mode ||
           fchmodat(folder, leaf, wanted, AT_SYMLINK_NOFOLLOW) == 0;
}

bool RemoveIn(int folder, const char* leaf) {
    struct stat info;
    if (fstatat(folder, leaf, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    // A read-only file is refused as on the target system.
    if (S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0) {
        errno = EACCES;
        return false;
    }
    return unlinkat(folder, leaf, 0) == 0;
}

}  // namespace

OsHandle OsCreateBelow(const BelowName& target) {
    char path[kBelowPathBytes];
    const char* leaf = nullptr;
    int folder = OpenParent(target, path, &leaf);
    if (folder < 0) return kInvalidOsHandle;
    int fd = CreateIn(folder, leaf);
    CloseKeepingError(folder);
    return fd < 0 ? kInvalidOsHandle : fd;
}

MakeDirectoryResult MakeDirectoryBelow(const BelowName& target, uint32_t) {
    // Folders keep their permissions on the host, as the target system ignores read-only on
    // folders: the attributes have nothing to change.
    char path[kBelowPathBytes];
    const char* leaf = nullptr;
    int folder = OpenParent(target, path, &leaf);
    bool made = folder >= 0 && mkdirat(folder, leaf, 0777) == 0;
    if (folder >= 0) CloseKeepingError(folder);
    if (made) return kDirectoryMade;
    return (errno == ENOENT || errno == ENOTDIR) ? kParentMissing : kDirectoryFailed;
}

bool SetAttributesBelow(const BelowName& target, uint32_t attributes) {
    char path[kBelowPathBytes];
    const char* leaf = nullptr;
    int folder = OpenParent(target, path, &leaf);
    if (folder < 0) return false;
    bool done = ChangeMode(folder, leaf, attributes);
    CloseKeepingError(folder);
    return done;
}

void SetTimesBelow(const BelowName& target, const TimeStamp* modified, const TimeStamp*,
                   const TimeStamp* accessed) {
    // The host keeps no creation time that can be set.
    timespec times[2] = {HostTimespecOf(accessed), HostTimespecOf(modified)};
    if (times[0].tv_nsec == UTIME_OMIT && times[1].tv_nsec == UTIME_OMIT) return;
    char path[kBelowPathBytes];
    const char* leaf = nullptr;
    int folder = OpenParent(target, path, &leaf);
    if (folder < 0) return;
    (void)utimensat(folder, leaf, times, AT_SYMLINK_NOFOLLOW);
    CloseKeepingError(folder);
}

bool DeleteBelow(const BelowName& target) {
    char path[kBelowPathBytes];
    const char* leaf = nullptr;
    int folder = OpenParent(target, path, &leaf);
    if (folder < 0) return false;
    bool removed = RemoveIn(folder, leaf);
    CloseKeepingError(folder);
    return removed;
}

}  // namespace zem
