// The keyed searches and the sort order of the card files: finding a card
// by id code, by date or by the beginning of its name, comparing a name
// with a card's name, and comparing two cards for their sorted place.
//
// These work on the shared index and the record slots only; they never
// draw. Results are positions in the active list of the card file, or
// kNotFound. Each search goes through the active list from `start` to its
// end and then from its beginning up to `start`, so the card at `start`
// comes first. The find command begins with the card after the front card
// (the front card comes last); the field check and the other callers
// begin at the front card itself.
//
// Texts are spans of card text or typed text; a field mark or NUL ends
// them (as idcode_key, name_key and date_parse read them).
//
// Name fields (20 characters) by card file: Phone Book and Dictation
// column 0, Calendar column 33 (the description), Out and In Messages
// column 21.
//
// Sort order: Phone Book and Dictation by key1 (name key, signed), equal
// keys by the whole normalised name; Calendar by the date of key2
// (date_compare, flags ignored); Out and In Messages are not sorted.
#pragma once
#include <cstdint>
#include <span>

#include "cards/card_file.h"
#include "dates/date_value.h"

inline constexpr int kNotFound = -1;

// find_by_name and name_compare modes.
inline constexpr int kNameKeyboard = 0;  // text is a prefix of the name
inline constexpr int kNameTelephone = 1; // digits only: compared through the keypad
inline constexpr int kNameKeypad = 2;    // (internal) letters of the card's name as keypad digits

// Column of the name field of a card file.
int name_column(CardFileCode code);

// The entry whose key2 is idcode_key(text); kIdBlank finds nothing. Not in
// the Calendar.
int find_by_id(CardFile& file, std::span<const std::uint8_t> text, int start);

// By date and time: the text parsed by date_parse, or, with an empty
// text, `date`. Error results and 0 find nothing. Not in the Phone Book.
// Calendar: from the start of the list (not from `start`), the first
// entry not earlier than the target. Out Messages: key1 equal to the
// target. Dictation: its date/time changed field parses to the target. In
// Messages: the first card whose received date is not earlier. Cards whose
// date does not parse are passed over.
int find_by_date(CardFile& file, std::span<const std::uint8_t> text, DateTime date, int start);

// By the beginning of the name; mode kNameKeyboard or kNameTelephone
// (a text of digits only is then compared through the keypad). A text of
// up to four characters is matched on the name key; a longer one must
// also be a prefix of the card's normalised name. In the Calendar a
// one-letter text matches the one-letter field in either case, a longer
// one the description.
int find_by_name(CardFile& file, std::span<const std::uint8_t> text, int mode, int start);

// Compares the normalised `text` with the normalised name of the card at
// `position` (read from its slot): -1, 0 or 1. Mode kNameTelephone: a
// text that is a proper prefix gives -1; other modes give 0 for a prefix.
// Mode kNameKeypad compares the card's letters as keypad digits.
int name_compare(std::span<const std::uint8_t> text, CardFile& file, int position, int mode);

// -1, 0 or 1: whether the card at `a` sorts before, with or after the one
// at `b`. The loaded card's name is taken from the text buffer.
int card_order(CardFile& file, int a, int b);

// The place the card at `position` belongs at: the position of the first
// other card that sorts after it, or an equal one that lies after it; the
// list's length when there is none. Out and In Messages: `position` + 1.
int card_sorted_place(CardFile& file, int position);
