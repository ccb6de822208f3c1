// The next alarm: see cards/next_alarm.h.
#include "cards/next_alarm.h"

#include "cards/card_index.h"
#include "cards/card_text.h"
#include "core/timeofday.h"
#include "pc/clock.h"
#include "pc/idle.h"

NextAlarmState g_next_alarm;

namespace {
constexpr std::int64_t kStartupLookBackMinutes = 30;
constexpr std::int64_t kMinuteUs = 60 * 1000000LL;
}  // namespace

void next_alarm_reset() { g_next_alarm = NextAlarmState{}; }

void next_alarm_refresh(int mode) {
  // Minutes as signed 64-bit numbers: a reference before 1 January 1980
  // (a start in its first half hour, a pending alarm at its first minute)
  // stays below every date instead of wrapping round to the end of 2107.
  const std::int64_t now = date_minutes(date_now());
  std::int64_t reference = now;
  if (mode == kAlarmRefreshStartup) {
    reference = now - kStartupLookBackMinutes;
  } else {
    if (mode == kAlarmRefreshSaved) {
      // A pending alarm whose time has come stays pending: the command
      // loop has not rung it yet.
      const DateTime pending = g_next_alarm.next;
      if (pending != 0 && date_compare(static_cast<DateTime>(now), pending) >= 0) {
        reference = static_cast<std::int64_t>(date_minutes(pending)) - 1;
      }
    }
    if (reference < g_next_alarm.rang_through) reference = g_next_alarm.rang_through;
  }
  DateTime found = 0;
  std::int64_t found_minutes = 0;
  const int count = card_count(kCalendar);
  for (int i = 0; i < count; ++i) {
    const DateTime date = index_at(kCalendar, i).key2;
    if ((date & kAlarmFlag) == 0) continue;
    const std::int64_t minutes = date_minutes(date);
    if (minutes <= reference) continue;
    if (found == 0 || minutes < found_minutes) {
      found = date;
      found_minutes = minutes;
    }
  }
  g_next_alarm.next = found;
}

void next_alarm_calendar_changed() { next_alarm_refresh(kAlarmRefreshSaved); }

bool next_alarm_entry_exists() {
  if (g_next_alarm.next == 0) return true;
  const int count = card_count(kCalendar);
  for (int i = 0; i < count; ++i) {
    if (index_at(kCalendar, i).key2 == g_next_alarm.next) return true;
  }
  return false;
}

bool next_alarm_due() { return g_next_alarm.next != 0 && date_compare(date_now(), g_next_alarm.next) >= 0; }

void next_alarm_mark_rang() { g_next_alarm.rang_through = static_cast<std::int32_t>(date_minutes(date_now())); }

void next_alarm_wake_at() {
  if (g_next_alarm.next == 0) return;
  // The time of day first: should the minute turn between the two reads,
  // the date is the later one and the wake comes a minute early (it then
  // registers again), never a minute late.
  const TimeOfDay time = time_now();
  const std::int64_t now = date_minutes(date_now());
  const std::int64_t minutes_left = static_cast<std::int64_t>(date_minutes(g_next_alarm.next)) - now;
  if (minutes_left <= 0) return;
  const std::int64_t into_minute_us =
      (static_cast<std::int64_t>(time_seconds(time)) * 100 + time_hundredths(time)) * 10000;
  idle_wake_at_us(clock_monotonic_us() + minutes_left * kMinuteUs - into_minute_us);
}

int next_alarm_ring_if_due() {
  if (!next_alarm_due() || g_next_alarm.ring_due == nullptr) return 0;
  return g_next_alarm.ring_due();
}
