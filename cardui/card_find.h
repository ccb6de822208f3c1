// Finding a card for the user and moving a card to its sorted place on
// the card screen.
//
// card_find tries the keyed searches (cards/card_search.h) from the card
// after the front card, the front card coming last: the id code, then the
// date, then the name. A text beginning with "^" skips them. From the
// keyboard a text search follows: every card's 304 bytes, case ignored,
// from the character after the cursor in the front card through the
// following cards, wrapping round, to the front card before the cursor.
// Before each card the input is polled; an Esc stops the search (and is
// taken from the key queue).
#pragma once
#include "cardui/leave_mode.h"

struct CardFile;

// The found card's position (kNotFound for none). The cursor goes to the
// matching field or text (`file.cursor`); the front card is not changed.
int card_find(CardFile& file, const char* text, bool from_keyboard);

inline constexpr char kRepositionMessage[] = "Card was out of order and is being repositioned.";
inline constexpr int kRepositionHundredths = 200;

// Moves the card at `position` to its sorted place (nothing for Out and In
// Messages, or when it is in order). In kLeaveRecheck mode only the index
// changes. Otherwise the stack is shown with the moved card in front; in
// kLeaveInteractive mode with WAIT and kRepositionMessage for 2 seconds or
// until a key waits. Afterwards `file.front` is the card that was in front
// before (the moved card at its new place when it was the front card), and
// `loaded` is kNoCard, so the caller's next display shows it.
void card_reposition(CardFile& file, int position, LeaveMode mode);
