// The DateTime conversions: the day count, its inverse, weekdays, the
// clock and comparison.
#include <gtest/gtest.h>

#include <chrono>

#include "dates/date_value.h"
#include "pc/clock.h"
#include "tests/harness.h"

namespace {
int month_length(int year, int month) {
  constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && date_leap_year(year) ? 29 : kLengths[month - 1];
}

TEST(DateValue, EveryDayOfTheRangeConvertsBothWays) {
  // Walk the calendar of the stored values (every fourth year a leap year)
  // from 1 January 1980 to the end of the 26-bit range: the day count goes
  // up by one each day, and splitting gives the same fields back.
  const DateTime last_day = kMinutesMask / kMinutesPerDay;
  DateTime day_index = 0;
  for (int year = 1980; day_index <= last_day; ++year) {
    for (int month = 1; month <= 12 && day_index <= last_day; ++month) {
      for (int day = 1; day <= month_length(year, month) && day_index <= last_day; ++day, ++day_index) {
        const int hour = static_cast<int>(day_index % 9);  // the last day ends at 09:03
        const int minute = static_cast<int>(day_index * 7 % 60);
        const DateTime value = date_make(year, month, day, hour, minute);
        const DateTime expected = day_index * kMinutesPerDay + static_cast<DateTime>(hour * 60 + minute);
        if (value != expected) {
          FAIL() << year << "-" << month << "-" << day << " gives " << value << ", wanted " << expected;
        }
        const DateParts p = date_split(value);
        if (p.year != year || p.month != month || p.day != day || p.hour != hour || p.minute != minute) {
          FAIL() << "split of " << value << " gives " << p.year << "-" << p.month << "-" << p.day;
        }
      }
    }
  }
  // The range ends on 5 August 2107 at 09:03.
  const DateParts end = date_split(kMinutesMask);
  EXPECT_EQ(end.year * 10000 + end.month * 100 + end.day, 21070805);
  EXPECT_EQ(end.hour * 60 + end.minute, 9 * 60 + 3);
}

TEST(DateValue, AgreesWithTheGregorianCalendarUntilFebruary2100) {
  using namespace std::chrono;
  const sys_days epoch = sys_days{1980y / January / 1};
  const sys_days last = sys_days{2100y / February / 28};
  for (sys_days d = epoch; d <= last; d += days{1}) {
    const auto minutes = static_cast<DateTime>((d - epoch).count()) * kMinutesPerDay;
    const year_month_day ymd{d};
    const DateParts p = date_split(minutes);
    const int iso_weekday = static_cast<int>(weekday{d}.iso_encoding());
    if (p.year != static_cast<int>(ymd.year()) || p.month != static_cast<int>(static_cast<unsigned>(ymd.month())) ||
        p.day != static_cast<int>(static_cast<unsigned>(ymd.day())) || date_weekday(minutes) != iso_weekday) {
      FAIL() << "day " << (d - epoch).count() << ": " << p.year << "-" << p.month << "-" << p.day << " weekday "
             << date_weekday(minutes);
    }
  }
  // The day after: the stored values keep 29 February 2100 (every fourth
  // year is a leap year), where the Gregorian calendar has 1 March.
  const DateTime next = static_cast<DateTime>((last - epoch).count() + 1) * kMinutesPerDay;
  const DateParts p = date_split(next);
  EXPECT_EQ(p.month * 100 + p.day, 229);
}

TEST(DateValue, MakeCarriesDaysHoursAndMinutesForward) {
  EXPECT_EQ(date_make(1985, 2, 30, 0, 0), date_make(1985, 3, 2, 0, 0));
  EXPECT_EQ(date_make(1984, 2, 30, 0, 0), date_make(1984, 3, 1, 0, 0));
  EXPECT_EQ(date_make(1985, 4, 31, 9, 0), date_make(1985, 5, 1, 9, 0));
  EXPECT_EQ(date_make(1985, 12, 31, 24, 0), date_make(1986, 1, 1, 0, 0));
  EXPECT_EQ(date_make(1985, 5, 15, 10, 75), date_make(1985, 5, 15, 11, 15));
  EXPECT_EQ(date_make(1980, 1, 1, 0, 0), 0u);
  EXPECT_EQ(date_weekday(0), 2);  // 1 January 1980, a Tuesday
}

TEST(DateValue, SplitWeekdayAndCompareIgnoreTheFlags) {
  const DateTime plain = date_make(1985, 5, 14, 17, 27);
  const DateTime flagged = plain | kAlarmFlag | kNoTimeFlag | (static_cast<DateTime>(PeriodYearly) << kPeriodShift);
  const DateParts p = date_split(flagged);
  EXPECT_EQ(p.year * 10000 + p.month * 100 + p.day, 19850514);
  EXPECT_EQ(p.hour * 60 + p.minute, 17 * 60 + 27);
  EXPECT_EQ(date_weekday(flagged), 2);
  EXPECT_EQ(date_compare(flagged, plain), 0);
  EXPECT_EQ(date_compare(plain, plain + 1), -1);
  EXPECT_EQ(date_compare(plain + 1, flagged), 1);
  // An alarm value is negative as a signed number, and still later.
  EXPECT_EQ(date_compare(date_make(1985, 5, 1, 0, 0), flagged), -1);
}

TEST(DateValue, ValidityOfParserResults) {
  EXPECT_FALSE(date_valid(kDateEmpty));
  EXPECT_FALSE(date_valid(kDateBad));
  EXPECT_FALSE(date_valid(kTimeBad));
  EXPECT_FALSE(date_valid(kWeekdayMismatch));
  EXPECT_TRUE(date_valid(1));
  EXPECT_TRUE(date_valid(kAlarmFlag));  // 1 January 1980 00:00 with an alarm
  EXPECT_TRUE(date_valid(kMinutesMask | kAlarmFlag | kNoTimeFlag | kPeriodMask));
}

TEST(DateValue, NowReadsTheDosClockAndDropsSeconds) {
  Harness harness;
  clock_use_virtual(1985, 5, 15, 10, 0, 59);
  EXPECT_EQ(date_now(), date_make(1985, 5, 15, 10, 0));
  clock_advance_us(1'000'000);
  EXPECT_EQ(date_now(), date_make(1985, 5, 15, 10, 1));
  clock_use_virtual(1999, 12, 31, 23, 59, 59);
  EXPECT_EQ(date_now(), date_make(1999, 12, 31, 23, 59));
  clock_advance_us(1'000'000);
  EXPECT_EQ(date_now(), date_make(2000, 1, 1, 0, 0));
}
}  // namespace
