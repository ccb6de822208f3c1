// Conversions between the minute count of a DateTime and its calendar
// fields, with the program's leap-year rule (every fourth year).
#include "dates/date_value.h"

#include <array>

#include "pc/clock.h"

namespace {
// Days before each month in a common year.
constexpr std::array<int, 12> kDaysBefore = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int kDaysPerFourYears = 4 * 365 + 1;
}  // namespace

std::int64_t date_make_minutes(int year, int month, int day, int hour, int minute) {
  // The day count of the year's start, in floating point as the stored
  // values have always been computed: integer part of years * 365.25 + 1,
  // one less in January and February of a leap year.
  auto days = static_cast<std::int64_t>(static_cast<double>(year - 1980) * 365.25 + 1.0);
  if (year % 4 == 0 && month <= 2) --days;
  if (month >= 1 && month <= 12) {
    days += kDaysBefore[static_cast<std::size_t>(month - 1)];
  } else {
    // Outside 1-12 the month carries into whole years (never reached by
    // the program's own callers, which pass 1-12).
    const int m0 = month - 1;
    const int years = m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    return date_make_minutes(year + years, m0 - years * 12 + 1, day, hour, minute);
  }
  days += day - 1;
  return days * kMinutesPerDay + static_cast<std::int64_t>(hour) * 60 + minute;
}

DateTime date_make(int year, int month, int day, int hour, int minute) {
  return static_cast<DateTime>(date_make_minutes(year, month, day, hour, minute));
}

DateParts date_split(DateTime value) {
  const DateTime m = value & kMinutesMask;
  DateParts p;
  p.minute = static_cast<int>(m % 60);
  p.hour = static_cast<int>((m % kMinutesPerDay) / 60);
  int days = static_cast<int>(m / kMinutesPerDay);
  // Whole four-year groups (leap year first), then the years inside one:
  // the same as subtracting year lengths one at a time from 1980.
  int year = 1980 + (days / kDaysPerFourYears) * 4;
  int index = days % kDaysPerFourYears;
  bool leap = true;
  if (index >= 366) {
    index -= 366;
    year += 1 + index / 365;
    index %= 365;
    leap = false;
  }
  p.year = year;
  if (leap && index == 59) {
    p.month = 2;
    p.day = 29;
    return p;
  }
  if (leap && index > 59) --index;
  int month = 12;
  while (kDaysBefore[static_cast<std::size_t>(month - 1)] > index) --month;
  p.month = month;
  p.day = index - kDaysBefore[static_cast<std::size_t>(month - 1)] + 1;
  return p;
}

int date_weekday(DateTime value) {
  const DateTime m = value & kMinutesMask;
  return static_cast<int>((m / kMinutesPerDay + 1) % 7) + 1;
}

DateTime date_now() {
  // The date and the time come from two DOS calls. A day can end between
  // them; reading the date again and, when it moved, the time once more
  // gives a consistent pair.
  DosDate date;
  DosTime time;
  clock_get_date(date);
  clock_get_time(time);
  DosDate again;
  clock_get_date(again);
  if (again.day != date.day || again.month != date.month || again.year != date.year) {
    date = again;
    clock_get_time(time);
  }
  const std::int64_t m = date_make_minutes(date.year, date.month, date.day, time.hour, time.minute);
  if (m < 0) return 0;
  if (m > kMinutesMask) return kMinutesMask;
  return static_cast<DateTime>(m);
}

int date_compare(DateTime a, DateTime b) {
  const DateTime x = a & kMinutesMask;
  const DateTime y = b & kMinutesMask;
  if (x < y) return -1;
  return x > y ? 1 : 0;
}
