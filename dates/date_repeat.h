// Repeat arithmetic of periodic appointments: the next occurrence of a
// repeating DateTime after a given moment.
#pragma once
#include "dates/date_value.h"

// The first moment strictly later than `after` at which `appointment`
// occurs, as a minute count without flags. Only the appointment's period
// and minute count matter (its minute count is any one occurrence):
//   daily     same time of day          weekly   same weekday and time
//   monthly   same day of the month     yearly   same month and day
//   Nth weekday of the month ((day - 1) / 7 + 1, weekday of the value)
// A day beyond the month's length carries into the next month (the 31st
// falls on 1 May when computed for April; a missing fifth weekday likewise).
// PeriodNone, 6 and 7 are program faults: System Error 171.
DateTime date_next_occurrence(DateTime after, DateTime appointment);
