// iCalendar files of the Calendar (RFC 5545), written and read with
// libical.
//
// A card is one VEVENT: DTSTART in local time with the TZID of the
// system's zone (its VTIMEZONE in the file; a floating time when the zone
// is not known), a DATE for a date without a time; an RRULE for a periodic
// date (FREQ=DAILY; WEEKLY;BYDAY=TU; MONTHLY;BYMONTHDAY=14;
// MONTHLY;BYDAY=2TU; YEARLY;BYMONTH=5;BYMONTHDAY=14); a display VALARM at
// the start for the alarm; SUMMARY from the description, the letter in
// X-OMBREL-LETTER, DESCRIPTION from the notes lines, a recording in
// X-OMBREL-RECORDING.
//
// Reading takes each VEVENT in turn (item.line: the line of its BEGIN).
// A start or repeat rule a card cannot say (an RRULE with INTERVAL,
// COUNT, UNTIL, BYSETPOS or more than one day, an RDATE or EXDATE, an
// alarm on a date without time, a date outside 1980-2107) makes that
// item's date bad, so that it is refused with its line.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "exchange/csv.h"

std::string ical_write(const std::vector<CardItem>& items);
ExchangeRead ical_read(std::string_view text);
// The name of the system's time zone ("Europe/Paris"), "" when unknown.
std::string ical_system_zone();
