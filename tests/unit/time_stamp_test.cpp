// Tests of TimeStamp: DOS date-time words, leap years, the calendar arithmetic against
// known file times, and the comparisons with absent stamps.
#include "platform/time_stamp.h"

#include <gtest/gtest.h>

namespace zem {
namespace {

TimeStamp Stamp(uint32_t year, uint32_t month, uint32_t day, uint32_t hour = 0, uint32_t minute = 0,
                uint32_t second = 0, uint32_t ticks = 0) {
    TimeStamp s;
    s.year = year;
    s.month = month;
    s.day = day;
    s.hour = hour;
    s.minute = minute;
    s.second = second;
    s.ticks = ticks;
    return s;
}

TEST(DosTime, PacksFieldsAndHalvesSeconds) {
    TimeStamp s = Stamp(2004, 1, 2, 10, 20, 31);
    // The word packs the date in the high half and the time in the low half; the seconds are
    // stored halved. For 0x3022528F: 0x3022 gives year 24+1980=2004, month 1 and day 2, and 0x528F
    // gives hour 10, minute 20 and 15×2=30 seconds.
    EXPECT_EQ(DosFromTimeStamp(s), 0x3022528Fu);
    TimeStamp back = TimeStampFromDos(0x3022528F);
    EXPECT_EQ(back.year, 2004u);
    EXPECT_EQ(back.month, 1u);
    EXPECT_EQ(back.day, 2u);
    EXPECT_EQ(back.hour, 10u);
    EXPECT_EQ(back.minute, 20u);
    EXPECT_EQ(back.second, 30u);  // 31 comes back as 30
    EXPECT_EQ(back.ticks, 0u);
    // The extremes of every field survive a round trip.
    for (uint32_t dos : {0x00210000u, 0xFF9FBF7Du, 0x5A8C7BBDu}) {
        // 0x00210000 is the smallest date (1980-01-01 00:00:00); 0xFF9FBF7D is the largest
        // (2107-12-31 23:59:58).
        EXPECT_EQ(DosFromTimeStamp(TimeStampFromDos(dos)), dos) << std::hex << dos;
    }
}

TEST(Calendar, LeapYears) {
    const struct {
        uint32_t year;
        bool leap;
    } cases[] = {{1900, false}, {2000, true}, {2004, true},  {2023, false},
                 {2100, false}, {2400, true}, {1601, false}, {1604, true}};
    // A year is a leap year when divisible by 4, except centuries, which must also divide by 400.
    for (const auto& c : cases) EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
}

TEST(Calendar, FieldsAgainstKnownFileTimes) {
    // 1970-01-01 00:00:00 is 116444736000000000 in file time units.
    EXPECT_EQ(FieldsToFileTime(Stamp(1970, 1, 1)), 116444736000000000ull);
    // 1601-01-01 is file time 0, the same value FieldsToFileTime returns for impossible fields, so
    // the loops below treat 0 as failure.
    EXPECT_EQ(FieldsToFileTime(Stamp(1601, 1, 1)), 0ull);
    TimeStamp epoch = FileTimeToFields(116444736000000000ull + 12345);
    EXPECT_EQ(epoch.year, 1970u);
    // Weekdays count from Sunday as 0, so 2023-12-31 below gives 0.
    EXPECT_EQ(epoch.weekday, 4u);  // a Thursday
    EXPECT_EQ(epoch.ticks, 12345u);

    const struct {
        TimeStamp stamp;
        uint32_t yearDay;
        uint32_t weekday;
    } cases[] = {
        {Stamp(2000, 3, 1, 12), 60, 3},  // leap year: February had 29 days
        {Stamp(2100, 3, 1, 12), 59, 1},  // divisible by 100, not by 400
        {Stamp(2004, 1, 2, 10, 20, 31, 9999999), 1, 5},
        {Stamp(2023, 12, 31, 23, 59, 59), 364, 0},
        {Stamp(2024, 12, 31), 365, 2},
        {Stamp(30827, 12, 31, 23, 59, 59, 9999999), 364, 5},
    };
    // yearDay counts from 0: 2000-03-01 is 31+29=60. Year 30827 is the last year accepted, since
    // 30828 is rejected below.
    for (const auto& c : cases) {
        FileTime t = FieldsToFileTime(c.stamp);
        ASSERT_NE(t, 0u);
        TimeStamp back = FileTimeToFields(t);
        // SameTime ignores weekday and yearDay, so the expected stamps can leave them unset.
        EXPECT_TRUE(SameTime(back, c.stamp)) << c.stamp.year << "-" << c.stamp.month;
        EXPECT_EQ(back.yearDay, c.yearDay) << c.stamp.year;
        EXPECT_EQ(back.weekday, c.weekday) << c.stamp.year;
    }
}

TEST(Calendar, ImpossibleFieldsGiveNoFileTime) {
    const TimeStamp bad[] = {Stamp(0, 1, 1),
                             Stamp(1600, 12, 31),
                             Stamp(30828, 1, 1),
                             Stamp(2023, 2, 29),
                             Stamp(2023, 13, 1),
                             Stamp(2023, 0, 1),
                             Stamp(2023, 1, 0),
                             Stamp(2023, 1, 1, 24),
                             Stamp(2023, 1, 1, 0, 60),
                             Stamp(2023, 1, 1, 0, 0, 60),
                             Stamp(2023, 1, 1, 0, 0, 0, 10000000)};
    // Each stamp has exactly one field outside its range; ticks run from 0 to 9999999 within a
    // second.
    for (const TimeStamp& s : bad) EXPECT_EQ(FieldsToFileTime(s), 0u) << s.year << "-" << s.month;
    // February 29 is valid in the leap year 2024.
    EXPECT_NE(FieldsToFileTime(Stamp(2024, 2, 29)), 0u);
}

TEST(LocalTime, RoundTripThroughUtcKeepsTheFields) {
    // Midday in January and July: away from any daylight-saving switch.
    for (const TimeStamp& s : {Stamp(2004, 1, 2, 12, 20, 30, 1234567), Stamp(2019, 7, 15, 12)}) {
        FileTime utc = ToFileTime(s);
        ASSERT_NE(utc, 0u);
        // ToFileTime reads the fields as local time and gives UTC; TimeStampFromFileTime is
        // expected to turn that back into the same local fields.
        TimeStamp back = TimeStampFromFileTime(utc);
        EXPECT_TRUE(SameTime(back, s)) << back.year << "-" << back.month << "-" << back.day << " "
                                       << back.hour << ":" << back.minute;
        // The zone moves the time by less than a day.
        int64_t shift = static_cast<int64_t>(utc) - static_cast<int64_t>(FieldsToFileTime(s));
        // 864000000000 is one day in 100 ns units: 86400 s × 10^7.
        EXPECT_LT(shift < 0 ? -shift : shift, 864000000000);
    }
}

TEST(Comparisons, AbsentStampsAndTicks) {
    TimeStamp absent;
    TimeStamp set = Stamp(2004, 1, 2, 12);
    // A default stamp counts as absent: its file time is 0, any set stamp is later, and two absent
    // stamps count as the same.
    EXPECT_EQ(ToFileTime64(absent), 0u);
    EXPECT_TRUE(IsLater(set, absent));
    EXPECT_FALSE(IsLater(absent, set));
    EXPECT_TRUE(IsLaterOrSame(absent, absent));

    TimeStamp other = set;
    other.weekday = 3;
    other.yearDay = 200;
    EXPECT_TRUE(SameTime(set, other));  // weekday and yearDay do not count
    // One tick, 100 ns, is enough to make SameTime false and the later-than tests decide.
    other.ticks = 1;
    EXPECT_FALSE(SameTime(set, other));
    EXPECT_TRUE(IsLater(other, set));
    EXPECT_TRUE(IsLaterOrSame(other, set));
    EXPECT_FALSE(IsLaterOrSame(set, other));
}

}  // namespace
}  // namespace zem
