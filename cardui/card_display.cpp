// Leave, then draw: see cardui/card_display.h.
#include "cardui/card_display.h"

#include "cardui/card_leave.h"

void card_display(CardFile& file, bool with_speech_line) {
  card_leave(file, kLeaveInteractive);
  card_stack_draw(file, with_speech_line);
}
