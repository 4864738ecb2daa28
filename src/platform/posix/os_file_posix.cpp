// The file primitives of the host backend on POSIX descriptors. Names are UTF-8: a wide
// name, when given, wins (the host counts as a member of the NT family) and is converted.
// Windows sharing modes have no counterpart here and are ignored.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/os_file.h"
#include "platform/text.h"

namespace zem {

namespace {

// Enough for 1023 UTF-16 units in UTF-8 (three bytes each at most).
constexpr size_t kPathBytes = 4 * 1024;

// The UTF-8 path of a name pair into buffer, the core's '\' separators turned into '/' (as
// the file-system operations do); null when there is none or it does not fit.
const char* PathOf(const char* name, const char16_t* wideName, char* buffer) {
    if (NtMajorVersion() != 0 && wideName != nullptr && wideName[0] != 0) {
        if (!WideToUtf8(wideName, buffer, kPathBytes)) return nullptr;
    } else {
        if (name == nullptr || std::strlen(name) >= kPathBytes) return nullptr;
        std::strcpy(buffer, name);
    }
    for (char* p = buffer; *p != 0; ++p) {
        if (*p == '\\') *p = '/';
    }
    return buffer;
}

constexpr int64_t kUnixEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01
constexpr int64_t kTicksPerSecond = 10000000;

timespec ToTimespec(const TimeStamp* stamp) {
    timespec ts{};
    FileTime utc = stamp != nullptr ? ToFileTime(*stamp) : 0;
    if (utc == 0) {
        ts.tv_nsec = UTIME_OMIT;
        return ts;
    }
    int64_t ticks = static_cast<int64_t>(utc);
    ts.tv_sec = static_cast<time_t>(ticks / kTicksPerSecond - kUnixEpochSeconds);
    ts.tv_nsec = static_cast<long>(ticks % kTicksPerSecond * 100);
    return ts;
}

int Descriptor(OsHandle handle) {
    return static_cast<int>(handle);
}

}  // namespace

OsHandle OsOpenExisting(const char* name, const char16_t* wideName, bool forUpdate, bool) {
    char buffer[kPathBytes];
    const char* path = PathOf(name, wideName, buffer);
    if (path == nullptr) {
        errno = ENOENT;
        return kInvalidOsHandle;
    }
    int fd = open(path, (forUpdate ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return kInvalidOsHandle;
    // Folders cannot be opened as files on the target system either.
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        errno = EISDIR;
        return kInvalidOsHandle;
    }
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

OsHandle OsCreateAlways(const char* name, const char16_t* wideName) {
    char buffer[kPathBytes];
    const char* path = PathOf(name, wideName, buffer);
    if (path == nullptr) {
        errno = ENOENT;
        return kInvalidOsHandle;
    }
    // A link planted under the name is never followed; a file with further hard links loses
    // only this name, so that the other names keep their bytes.
    struct stat info;
    int exclusive = 0;
    if (lstat(path, &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            errno = ELOOP;
            return kInvalidOsHandle;
        }
        if (S_ISREG(info.st_mode) && info.st_nlink > 1) {
            if (unlink(path) != 0) return kInvalidOsHandle;
            exclusive = O_EXCL;
        }
    }
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | exclusive, 0666);
    return fd < 0 ? kInvalidOsHandle : fd;
}

bool OsClose(OsHandle handle) {
    return handle >= 0 && close(Descriptor(handle)) == 0;
}

int64_t OsRead(OsHandle handle, void* buffer, uint32_t count) {
    ssize_t got;
    do {
        got = read(Descriptor(handle), buffer, count);
    } while (got < 0 && errno == EINTR);
    return got < 0 ? -1 : static_cast<int64_t>(got);
}

bool OsWrite(OsHandle handle, const void* data, uint32_t count, uint32_t* written) {
    const char* p = static_cast<const char*>(data);
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = write(Descriptor(handle), p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<uint32_t>(n);
    }
    if (written != nullptr) *written = done;
    return done == count;
}

bool OsSeek(OsHandle handle, int64_t offset, int32_t origin, int64_t* newPosition) {
    static const int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2) {
        errno = EINVAL;
        return false;
    }
    off_t position = lseek(Descriptor(handle), static_cast<off_t>(offset), kWhence[origin]);
    if (position < 0) return false;
    if (newPosition != nullptr) *newPosition = position;
    return true;
}

bool OsTruncateHere(OsHandle handle) {
    off_t position = lseek(Descriptor(handle), 0, SEEK_CUR);
    return position >= 0 && ftruncate(Descriptor(handle), position) == 0;
}

bool OsIsCharOrPipe(OsHandle handle) {
    struct stat info;
    if (fstat(Descriptor(handle), &info) != 0) return false;
    return S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

bool OsSetFileTimes(OsHandle handle, const TimeStamp* modification, const TimeStamp*,
                    const TimeStamp* access) {
    // The host keeps no creation time that can be set.
    timespec times[2] = {ToTimespec(access), ToTimespec(modification)};
    return futimens(Descriptor(handle), times) == 0;
}

bool OsDeleteFile(const char* name, const char16_t* wideName) {
    char buffer[kPathBytes];
    const char* path = PathOf(name, wideName, buffer);
    return path != nullptr && path[0] != 0 && unlink(path) == 0;
}

bool OsSetAttributes(const char* name, const char16_t* wideName, uint32_t attributes) {
    // Only the read-only bit (0x01) has a meaning here: it takes away the write permissions.
    char buffer[kPathBytes];
    const char* path = PathOf(name, wideName, buffer);
    struct stat info;
    if (path == nullptr || lstat(path, &info) != 0) return false;
    if (S_ISLNK(info.st_mode)) {  // chmod would reach the link's target
        errno = ELOOP;
        return false;
    }
    mode_t mode = info.st_mode & 07777;
    mode = (attributes & 0x01) != 0 ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    return chmod(path, mode) == 0;
}

uint32_t OsGetLastError() {
    return static_cast<uint32_t>(errno);
}

void OsSetLastError(uint32_t value) {
    errno = static_cast<int>(value);
}

uint32_t NtMajorVersion() {
    return 10;
}

}  // namespace zem
