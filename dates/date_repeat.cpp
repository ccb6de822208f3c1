/*
 * Picks the arithmetic by the period bits, then works on bare minute counts, so the result carries
 * no flags. Daily and weekly repeats use remainders on a fixed grid; the other periods build a
 * candidate in the month or year of `after` and move on once if it is not later. Nothing is kept
 * between calls: a series is walked by passing each result back as `after`.
 */
#include "dates/date_repeat.h"

#include "core/system_error.h"

namespace {
// The next occurrence on a fixed grid of `step` minutes starting at minute 0.
DateTime next_on_grid(DateTime a, DateTime b, DateTime step) {
  const DateTime p = a % step;
  const DateTime q = b % step;
  // Equal remainders take the second branch, so an occurrence at b itself yields the one a step
  // later. For a daily 9:00 (p = 540) and b at 10:00 (q = 600), b - q is midnight and the result
  // is 9:00 the next day.
  return p > q ? (b - q) + p : (b - q) + step + p;
}

DateTime nth_weekday(int year, int month, int weekday, int n, int hour, int minute) {
  const int first = date_weekday(date_make(year, month, 1, 0, 0));
  int day = weekday - first + 1;
  // In a month starting on Thursday (4), Tuesday (2) gives -1, then 6; n = 2 makes it the 13th.
  if (day <= 0) day += 7;
  day += (n - 1) * 7;
  return date_make(year, month, day, hour, minute);
}

void next_month(int& year, int& month) {
  if (++month > 12) {
    month = 1;
    ++year;
  }
}
}  // namespace

DateTime date_next_occurrence(DateTime after, DateTime appointment) {
  const DateTime a = appointment & kMinutesMask;
  const DateTime b = after & kMinutesMask;
  const std::uint32_t period = date_period(appointment);
  const DateParts when = date_split(b);
  const DateParts appt = date_split(a);
  int year = when.year;
  int month = when.month;
  DateTime t = 0;
  switch (period) {
    case PeriodDaily:
      return next_on_grid(a, b, kMinutesPerDay);
    case PeriodWeekly:
      // The grid starts on a Tuesday (minute 0); the result is still the
      // first moment after `after` with the appointment's weekday and time.
      return next_on_grid(a, b, kMinutesPerWeek);
    case PeriodMonthly:
      t = date_make(year, month, appt.day, appt.hour, appt.minute);
      if (t <= b) {
        next_month(year, month);
        t = date_make(year, month, appt.day, appt.hour, appt.minute);
      }
      return t;
    case PeriodYearly:
      t = date_make(year, appt.month, appt.day, appt.hour, appt.minute);
      if (t <= b) t = date_make(year + 1, appt.month, appt.day, appt.hour, appt.minute);
      return t;
    case PeriodMonthlyWeekday: {
      const int n = (appt.day - 1) / 7 + 1;
      const int weekday = date_weekday(a);
      t = nth_weekday(year, month, weekday, n, appt.hour, appt.minute);
      if (t <= b) {
        next_month(year, month);
        t = nth_weekday(year, month, weekday, n, appt.hour, appt.minute);
      }
      return t;
    }
    default:
      system_error(171, static_cast<int>(period));
  }
}
