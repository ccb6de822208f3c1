// The next alarm: the earliest future Calendar alarm, for the whole
// program. The command loop compares it with the clock to ring the alarm.
//
// Data model. `g_next_alarm` (NextAlarmState):
//   next          the armed alarm (the entry's date with its flags); 0 when
//                 none is armed. Only one alarm is armed at a time.
//   rang_through  the minute (since 1 January 1980) at which an alarm last
//                 rang in this run, -1 before the first. No search after a
//                 ring or a save arms an alarm at or before it, so an alarm
//                 that rang is not armed again when the clock is set back.
//   ring_due      what rings a due alarm: registered by the program's reset
//                 (the command loop's alarm handling, dates/alarm.h), so that
//                 code below the card screen, such as playback, can ring it
//                 through `next_alarm_ring_if_due`. Empty: nothing rings.
#pragma once
#include <cstdint>

#include "dates/date_value.h"

struct NextAlarmState {
  DateTime next = 0;
  std::int32_t rang_through = -1;
  int (*ring_due)() = nullptr;
};
extern NextAlarmState g_next_alarm;
void next_alarm_reset();

inline constexpr int kAlarmRefreshSaved = -1;    // after a Calendar card was saved
inline constexpr int kAlarmRefreshRang = 0;      // after an alarm went off
inline constexpr int kAlarmRefreshStartup = 1;   // at start-up

// Recomputes g_next_alarm.next: the earliest Calendar entry with the alarm
// flag whose date lies after the reference moment: now - 30 minutes at
// start-up, now after an alarm, and after a save now, or one minute before
// a pending alarm whose time has come (so that it stays pending). After a
// ring or a save the reference is never earlier than `rang_through`. The
// Calendar's active list is in date order, so the earliest is its first
// match; the whole list is looked at all the same, so that an index read
// from a damaged file arms its earliest alarm too. One pass, no loop.
void next_alarm_refresh(int mode);

// The Calendar's index has changed (a card saved, removed, brought back by
// undo, copied in from another directory, occurrences of a periodic
// appointment made): the armed alarm is searched again as after a save, so
// an alarm whose entry is gone is no longer armed, one that came in is,
// and a due alarm that has not rung stays armed while its entry is there.
// Every change of the Calendar's lists calls this one function.
void next_alarm_calendar_changed();
// Whether an active Calendar entry carries the armed alarm (its date with
// its flags); true when none is armed.
bool next_alarm_entry_exists();

// The due test: an alarm is armed and its minute has come.
bool next_alarm_due();
// An alarm rang at this moment: later searches start no earlier than now.
void next_alarm_mark_rang();
// Tells the idle sleep to wake at the start of the armed alarm's minute
// while it is still to come. A due alarm registers nothing: its ringer
// runs at the next pass, and a deadline in the past would only make every
// sleep return at once.
void next_alarm_wake_at();
// For loops below the command loop that wait for long (playback): when an
// alarm is due, rings it as the command loop does (message, sound, the
// next alarm searched) through `ring_due` and returns 1; else 0.
int next_alarm_ring_if_due();
