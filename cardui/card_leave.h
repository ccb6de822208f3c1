// Leaving the loaded card: the field check that interprets, completes,
// keys, saves and sorts a changed card when it stops being the loaded one.
//
// Modes (`LeaveMode`): kLeaveInteractive shows messages and the
// out-of-order notice; kLeaveSilent (removal, closing all card files,
// exit) shows no message but the Out Messages date message, and a moved
// card's stack without the notice; kLeaveRecheck is the start-up re-check
// after an improper exit: as silent, but nothing is drawn and the front and
// loaded positions are left alone.
//
// Result: kLeaveSaved (0) saved and in order; kLeaveFieldError (-1) a
// field is in error (the card was saved as it stands, stays modified and
// is the front card again).
//
// What is checked, by card file: id codes become keypad digits and must
// be unique among cards of other names (Phone Book, Dictation); dates are
// parsed and written back in their canonical form; the Dictation card is
// stamped with the time it changed; a Calendar card's key1 goes to every
// occurrence and a changed date rebuilds its occurrences, with " Alarm"
// in columns 24-29 for an alarm; Out and In Messages are stamped and
// completed from the Phone Book (id code, name, number). Then the text is
// written to its slot (a short write ends the program with System Error
// 144) and the card is moved to its sorted place (cardui/card_find.h).
//
// Callers: the card files through their hooks (cardui/card_file_hooks.cpp:
// the re-check of every card after an improper exit and the rebuild,
// closing all card files), the card display, and the commands that leave
// the front card (card_commit, Exit, find).
#pragma once
#include "cardui/leave_mode.h"

struct CardFile;

// card_leave results.
inline constexpr int kLeaveSaved = 0;
inline constexpr int kLeaveFieldError = -1;

inline constexpr int kSystemErrorCardWrite = 144;

inline constexpr char kIdNotUnique[] = "Id code is not unique.  Please correct before changing cards.";
inline constexpr char kDateNotInterpreted[] = "Cannot interpret date or time.  Please correct before changing cards.";
inline constexpr char kWeekdayNotMatching[] = "Weekday does not match date.  Please correct before changing cards.";

// kLeaveSaved or kLeaveFieldError.
int card_leave(CardFile& file, LeaveMode mode);
