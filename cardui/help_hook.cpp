// F1 inside a prompt or a menu: the help message of that prompt in the
// help area, for the card file being shown.
#include "cardui/help_hook.h"

#include "cardui/message_line.h"
#include "core/help.h"
#include "core/loop_state.h"

void show_help_message(int help_number) { show_help_page(g_loop.current_code, help_number); }

void help_hook_open_messages() {
  if (help_messages_find() != 0) message_and_prompt(0, kHelpMessagesMissing);
}
