// The Windows time zone for TimeStamp: the system's UTC <-> local file time conversions
// (which apply the bias in force now, as the rest of the system expects).
#include <windows.h>

#include "platform/time_stamp.h"

namespace zem {

namespace {

FILETIME Split(FileTime time) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(time);
    ft.dwHighDateTime = static_cast<DWORD>(time >> 32);
    return ft;
}

FileTime Join(const FILETIME& ft) {
    return static_cast<FileTime>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
}

}  // namespace

FileTime OsUtcToLocal(FileTime utc) {
    FILETIME in = Split(utc);
    FILETIME out;
    return FileTimeToLocalFileTime(&in, &out) ? Join(out) : 0;
}

FileTime OsLocalToUtc(FileTime local) {
    FILETIME in = Split(local);
    FILETIME out;
    return LocalFileTimeToFileTime(&in, &out) ? Join(out) : 0;
}

// GetTickCount64 would keep the module from loading on systems older than Vista; the 32-bit
// count is extended here instead (it wraps after 49.7 days).
uint64_t OsTickMilliseconds() {
    static uint32_t lastTick = 0;
    static uint64_t wraps = 0;
    uint32_t tick = GetTickCount();
    if (tick < lastTick) wraps += uint64_t(1) << 32;
    lastTick = tick;
    return wraps + tick;
}

}  // namespace zem
