// Filling a new card from the telephone: push-button prompts for the
// fields of the card file, each answer written into the card, checked,
// read back to the caller and confirmed with "Is entry OK?   Yes   No".
//
// `field_entry` asks for one field: the answer goes into the front card's
// line 0 at `field_column`, at most `width` characters, and the rest of the
// width is blanked. With `add_hash` a "#" follows the answer and the
// caller goes on with the same field (the Calendar's date and time digits,
// 'D#T#'); otherwise the card is checked (an error asks again), displayed,
// read back while the telephone line is in use (digits as their spoken
// numbers, ";" "," "." as prompt 93) and confirmed.
//
// `phone_entry` runs the prompts of the front card's card file: Phone Book
// number and id code, Dictation and the message files the id code, the
// Calendar date and time digits with the date spoken back. When the user
// gives up the new card is removed again, so that no half-filled card
// stays.
#pragma once
#include "data/omsg_names.h"

struct CardFile;

// field_entry results.
inline constexpr int kEntryAccepted = 0;
inline constexpr int kEntryGivenUp = 1;      // Esc, or a key left waiting
inline constexpr int kEntryNotAnswered = -1; // "Is entry OK?" not answered yes or no

inline constexpr char kEntryOkMenu[] = "Is entry OK?   Yes   No";
inline constexpr char kEnterPhoneNumber[] = "Enter Phone Number: ";
inline constexpr char kEnterIdCode[] = "Enter ID Code: ";
inline constexpr char kEnterDateDigits[] = "Enter Date using only digits: ";
inline constexpr char kEnterTimeDigits[] = "Enter Time using only digits: ";

int field_entry(const char* prompt, int column, int spoken, int field_column, int width, CardFile& file, bool add_hash,
                int help, int mode);

// Fills the new front card of `file` (just inserted) from the prompts.
void phone_entry(CardFile& file);
