#include "core/status_clock.h"

#include <cstring>

#include "dates/date_format.h"
#include "dates/date_value.h"

void status_clock_format(char* out, bool short_form) {
  // The card formatter fills a whole field; the status line takes 20
  // characters of the full form, or 13 of the form without weekday and year.
  char field[21];
  date_format(date_now(), field, 20, short_form ? FormatNoWeekdayYear : FormatFull);
  std::memcpy(out, field, short_form ? 13 : 20);
}
