// The calendar page below the cards (rows 16-24) while the Calendar is
// shown: the day page of the front appointment and its month.
//
// Not drawn yet: the page and the graphic date picker come with the
// calendar subsystem. The card display already calls `calendar_page_draw`
// where the page changes, so nothing else has to change when it arrives.
#pragma once
#include "cards/card_index.h"
#include "dates/date_value.h"

// The date that clears the page.
inline constexpr DateTime kCalendarPageClear = 0xFFFFFFFF;

// Draws the page for a Calendar index entry (its key2 is the date) or, with
// no entry, for `date`; kCalendarPageClear blanks rows 16-24. Does nothing
// for now.
void calendar_page_draw(const IndexEntry* entry, DateTime date);
