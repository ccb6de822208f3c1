/*
 * Produces the DOS date and time by splitting one number, local microseconds since 1970 from
 * local_us, into days and the time within the day. The host path builds that number from
 * localtime_r's fields and the virtual path returns a counter, so both getters share the same
 * arithmetic. Divisions are floored by hand, because C++ rounds toward zero and moments before
 * 1970 are negative.
 */
#include "pc/clock.h"

#include <ctime>

ClockState g_clock;

namespace {
// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(int y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Months count from March as 0, which puts the leap day last. 1970-01-01 becomes month 10 of
  // 1969: doy 306, yoe 369, doe 135080, and with era 4 the result is 584388 + 135080 - 719468 = 0.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on the final day of an
  // era: doe 146096 gives 145999 / 365 = 399 instead of 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Local wall time in microseconds since 1970-01-01 00:00 local.
std::int64_t local_us() {
  if (g_clock.virtual_clock) return g_clock.virtual_local_us;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &tm);
  std::int64_t days = days_from_civil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  std::int64_t s = days * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  return s * 1000000 + ts.tv_nsec / 1000;
}
}  // namespace

void clock_use_host() { g_clock = ClockState{}; }

void clock_use_virtual(int year, int month, int day, int hour, int minute, int second) {
  g_clock.virtual_clock = true;
  std::int64_t s = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  g_clock.virtual_local_us = s * 1000000;
  // The monotonic count keeps running across re-settings of the date, as a
  // real machine's would.
}

void clock_advance_us(std::int64_t us) {
  if (us <= 0) return;
  g_clock.virtual_local_us += us;
  // This count moves even while the host clock is selected, and clock_use_virtual keeps it;
  // clock_use_host zeroes it.
  g_clock.virtual_mono_us += us;
}

std::int64_t clock_monotonic_us() {
  if (g_clock.virtual_clock) return g_clock.virtual_mono_us;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void clock_get_date(DosDate& date) {
  std::int64_t us = local_us();
  std::int64_t days = us / 86400000000LL;
  // -1 us divides to day 0 but belongs to day -1, 1969-12-31.
  if (us < 0 && us % 86400000000LL) --days;
  int y = 0, m = 0, d = 0;
  civil_from_days(days, y, m, d);
  date.year = static_cast<std::uint16_t>(y);
  date.month = static_cast<std::uint8_t>(m);
  date.day = static_cast<std::uint8_t>(d);
  // 1970-01-01 was a Thursday (4).
  std::int64_t wd = (days % 7 + 7 + 4) % 7;
  date.weekday = static_cast<std::uint8_t>(wd);
}

void clock_get_time(DosTime& time) {
  std::int64_t us = local_us() % 86400000000LL;
  if (us < 0) us += 86400000000LL;
  std::int64_t hundredths = us / 10000;
  time.hundredths = static_cast<std::uint8_t>(hundredths % 100);
  std::int64_t s = hundredths / 100;
  time.second = static_cast<std::uint8_t>(s % 60);
  time.minute = static_cast<std::uint8_t>((s / 60) % 60);
  time.hour = static_cast<std::uint8_t>(s / 3600);
}
