// The entry confirmation: see cardui/entry_confirm.h.
#include "cardui/entry_confirm.h"

#include "cardui/menu.h"

// Turns the menu's key letter into a result; a cancelled menu's 0 becomes -1.
int entry_confirm() {
  switch (menu_choice(kEntryConfirmPrompt, kEntryConfirmSpoken, kEntryConfirmHelp)) {
    case 'y': return 0;
    case 'n': return 1;
    default: return -1;
  }
}
