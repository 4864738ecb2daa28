// A local date and time in fields, to 100 ns. A stamp whose year is 0 counts as absent.
#pragma once

#include <cstdint>

namespace zem {

struct TimeStamp {
    uint32_t year = 0;   // 0: absent
    uint32_t month = 0;  // 1..12
    uint32_t day = 0;    // 1..31
    uint32_t hour = 0;
    uint32_t minute = 0;
    uint32_t second = 0;
    uint32_t ticks = 0;  // sub-second part in units of 100 ns (0..9999999)
    uint32_t weekday = 0;
    uint32_t yearDay = 0;

    bool IsPresent() const { return year != 0; }
};

// A system file time: 100 ns units since 1 January 1601. UTC unless named local.
using FileTime = uint64_t;

bool IsLeapYear(uint32_t year);
// Fills every field from a UTC file time (converted to local time first).
TimeStamp TimeStampFromFileTime(FileTime utc);
// The UTC file time of a stamp; 0 when the stamp is absent or outside the calendar range
// of file times (years 1601 to 30827).
FileTime ToFileTime(const TimeStamp& stamp);
inline FileTime ToFileTime64(const TimeStamp& stamp) {
    return ToFileTime(stamp);
}
// Year to second and ticks; weekday and yearDay are ignored.
bool SameTime(const TimeStamp& a, const TimeStamp& b);
bool IsLater(const TimeStamp& a, const TimeStamp& b);
inline bool IsLaterOrSame(const TimeStamp& a, const TimeStamp& b) {
    return IsLater(a, b) || SameTime(a, b);
}

// Calendar arithmetic without time zones: fields <-> file time counted in the same zone.
// FileTimeToFields fills every field; FieldsToFileTime returns 0 out of range.
TimeStamp FileTimeToFields(FileTime time);
FileTime FieldsToFileTime(const TimeStamp& stamp);

// The time zone of the system, one implementation per backend. Both return 0 for a time
// they cannot convert.
FileTime OsUtcToLocal(FileTime utc);
FileTime OsLocalToUtc(FileTime local);

// Milliseconds of a clock that never goes back, from an arbitrary start.
uint64_t OsTickMilliseconds();

// MS-DOS date and time (local): bits 25..31 year-1980, 21..24 month, 16..20 day,
// 11..15 hour, 5..10 minute, 0..4 seconds/2.
TimeStamp TimeStampFromDos(uint32_t dosTime);
uint32_t DosFromTimeStamp(const TimeStamp& stamp);

}  // namespace zem
