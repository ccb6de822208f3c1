// The date and time value of the program and its conversions.
//
// Data model. A `DateTime` is an unsigned 32-bit word:
//
//   bits  0-25  minutes since 1 January 1980 00:00, local time (kMinutesMask)
//   bit   26    no time of day was given; the minutes hold 00:00 of the day
//   bit   27    always 0
//   bits 28-30  repeat period (`Period`)
//   bit   31    an alarm is set for this moment (kAlarmFlag)
//
// The parser also returns four results that are not dates: 0 (empty field),
// -1 (bad date), -2 (bad time or text after it), -3 (weekday does not match
// the date). Because bit 31 is the alarm flag, a valid value with an alarm
// is negative as a signed number; a value is a date exactly when, read as
// signed, it is greater than 0 or less than -3 (`date_valid`). Since bit 27
// is always 0, no valid value reaches 0xFFFFFFFD.
//
// Calendar rule: every year divisible by 4 is a leap year, in both
// directions of conversion. This is the rule of the stored values; it
// departs from the Gregorian calendar only at 2100, near the end of the
// 26-bit range (which ends in 2107). Weekdays run 1 = Monday .. 7 = Sunday;
// 1 January 1980 (minute 0) is a Tuesday.
#pragma once
#include <cstdint>

using DateTime = std::uint32_t;

inline constexpr DateTime kMinutesMask = 0x03FFFFFF;
inline constexpr DateTime kNoTimeFlag = 0x04000000;
inline constexpr DateTime kPeriodMask = 0x70000000;
inline constexpr int kPeriodShift = 28;
inline constexpr DateTime kAlarmFlag = 0x80000000;

// Repeat periods (bits 28-30). Values 6 and 7 are never stored.
enum Period : std::uint32_t {
  PeriodNone = 0,
  PeriodDaily = 1,
  PeriodWeekly = 2,
  PeriodMonthlyWeekday = 3,  // every month on the Nth weekday, N = 1..5
  PeriodMonthly = 4,
  PeriodYearly = 5,
};

// Parser results that are not dates.
inline constexpr DateTime kDateEmpty = 0;
inline constexpr DateTime kDateBad = 0xFFFFFFFF;          // -1
inline constexpr DateTime kTimeBad = 0xFFFFFFFE;          // -2
inline constexpr DateTime kWeekdayMismatch = 0xFFFFFFFD;  // -3

// Two-digit years read as 2000-2079 (00-79) and 1980-1999 (80-99). A
// single date after this year is written with its four-digit year, which
// the parser reads as given.
inline constexpr int kTwoDigitYearLast = 2079;

inline constexpr int kMinutesPerDay = 1440;
inline constexpr int kMinutesPerWeek = 10080;

// The fields of a minute count.
struct DateParts {
  int year = 1980;  // full year
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;     // 0-23
  int minute = 0;   // 0-59
};

constexpr bool date_valid(DateTime value) {
  const auto s = static_cast<std::int32_t>(value);
  return s > 0 || s < -3;
}
constexpr DateTime date_minutes(DateTime value) { return value & kMinutesMask; }
constexpr std::uint32_t date_period(DateTime value) { return (value & kPeriodMask) >> kPeriodShift; }
// Whether the period code is one the program writes (0-5). A stored date
// with 6 or 7 comes from a damaged or foreign file.
constexpr bool date_period_known(DateTime value) { return date_period(value) <= PeriodYearly; }
constexpr DateTime date_with_period(DateTime value, std::uint32_t period) {
  return (value & ~kPeriodMask) | ((period << kPeriodShift) & kPeriodMask);
}
constexpr bool date_leap_year(int year) { return year % 4 == 0; }

// Minute count of a date and time, without flags. Nothing is validated: a
// day past the end of its month, or hours and minutes past their range,
// carry forward (2-30-1985 is 2 March 1985). The full year is expected.
DateTime date_make(int year, int month, int day, int hour, int minute);
// The same count without truncation to 32 bits (negative before 1980), for
// callers that must check that a date fits the 26-bit range.
std::int64_t date_make_minutes(int year, int month, int day, int hour, int minute);
// Fields of bits 0-25 of `value`; the flags are ignored.
DateParts date_split(DateTime value);
// 1 (Monday) .. 7 (Sunday) of bits 0-25 of `value`.
int date_weekday(DateTime value);
// The current local date and time from the DOS clock, seconds dropped, no flags.
DateTime date_now();
// -1, 0 or +1 as a is earlier than, equal to or later than b (bits 0-25 only).
int date_compare(DateTime a, DateTime b);
