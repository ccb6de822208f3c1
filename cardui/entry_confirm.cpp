// The entry confirmation: see cardui/entry_confirm.h.
#include "cardui/entry_confirm.h"

#include "cardui/menu.h"
#include "data/omsg_names.h"

// Turns the letter from menu_choice into a number; yes gives 0, so never test it as a boolean.
int entry_confirm() {
  switch (menu_choice(kEntryConfirmPrompt, kSpokenEntryOk, kHelpEntryOk)) {
    case 'y': return 0;
    case 'n': return 1;
    default: return -1;
  }
}
