// The date and time of the status line: 20 characters in the full form
// ('Wed 5-15-85 10:00am' padded with blanks), 13 in the short form used
// during a call (no weekday, no year).
#pragma once

void status_clock_format(char* out, bool short_form);
