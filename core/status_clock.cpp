// Interim formatter of the status-line clock, replaced by the card date
// formatter when that lands.
#include "core/status_clock.h"

#include <cstdio>
#include <cstring>

#include "pc/clock.h"

void status_clock_format(char* out, bool short_form) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  DosDate d;
  DosTime t;
  dos_get_date(d);
  dos_get_time(t);
  int hour = t.hour % 12 == 0 ? 12 : t.hour % 12;
  char buffer[40];
  if (short_form) {
    std::snprintf(buffer, sizeof buffer, "%d-%d %d:%02d%s", d.month, d.day, hour, t.minute, t.hour < 12 ? "am" : "pm");
  } else {
    std::snprintf(buffer, sizeof buffer, "%s %d-%d-%02d %d:%02d%s", kDays[d.weekday], d.month, d.day, d.year % 100, hour,
                  t.minute, t.hour < 12 ? "am" : "pm");
  }
  int width = short_form ? 13 : 20;
  int n = static_cast<int>(std::strlen(buffer));
  for (int i = 0; i < width; ++i) out[i] = i < n ? buffer[i] : ' ';
}
