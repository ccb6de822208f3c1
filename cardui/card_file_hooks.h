// The card screen's part of opening and closing the card files: the field
// check of every loaded card before the files are closed, the start-up
// re-check of a recovery, and the screen of a recovery with the
// improper-exit notice. The card files reach them through the hooks of
// cards/card_file.h, which `card_file_hooks_register` sets; the start-up
// checks register them before the card files are opened.
#pragma once

void card_file_hooks_register();
