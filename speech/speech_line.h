// The front card's speech line: what the speech status field (row 14,
// columns 47-79) and the note strip say about the recording of the card
// that has just been shown.
//
// Not written yet: recordings come with the speech subsystem. The card
// display already calls `speech_card_notice` each time it shows a card in
// its usual form, so nothing else has to change when it arrives.
#pragma once

struct CardFile;

// Clears the speech selection and the note strip, forgets the loaded
// recording and shows the no-message or press-play text for the front card
// of `file`. Does nothing for now.
void speech_card_notice(CardFile& file);
