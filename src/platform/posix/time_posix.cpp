// The host's time zone for TimeStamp: UTC and local file times through the C library's
// localtime_r and mktime (which follow TZ).
#include <time.h>

#include "platform/time_stamp.h"

namespace zem {

namespace {

constexpr int64_t kUnixEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01
constexpr int64_t kTicksPerSecond = 10000000;

}  // namespace

FileTime OsUtcToLocal(FileTime utc) {
    int64_t seconds = static_cast<int64_t>(utc / kTicksPerSecond) - kUnixEpochSeconds;
    time_t t = static_cast<time_t>(seconds);
    tm local{};
    if (localtime_r(&t, &local) == nullptr) return 0;
    // tm_gmtoff is the zone's offset east of UTC at that instant, daylight saving included.
    int64_t localSeconds = seconds + local.tm_gmtoff + kUnixEpochSeconds;
    if (localSeconds < 0) return 0;
    return static_cast<FileTime>(localSeconds) * kTicksPerSecond + utc % kTicksPerSecond;
}

FileTime OsLocalToUtc(FileTime local) {
    TimeStamp fields = FileTimeToFields(local);
    tm t{};
    t.tm_year = static_cast<int>(fields.year) - 1900;
    t.tm_mon = static_cast<int>(fields.month) - 1;
    t.tm_mday = static_cast<int>(fields.day);
    t.tm_hour = static_cast<int>(fields.hour);
    t.tm_min = static_cast<int>(fields.minute);
    t.tm_sec = static_cast<int>(fields.second);
    t.tm_isdst = -1;
    time_t seconds = mktime(&t);
    int64_t sinceBase = static_cast<int64_t>(seconds) + kUnixEpochSeconds;
    if (sinceBase < 0) return 0;
    return static_cast<FileTime>(sinceBase) * kTicksPerSecond + local % kTicksPerSecond;
}

uint64_t OsTickMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

}  // namespace zem
