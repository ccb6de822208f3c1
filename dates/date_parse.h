// The free-form date parser of the card date fields.
//
// Input: the characters of a card field up to its first field mark (0xB1)
// or NUL, at most 79 of them. Two forms are understood:
//
// Text form, e.g. '5pm', 'next fri 3pm', '5/14/1985 5:27pm',
// 'jan 5th, 1985 3pm', 'monthly 14', '2nd tue 7pm', 'weekly tue 5pm',
// 'daily 9am', '3pm alarm'. Separators are blank - / : and ','. Keywords
// match by prefix, case folded, and swallow the rest of their word ("da"
// matches day, days and daily; "mon" matches monday):
//   units        da wee mont ye mnt   (day, week, month, year, month)
//   connectors   until til to through thru on at   (after a unit)
//   next         next                 (each one: one week later)
//   weekdays     mon tue wed thu fri sat sun
//   months       jan feb mar apr may jun jul aug sep oct nov dec
//   ordinals     st nd rd th, then until til to through thru
//   am/pm        am pm  (or a lone a/p right after the number)
//   alarm        al     (needs a time)
// Hours 1-6 without am/pm are afternoon hours; 7-23 stand as given.
// Two-digit years 00-79 are 2000-2079, 80-99 are 1980-1999.
//
// Digit form 'D#T#', typed on a telephone keypad: D is empty (no date),
// 9..9d (each 9 one "next", d a weekday 1-7), 8 (daily) or M(M)DD[YY];
// T is empty (no time) or H(H)MM followed by up to two codes: 26 am,
// 76 pm, 25 alarm.
//
// Results: a DateTime (see date_value.h) or kDateEmpty, kDateBad, kTimeBad,
// kWeekdayMismatch. Dates are computed against `date_now()`, read once per
// call. The parser shows no message.
#pragma once
#include "cards/field_mark.h"
#include "dates/date_value.h"

inline constexpr int kDateTextMax = 79;

// Parses `text`. When `rewrite` is set, the parse gives a date and the text
// holds at least 20 characters before its end mark, those characters are
// overwritten with the canonical FormatFull text, blank-padded to the same
// length; the end mark itself is left alone. A failed parse never writes.
// A text longer than kDateTextMax characters is kDateBad.
DateTime date_parse(char* text, bool rewrite);
// The value only; the text is never written.
DateTime date_parse(const char* text);
