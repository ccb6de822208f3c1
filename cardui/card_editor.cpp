// The card editor comes with the card screen; until then typed keys reach
// this entry and change nothing.
#include "cardui/card_editor.h"

void card_edit_key(int, KeyCode) {}
