// Leaving the loaded card. Placeholder: the field checks are not written
// yet, so leaving a card neither checks nor saves it (see card_leave.h).
#include "cardui/card_leave.h"

int card_leave(CardFile&, LeaveMode) { return 0; }
