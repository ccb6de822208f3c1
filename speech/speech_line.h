// The front card's speech line: what the speech status field (row 14,
// columns 47-79) and the note strip say about the recording of the card
// that has just been shown. The card display calls `speech_card_notice`
// each time it shows a card in its usual form.
#pragma once

struct CardFile;

inline constexpr char kNoSpokenMessage[] = " No spoken message for this card.";
inline constexpr char kPressPlay[] = " Press Play (F9) to hear message.";

// Clears the note strip, forgets the loaded recording and shows the
// no-message or press-play text for the front card of `file`.
void speech_card_notice(CardFile& file);
// Forgets the loaded recording (its file stays open in its slot).
void speech_unload();
