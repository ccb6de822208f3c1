// The card stack on screen: the front card with its four lines and, behind
// it, the first lines of up to four following cards; the quick roll that
// follows a held PgUp/PgDn.
//
// Screen places (80 x 25, from 0):
//
//   place                               rows              columns
//   front card line k (k = 0..3)        9 + k             1 .. 74 (card column c at c + 1)
//   first line of stack level k (1..4)  9 - 2k            k + 1 .. k + 74
//   box interior of level k (0..4)      9 - 2k .. 12 - 2k k .. k + 75
//   field labels of the card file       17                0 .. 79
//
// Data model. `g_card_stack` is the display state of the whole program:
//   frame_levels    stack levels the frame was last drawn for (1..5); 0
//                   means none, so the next display draws it (set it to 0
//                   after anything else has drawn over rows 0-13)
//   marker          monochrome marker level 0..3: the cards at this level
//                   and at level + 4 show their field marks as 0xB2, so
//                   that neighbouring cards can be told apart without
//                   colour; it moves with the cards as they roll
//   calendar_shown  the calendar page shows an appointment
// Per card file the display uses the CardFile fields front, loaded, text,
// behind and cursor (cards/card_file.h).
//
// Invariants after `card_stack_draw` of a card file with n > 0 cards, v =
// min(n, 5): loaded == front; text holds the front card; behind[k - 1]
// (76 bytes, with CR LF) holds line 0 of the card at front + k (wrapping)
// for k = 1 .. v - 1. Rolling by one card therefore reads one 76-byte line
// from disk; lines 1-3 of the front card (228 bytes) are read only when no
// further PgUp/PgDn waits.
//
// Colours (colour attribute set only): the box interior of the card at
// level k gets 0x20 + 16 * (its record number mod 6), levels without a
// card 0x07; a card behind colours only its two visible rows in full and
// its right edge column on the two rows hidden by the card in front.
#pragma once
#include <array>
#include <cstdint>

#include "cards/card_file.h"

struct CardStackState {
  int frame_levels = 0;
  int marker = 0;
  bool calendar_shown = false;
};

extern CardStackState g_card_stack;

void card_stack_reset();

inline constexpr int kCardFrontRow = 9;      // row of the front card's line 0
inline constexpr int kCardStackLevels = 5;
inline constexpr int kFieldLabelRow = 17;
// More than this many PgDn (or PgUp) taken in one display roll two cards a step.
inline constexpr int kQuickRollDoubleAfter = 32000;

// Texts of an empty card file: row 9 column 1 (21 characters) and the hint
// at row 10 (not for In Messages).
inline constexpr std::array<const char*, kCardFileCount> kCardEmptyTexts = {
    "No Phone Book Entries", "No Calendar Entries  ", "No Dictated Notes    ", "No Outgoing Messages ",
    "No Incoming Messages "};
inline constexpr char kCardEmptyHint[] = "(use F7 to insert cards)";

// The 80-character field label line of each card file, with its field
// marks above the fields of line 0.
inline constexpr std::array<const char*, kCardFileCount> kCardFieldLabels = {
    "  Phone Book Name    \xB1  Telephone Number  \xB1 Opt. Date and Time \xB1"
    "Id Code \xB1 \xB1     ",
    "  Date & Time & Optional Alarm \xB1 \xB1                                              ",
    "  Dictation Name     \xB1 Date/Time Changed  \xB1"
    "Id Code \xB1                            ",
    "  Opt. Date and Time \xB1   Addressee Name   \xB1  Telephone Number  \xB1"
    "Id Code \xB1 \xB1     ",
    "  Date/Time Received \xB1   Sender's Name    \xB1  Telephone Number  \xB1"
    "Id Code \xB1 \xB1     ",
};

// Draws the stack of `file` and loads its front card (see the header
// comment), without the field check: for a card already left
// (cardui/card_display.h leaves it first). With `with_speech_line` the
// front card's speech line is shown as well (the usual form); without it
// serves Alt-U and the redraw after a changed first line. Typed keys are
// not taken while it runs; the hardware cursor is left to the caller
// (card_cursor_to_screen), except when the frame is drawn anew.
void card_stack_draw(CardFile& file, bool with_speech_line);

// The text cursor's line (0-3) and column (0-73) on the front card, and
// the hardware cursor put at its screen place: row 9 + line, column 1 +
// column.
int card_cursor_line(const CardFile& file);
int card_cursor_column(const CardFile& file);
void card_cursor_to_screen(const CardFile& file);

// Writes the field labels of card file `code` at row 17.
void card_stack_labels(CardFileCode code);
