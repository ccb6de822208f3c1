// Periodic appointments: one Calendar card whose date repeats ('Weekly Tue
// 5:00pm', 'Monthly 2nd Tue 7:00pm' ...) stands in the Calendar's active
// list once for every date it falls on.
//
// Data model. Every occurrence is its own entry of the Calendar's active
// list (cards/card_index.h). All occurrences of a card share its record
// number, key1 and speech bit; each has one occurrence date as key2: the
// occurrence's minute count with the flag bits 26-31 of the card's date
// (the period, the no-time flag and the alarm flag), so that every
// occurrence shows as periodic and rings when it carries the alarm.
//
// Horizon. A set of occurrences covers at least 12 occurrences and at
// least 183 days (263520 minutes) after the first one, which is always the
// first occurrence strictly after now: the horizon is counted from today
// at every save, whatever date the card had before (a card dated years
// ahead made periodic would otherwise get years of occurrences). A date
// typed further ahead than the first occurrence ends the set there when it
// comes before the horizon. No occurrence lies past the last minute of the
// date range (5 August 2107, 09:03). `periodic_extend` (below) keeps every
// appointment's occurrences half a year ahead between saves.
//
// The shared index holds 750 entries for all card files together; a daily
// appointment alone takes 184. When it fills up, the occurrences made so
// far stay and "No more space for copies of this periodic appointment." is
// shown with the error beep.
#pragma once
#include "cardui/leave_mode.h"
#include "data/omsg_names.h"
#include "dates/date_value.h"

struct CardFile;

inline constexpr int kPeriodicHorizonOccurrences = 12;
inline constexpr DateTime kPeriodicHorizonMinutes = 263520;  // 183 days
inline constexpr int kSystemErrorPeriodicFile = 170;

inline constexpr char kPeriodicNoSpace[] = "No more space for copies of this periodic appointment.";
inline constexpr char kPeriodicNotice[] = "This date specifies a periodic appointment.";

// The extension of the occurrences leaves this many entries of the shared
// index free, for the cards the user inserts.
inline constexpr int kPeriodicExtendReserve = 50;
// periodic_extend's result when it stopped at that reserve.
inline constexpr int kPeriodicExtendNoSpace = -1;

// Rebuilds the occurrences of the Calendar card whose entry is at
// `position` of the active list for its newly parsed `date`, and returns
// the position in the active list of the entry that now stands for the
// card (the first occurrence, or the card's single entry).
//
// Every other entry with the card's record number is removed first (the
// undo and clipboard references that named one move to the card's entry).
// A date without a period becomes the entry's key2. A periodic date makes
// the occurrences from the first one after now up to the horizon, each
// sorted into place by date; the notice "This date specifies a periodic
// appointment." is shown when they are all made. `mode` is the leave mode:
// kLeaveRecheck (the start-up re-check after an improper exit) makes
// exactly one occurrence and shows nothing, not even WAIT; the other modes
// show WAIT while they work.
//
// Afterwards the file's loaded position is the returned entry's position,
// and, when anything changed, so is its front position. `file` must be the
// Calendar: any other card file is System Error 170.
int periodic_occurrences(CardFile& file, int position, DateTime date, LeaveMode mode);

// Extends the occurrences of every periodic appointment of the Calendar to
// half a year (183 days) from now, as the start-up and the idle save do:
// each appointment gets the occurrences after its latest one (and after
// now) up to that horizon, computed from the date on its card, sorted in
// by date with the flags of its entries. Occurrences before the latest
// one are never made again, so a single occurrence the user removed stays
// removed. Nothing is shown. The Calendar is opened if it is closed
// (without drawing); nothing is done while its loaded card is changed and
// not saved. The front and loaded positions follow their cards.
//
// The extension stops when only kPeriodicExtendReserve entries of the
// shared index are left free, and then returns kPeriodicExtendNoSpace
// (the caller shows kPeriodicNoSpace); otherwise the number of entries it
// added.
int periodic_extend();
