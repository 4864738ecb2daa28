// DiskFile: the one object through which files are read and written. It wraps one OS file
// handle and its name pair, and routes every failure to the error handler, so callers can
// treat reads and writes as if they never failed. Open files are remembered in a
// process-wide table so a fatal exit can close them and remove unfinished output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os_file.h"
#include "platform/time_stamp.h"

namespace zem {

struct BelowName;

enum SeekOrigin : int32_t { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

constexpr size_t kNameCapacity = 1024;  // narrow bytes or wide units, terminator included

class DiskFile {
public:
    DiskFile();
    virtual ~DiskFile();
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    // Name pairs: narrow (ANSI code page; UTF-8 on the host; may be null when wide is
    // given) and wide (UTF-16; may be null or empty).
    [[nodiscard]] bool OpenExisting(const char* name, const char16_t* wideName, bool forUpdate,
                                    bool shared);
    [[nodiscard]] bool OpenOrReport(const char* name, const char16_t* wideName);
    [[nodiscard]] bool CreateEmpty(const char* name, const char16_t* wideName);
    [[nodiscard]] bool CreateOrReport(const char* name, const char16_t* wideName);
    // Creates a file below a destination (see below_destination.h); its attributes and its
    // removal take the same way down, never through a link.
    [[nodiscard]] bool CreateBelow(const BelowName& target);

    bool Close();
    bool CloseAndRemove();

    // A short count or 0 at the end of the file is returned as it is; a failure is fatal.
    uint32_t Read(void* buffer, uint32_t count);
    // One OS read; -1 on failure.
    int64_t ReadRaw(void* buffer, uint32_t count);
    // Reads see the file as ending at end (until it is closed or opened again): bytes an
    // executable's signature appended behind the archive are never taken as archive data.
    void EndReadsAt(int64_t end) { readEnd = end; }
    uint8_t ReadByte();
    // Writes the whole block; a failure is retried or fatal.
    void Write(const void* data, uint32_t count);

    void Seek(int64_t offset, SeekOrigin origin);
    [[nodiscard]] bool TrySeek(int64_t offset, SeekOrigin origin);
    int64_t Tell();
    int64_t Length();
    bool TruncateHere();
    // Gives the file that length, the position back at the start; false (nothing changed)
    // where the file cannot seek there.
    bool Preallocate(int64_t length);
    bool SetTimes(const TimeStamp* modification, const TimeStamp* creation,
                  const TimeStamp* access);
    bool SetAttributes(uint32_t attributes);
    bool IsCharOrPipe();

    bool IsOpen() const { return handle != kInvalidOsHandle; }
    const char* Name() const { return name; }
    const char16_t* WideName() const { return wideName; }
    uint32_t CloseCount() const { return closeCount; }
    bool CreatedHere() const { return createdHere; }

    // Closes every registered file; created ones are removed. True when all closed.
    static bool CloseAllFiles();

private:
    void StoreNames(const char* narrow, const char16_t* wide);
    void Register();
    void Unregister();
    void DropOpenHandle();
    [[nodiscard]] bool Create(const char* narrow, const char16_t* wide, const BelowName* below);
    BelowName Below() const;

    OsHandle handle = kInvalidOsHandle;
    bool createdHere = false;
    bool reportErrors = true;
    bool isDevice = false;  // the open handle is a character device or a pipe
    bool createdBelow = false;
    size_t belowSkip = 0;
    size_t belowWideSkip = 0;
    char name[kNameCapacity] = {};
    char16_t wideName[kNameCapacity] = {};
    uint32_t closeCount = 0;
    int64_t readEnd = -1;  // -1: the file's own end
};

// Restores a file's position when it goes out of scope, unless the file was closed
// meanwhile (even if it was opened again).
class PositionGuard {
public:
    explicit PositionGuard(DiskFile& file);
    ~PositionGuard();
    PositionGuard(const PositionGuard&) = delete;
    PositionGuard& operator=(const PositionGuard&) = delete;

private:
    DiskFile& file;
    int64_t savedPosition;
    uint32_t savedCloseCount;
};

}  // namespace zem
