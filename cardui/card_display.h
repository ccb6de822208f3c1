// Showing a card file's stack: the loaded card is left first (the field
// check, cardui/card_leave.h), then the stack is drawn (cardui/card_stack.h,
// which also describes the screen places and the display state).
#pragma once
#include "cardui/card_stack.h"

// The field check on the loaded card of `file`, then card_stack_draw.
void card_display(CardFile& file, bool with_speech_line);
