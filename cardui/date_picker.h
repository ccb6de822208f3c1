// The graphic date picker: the date and time of the front Calendar card
// chosen by moving the highlight of the calendar page (dates/calendar_page.h)
// with the cursor keys. F7 in the Calendar offers it for the new card;
// Alt-D runs it on the front card.
//
// Stages and keys:
//   date stage   Right/Left +1/-1 day, Down/Up +7/-7 days, PgDn/PgUp
//                +28/-28 days, Home today (now), End unchanged; a move
//                that would leave the dates of the program (minute 0 to
//                kDatePickerLast) is not made. F1 help, Enter goes on to
//                the time stage, Esc ends, any other key ends the picker
//                and stays in the key queue.
//   time stage   the date first goes back to the start of its slot
//                position. Right/Left the next/previous position of the
//                same page line (from the last position of a slot to the
//                first of the other slot of that line, round the line);
//                Down/Up the same position in the next/previous slot in
//                time order (nothing at "Ev" / "AM"); PgDn/PgUp the same
//                time a day later/earlier; Home 00:00 of the day; End
//                unchanged. F1 help, Enter accepts, Esc and any other key
//                end without a change (the other key stays queued).
// Each stage ends by itself, without a change, when no key has come for
// 120 seconds since the last key taken; the idle sleep is told of that
// moment, so it ends on time with nothing polled in between.
//
// Accepting asks "Set Alarm for this appointment?   No   Yes". A time of
// 00:00 without the alarm is a date without time of day. The date is
// written into the card's date field (columns 0-29) as date_format shows
// it, with " Alarm" in columns 24-29 for an alarm; the card is then
// changed and displayed again, which runs the field check (the card is
// saved, keyed and moved to its place).
//
// While the picker runs the typing target is none and `prompt active` is
// set; both get their values back at the end, and the message line is
// cleared.
#pragma once
#include "cards/card_file.h"
#include "data/omsg_names.h"
#include "dates/date_value.h"

inline constexpr char kDatePickerOffer[] = "Use graphic calendar to select date and time?   Yes   No";
inline constexpr char kDatePickerAlarmMenu[] = "Set Alarm for this appointment?   No   Yes";
inline constexpr char kDatePickerDateMessage[] = "Choose date with cursor keys and then press \x11\xC4\xD9.";
inline constexpr char kDatePickerTimeMessage[] = "Now choose time with cursor keys and then press \x11\xC4\xD9.";
inline constexpr int kDatePickerIdleHundredths = 12000;
// The latest date the picker moves to: one day before the end of the
// 26-bit minute count.
inline constexpr DateTime kDatePickerLast = 0x03FFFA5F;

// date_picker results.
inline constexpr int kDatePickerUnchanged = 0;
inline constexpr int kDatePickerWritten = 1;

// The picker on the front card of `file`; it acts only on the Calendar
// with cards and its front card loaded. With `after_insert` (F7) the start
// date is that of the card after the new one (now when there is none) and
// the picker is offered first; otherwise (Alt-D) the front card's date.
int date_picker(CardFile& file, bool after_insert);
