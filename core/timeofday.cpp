#include "core/timeofday.h"

#include "pc/clock.h"
#include "pc/idle.h"

namespace {
// Hundredths since midnight.
int to_hundredths(TimeOfDay t) {
  return ((time_hours(t) * 60 + time_minutes(t)) * 60 + time_seconds(t)) * 100 + time_hundredths(t);
}
}  // namespace

TimeOfDay time_now() {
  DosTime t;
  clock_get_time(t);
  return time_pack(t.hour, t.minute, t.second, t.hundredths);
}

TimeOfDay time_add(TimeOfDay t, int n) {
  int hundredths = time_hundredths(t) + n;
  int seconds = time_seconds(t) + hundredths / 100;
  hundredths %= 100;
  int minutes = time_minutes(t) + seconds / 60;
  seconds %= 60;
  int hours = time_hours(t) + minutes / 60;
  minutes %= 60;
  hours %= 24;
  TimeOfDay result = time_pack(hours, minutes, seconds, hundredths);
  return result == 0 ? 1 : result;
}

bool time_reached(TimeOfDay start, TimeOfDay now, TimeOfDay deadline) {
  if (start <= deadline) return now >= deadline || now < start;
  if (deadline == 0) return true;
  if (now >= start) return false;
  return now >= deadline;
}

void time_wake_at(TimeOfDay deadline) {
  if (deadline == 0) return;
  int now = to_hundredths(time_now());
  int then = to_hundredths(deadline);
  int diff = then - now;
  if (diff < 0) diff += 24 * 360000;
  // A deadline of the current hundredth wakes at the next one: a caller that
  // does not act on it (a repeat deadline while a prompt runs) must not make
  // the sleep return at once, again and again.
  if (diff == 0) diff = 1;
  idle_wake_at_us(clock_monotonic_us() + static_cast<std::int64_t>(diff) * 10000);
}

void delay_hundredths(int n) {
  TimeOfDay t0 = time_now();
  TimeOfDay deadline = time_add(t0, n);
  while (!time_reached(t0, time_now(), deadline)) {
    time_wake_at(deadline);
    idle_sleep();
  }
}
