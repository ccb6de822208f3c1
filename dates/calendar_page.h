// The calendar page below the cards (rows 16-24) while the Calendar is
// shown: on the left the day page of the shown date with its time slots,
// on the right the month with every appointment marked.
//
// Page layout (line L of the page is screen row 16 + L; columns from 0):
//
//   line   columns 0-22: day page             columns 23-79: month
//   0      top border, day title at 6         top border, month title at 44
//           ('Tue 5-14-85')                    ('May 1985')
//   1      slots "AM" (1-2) and " 1" (12-13)  weekday headings Sun .. Sat
//   2-6    slots " 7" .. "11" and " 2" .. " 6" week rows 1-5
//   7      slots "12" and "Ev"                week row 6
//   8      bottom border                      bottom border
//
// Day page: every slot has six time positions, columns 4-9 (left slots)
// or 15-20 (right slots), and one spare position after them (10 or 21)
// before the slot's border (11 or 22). Minute m of the day goes to:
//   m < 420 (before 7:00)   slot "AM", position m / 70
//   420 <= m < 1140         the slot of hour m / 60 (7-12 on the left,
//                           lines 2-7; 13-18 on the right, lines 1-6),
//                           position (m mod 60) / 10
//   m >= 1140 (from 19:00)  slot "Ev", position (m - 1140) / 50
// so there are 14 slots of 6 positions, in time order AM, 7 .. 12, 1 .. 6,
// Ev (`kCalendarSlots`), which the date picker walks with the cursor keys.
//
// Month: seven cells Sunday .. Saturday per line, cell k at columns
// 24 + 8k .. 30 + 8k, week rows on lines 2-7, the 1st in the column of
// its weekday. A day's cell holds its number in two digits, then the
// block 0xFE when the day has appointments, then up to four markers (the
// column-31 letter of the cards, the top byte of key1).
//
// Attributes: normal 0x17 and highlight 0x1E in colour, 0x07 and 0x0F in
// black and white and on a monochrome display. The page is written as
// characters only; the two highlighted places (the shown day's number and
// the position of the shown time) get their attributes, and the places of
// the previous drawing get the normal attribute back.
//
// Data model. `g_calendar_page` remembers the two highlighted places of the
// last drawing (row and column on the screen; row -1 = none).
#pragma once
#include <cstdint>

#include "cards/card_index.h"
#include "dates/date_value.h"

// The date that clears the page.
inline constexpr DateTime kCalendarPageClear = 0xFFFFFFFF;

inline constexpr int kCalendarPageRow = 16;
inline constexpr int kCalendarPageLines = 9;

inline constexpr std::uint8_t kCalendarBlock = 0xFE;    // the day has appointments
inline constexpr std::uint8_t kCalendarDiamond = 0x04;  // an appointment without marker, a full slot, the chosen time

// Time slots of the day page.
inline constexpr int kCalendarSlots = 14;          // AM, 7 .. 12, 1 .. 6, Ev
inline constexpr int kCalendarSlotPositions = 6;
inline constexpr int kCalendarSlotAm = 0;
inline constexpr int kCalendarSlotEvening = 13;

struct CalendarPlace {
  int row = -1;  // screen row; -1 = none
  int column = 0;
};

struct CalendarPageState {
  CalendarPlace day;   // the shown day's number (2 characters)
  CalendarPlace time;  // the shown time's position (1 character)
};

extern CalendarPageState g_calendar_page;

void calendar_page_reset();

// A slot position: slot 0 .. 13 in time order, position 0 .. 5 within it.
struct CalendarSlot {
  int slot = 0;
  int position = 0;
};

// The slot position of minute `minute_of_day` (0 .. 1439).
CalendarSlot calendar_slot_of(int minute_of_day);
// The first minute of the day of a slot position.
int calendar_slot_minute(CalendarSlot place);
// The page line (0 .. 8) and page column of a slot position.
int calendar_slot_line(CalendarSlot place);
int calendar_slot_column(CalendarSlot place);

// Draws the page for a Calendar index entry (an entry of the Calendar's
// active list; its key2 is the date shown and its place on the day page
// becomes the time highlight) or, with no entry, for `date`: then the
// position of its time gets the diamond when blank and the highlight,
// unless the date has kNoTimeFlag. kCalendarPageClear takes the page
// down: the highlights get the normal attribute and rows 16-24 blanks.
void calendar_page_draw(const IndexEntry* entry, DateTime date);
