// The next alarm: see cards/next_alarm.h.
#include "cards/next_alarm.h"

#include "cards/card_index.h"
#include "cards/card_text.h"

NextAlarmState g_next_alarm;

namespace {
constexpr DateTime kStartupLookBackMinutes = 30;
}

void next_alarm_reset() { g_next_alarm = NextAlarmState{}; }

void next_alarm_refresh(int mode) {
  const DateTime now = date_minutes(date_now());
  DateTime reference = now;
  if (mode == kAlarmRefreshStartup) {
    reference = now - kStartupLookBackMinutes;
  } else if (mode == kAlarmRefreshSaved) {
    // A pending alarm whose time has come stays pending: the command loop
    // has not rung it yet.
    const DateTime pending = g_next_alarm.next;
    if (pending != 0 && date_compare(now, pending) >= 0) reference = date_minutes(pending) - 1;
  }
  g_next_alarm.next = 0;
  const int count = card_count(kCalendar);
  for (int i = 0; i < count; ++i) {
    const DateTime date = index_at(kCalendar, i).key2;
    if ((date & kAlarmFlag) != 0 && date_compare(date, reference) > 0) {
      g_next_alarm.next = date;
      return;
    }
  }
}
