// The card editor: keys typed on the front card of a card file.
#pragma once
#include "core/keys.h"

// Apply one key to the front card of the card file `code`.
void card_edit_key(int code, KeyCode key);
