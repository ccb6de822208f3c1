// The help and configuration commands (core/help_commands.h).
#include "core/help_commands.h"

#include "cardui/card_leave.h"
#include "cardui/message_line.h"
#include "core/card_commands.h"
#include "core/help.h"
#include "core/loop_state.h"
#include "phone/settings.h"

void command_help(KeyCode key) {
  // A caller on the telephone hears what the help is about first.
  if (key == push_button(1, '0') && g_loop.phone_state != 0) message_speak(kSpokenHelp);
  help_cycle(g_loop.current_code);
}

void command_modem_help(KeyCode) {
  card_commit(kLeaveSilent);
  show_help_page(g_loop.current_code, kHelpModem);
}

void command_settings(KeyCode) { settings_dialog(*g_command_loop.file); }
