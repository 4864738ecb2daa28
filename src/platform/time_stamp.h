// A local date and time in fields, to 100 ns. A stamp whose year is 0 counts as absent.
#pragma once

#include <cstdint>

namespace zem {

struct TimeStamp {
    uint32_t year = 0;  // 0: absent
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

// MS-DOS date and time (local): bits 25..31 year-1980, 21..24 month, 16..20 day,
// 11..15 hour, 5..10 minute, 0..4 seconds/2.
TimeStamp TimeStampFromDos(uint32_t dosTime);
uint32_t DosFromTimeStamp(const TimeStamp& stamp);

}  // namespace zem
