// Leaving the loaded card: the field check that interprets, completes,
// keys, saves and sorts a changed card when it stops being the loaded one.
//
// Modes (`LeaveMode`): kLeaveInteractive shows messages and the
// out-of-order notice; kLeaveSilent shows nothing (removal, closing all
// card files, exit); kLeaveRecheck is the start-up re-check after an
// improper exit: silent, front and loaded positions untouched.
//
// Result: 0 saved and in order; 1 a field is in error (the card was saved
// with its text unchanged, stays modified and is the front card again).
//
// For now the check does nothing and answers 0, so a changed card is not
// written to its card file: the field checks are not in the program yet.
// Its callers are in place: the card files through their hooks
// (cardui/card_file_hooks.cpp: the re-check of every card after an improper
// exit and the rebuild, closing all card files), the card display, and the
// commands that leave the front card (card_commit, Exit).
#pragma once

struct CardFile;

using LeaveMode = int;
inline constexpr LeaveMode kLeaveInteractive = 0;
inline constexpr LeaveMode kLeaveSilent = 1;
inline constexpr LeaveMode kLeaveRecheck = 0x7FFF;

int card_leave(CardFile& file, LeaveMode mode);
