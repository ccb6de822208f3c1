// The next alarm: the earliest future Calendar alarm, for the whole
// program. The command loop compares it with the clock to ring the alarm.
#pragma once
#include "dates/date_value.h"

struct NextAlarmState {
  DateTime next = 0;  // 0: no alarm pending
};
extern NextAlarmState g_next_alarm;
void next_alarm_reset();

inline constexpr int kAlarmRefreshSaved = -1;    // after a Calendar card was saved
inline constexpr int kAlarmRefreshRang = 0;      // after an alarm went off
inline constexpr int kAlarmRefreshStartup = 1;   // at start-up

// Recomputes g_next_alarm.next: the first Calendar entry (in list order)
// with the alarm flag whose date lies after the reference moment: now - 30
// minutes at start-up, now after an alarm, and after a save now, or one
// minute before a pending alarm whose time has come (so that it stays
// pending).
void next_alarm_refresh(int mode);
