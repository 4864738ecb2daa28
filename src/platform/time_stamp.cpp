// TimeStamp conversions: MS-DOS date-time words, file times (100 ns since 1601) and the
// calendar arithmetic between fields and file times. Only the shift between UTC and local
// time comes from the backend (OsUtcToLocal / OsLocalToUtc).
#include "platform/time_stamp.h"

namespace zem {

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;
constexpr uint64_t kTicksPerDay = kTicksPerSecond * 86400;
constexpr uint32_t kFirstYear = 1601;  // file time 0 is 1 January 1601, a Monday
constexpr uint32_t kLastYear = 30827;  // the last year the system's calendar accepts
constexpr uint32_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Month must already be 1..12 because it indexes the table directly; February gains a day in leap
// years.
uint32_t DaysInMonth(uint32_t year, uint32_t month) {
    return kDaysInMonth[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// Days from 1 January 1601 to 1 January of year (year >= 1601).
uint64_t DaysBeforeYear(uint32_t year) {
    // Counts whole years and the leap days between them. For year 1605: y=1604 and base=1600, so
    // (1604-1600)*365=1460; leapsUpTo(1604)=401-16+4=389 and leapsUpTo(1600)=388, so the result is
    // 1461, matching 1601 to 1603 at 365 days plus leap year 1604.
    uint64_t y = year - 1;
    uint64_t base = kFirstYear - 1;
    auto leapsUpTo = [](uint64_t v) { return v / 4 - v / 100 + v / 400; };
    return (y - base) * 365 + leapsUpTo(y) - leapsUpTo(base);
}

// Sums the lengths of the months before month; for March 2000 that is 31+29=60.
uint32_t DaysBeforeMonth(uint32_t year, uint32_t month) {
    uint32_t days = 0;
    for (uint32_t m = 1; m < month; m++) days += DaysInMonth(year, m);
    return days;
}

}  // namespace

bool IsLeapYear(uint32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

TimeStamp FileTimeToFields(FileTime time) {
    TimeStamp stamp;
    uint64_t days = time / kTicksPerDay;
    uint64_t rest = time % kTicksPerDay;
    // Day 0 is a Monday and gives 1, so Sunday is 0; day 6 (7 January 1601) gives (6+1)%7=0.
    stamp.weekday = static_cast<uint32_t>((days + 1) % 7);
    // Estimate the year from below, then step forward; at most a few steps.
    uint32_t year = kFirstYear + static_cast<uint32_t>(days / 366);
    while (DaysBeforeYear(year + 1) <= days) year++;
    // days/366 never exceeds the whole years elapsed, so the estimate above starts at or before
    // the right year; yearDay counts from 0.
    uint32_t yearDay = static_cast<uint32_t>(days - DaysBeforeYear(year));
    // Subtracts month lengths while the remainder reaches a whole month. yearDay 59 gives 1 March
    // in 2001 (59-31=28, 28>=28) but 29 February in 2000 (28<29).
    uint32_t month = 1;
    uint32_t dayInYear = yearDay;
    while (dayInYear >= DaysInMonth(year, month)) dayInYear -= DaysInMonth(year, month++);
    stamp.year = year;
    stamp.month = month;
    stamp.day = dayInYear + 1;
    stamp.yearDay = yearDay;
    uint64_t seconds = rest / kTicksPerSecond;
    // rest is below one day, so hour stays within 0..23.
    stamp.hour = static_cast<uint32_t>(seconds / 3600);
    stamp.minute = static_cast<uint32_t>(seconds / 60 % 60);
    stamp.second = static_cast<uint32_t>(seconds % 60);
    stamp.ticks = static_cast<uint32_t>(rest % kTicksPerSecond);
    return stamp;
}

FileTime FieldsToFileTime(const TimeStamp& s) {
    // The month test comes before DaysInMonth, so the table is only read with month 1..12; a year
    // of 0 (absent) fails the first test. The first instant of 1601 also yields 0.
    if (s.year < kFirstYear || s.year > kLastYear || s.month < 1 || s.month > 12 || s.day < 1 ||
        s.day > DaysInMonth(s.year, s.month) || s.hour > 23 || s.minute > 59 || s.second > 59 ||
        s.ticks >= kTicksPerSecond) {
        return 0;
    }
    uint64_t days = DaysBeforeYear(s.year) + DaysBeforeMonth(s.year, s.month) + s.day - 1;
    // Each field is at most 59 or 23 here, so the 32-bit products cannot overflow before they are
    // added to the 64-bit day seconds.
    uint64_t seconds = days * 86400 + s.hour * 3600u + s.minute * 60u + s.second;
    return seconds * kTicksPerSecond + s.ticks;
}

TimeStamp TimeStampFromFileTime(FileTime utc) {
    // When the backend cannot convert it returns 0, and the fields become midnight, 1 January
    // 1601.
    return FileTimeToFields(OsUtcToLocal(utc));
}

FileTime ToFileTime(const TimeStamp& stamp) {
    FileTime local = FieldsToFileTime(stamp);
    // The 0 from FieldsToFileTime is passed on rather than shifted by the time zone.
    return local == 0 ? 0 : OsLocalToUtc(local);
}

bool SameTime(const TimeStamp& a, const TimeStamp& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.ticks == b.ticks;
}

bool IsLater(const TimeStamp& a, const TimeStamp& b) {
    // Compares UTC file times, so an absent or out-of-range stamp counts as 0 and is never later
    // than a valid one.
    return ToFileTime64(a) > ToFileTime64(b);
}

TimeStamp TimeStampFromDos(uint32_t dosTime) {
    TimeStamp stamp;
    // The five-bit field holds seconds halved, so only even seconds come back.
    stamp.second = (dosTime & 0x1F) * 2;
    stamp.minute = dosTime >> 5 & 0x3F;
    stamp.hour = dosTime >> 11 & 0x1F;
    stamp.day = dosTime >> 16 & 0x1F;
    stamp.month = dosTime >> 21 & 0x0F;
    // Seven bits of year offset cover 1980 to 2107.
    stamp.year = (dosTime >> 25) + 1980;
    return stamp;
}

uint32_t DosFromTimeStamp(const TimeStamp& stamp) {
    // Fields are shifted without masking, so they must already lie in the DOS ranges; odd seconds
    // round down.
    return (stamp.second / 2) | stamp.minute << 5 | stamp.hour << 11 | stamp.day << 16 |
           stamp.month << 21 | (stamp.year - 1980) << 25;
}

}  // namespace zem
