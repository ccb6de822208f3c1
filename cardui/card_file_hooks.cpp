// The card screen's hooks for the card files: see cardui/card_file_hooks.h.
#include "cardui/card_file_hooks.h"

#include "cards/card_file.h"
#include "cardui/card_leave.h"
#include "cardui/message_line.h"
#include "system/shell_screen.h"

namespace {
int leave_silently(CardFile& file) { return card_leave(file, kLeaveSilent); }

void recheck(CardFile& file) { card_leave(file, kLeaveRecheck); }

// The screen is blanked except the message line; the notice goes on the
// message line, in its own attribute (which the blanking took away), with
// the error beep.
void recovery_notice(CardFile& file, bool message) {
  shell_screen(1, &file);
  if (!message) return;
  message_blank();
  message_and_prompt(0, kImproperExitMessage);
}
}  // namespace

void card_file_hooks_register() {
  g_card_files.hooks.leave_silently = leave_silently;
  g_card_files.hooks.recheck = recheck;
  g_card_files.hooks.recovery_notice = recovery_notice;
}
