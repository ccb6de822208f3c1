// The canonical text of a DateTime, as the card fields, the status-line
// clock and the billing export show it.
//
// Text forms (value 14 May 1985 17:27, a Tuesday):
//   PeriodNone, FormatFull           'Tue 5-14-85 5:27pm'
//   PeriodNone, FormatNoWeekdayYear  '5-14 5:27pm'
//   PeriodNone, FormatTimeOnly       '5:27pm'
//   no-time flag                     'Tue 5-14-85'   (no '12:00am')
//   PeriodDaily                      'Daily 5:27pm'
//   PeriodWeekly                     'Weekly Tue 5:27pm'
//   PeriodMonthly                    'Monthly 14th 5:27pm'
//   PeriodYearly                     'Yearly 5-14 5:27pm'
//   PeriodMonthlyWeekday             'Monthly 2nd Tue 5:27pm' (width > 23)
//                                    '2nd Tue 5:27pm'         (width <= 23)
// Every word is followed by one blank, and the rest of the field is blank.
// The year of a single date has two digits up to 2079 and four from 2080
// on, where two would read as 1980-2007 ('Sat 1-06-2080'); such a text
// leaves out its weekday when it would not fit the field otherwise
// ('12-31-2080 12:59pm' in 20 columns). So in a field of 20 or more every
// FormatFull text reads back through date_parse as the same date.
// The longest texts are 20 characters ('Mon 12-31-84 12:59pm'), 22 with a
// four-digit year ('Tue 12-31-2080 12:59pm') and, for the Nth-weekday form
// with its period word, 23.
#pragma once
#include "dates/date_value.h"

enum DateFormatMode : int {
  FormatFull = 0,
  FormatTimeOnly = 1,
  FormatNoWeekdayYear = 2,
};

// Writes the text of `value` into the `width` characters at `text` (width
// is at least 20 for every caller; a smaller field gets the text cut at
// `width`). The byte after the field, its end mark, is never changed and
// no NUL is written. A period value of 6 or 7 is a program fault: System
// Error 169. A mode other than the three above is taken as FormatFull.
void date_format(DateTime value, char* text, int width, DateFormatMode mode);
