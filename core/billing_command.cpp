// The time billing command: see core/billing_command.h.
#include "core/billing_command.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "cardui/card_display.h"
#include "cardui/card_editor.h"
#include "cardui/entry_confirm.h"
#include "cardui/line_input.h"
#include "cardui/message_line.h"
#include "core/card_commands.h"
#include "core/loop_state.h"
#include "core/screen.h"
#include "data/omsg_names.h"
#include "dates/date_words.h"
#include "phone/billing.h"

namespace {

// Push-button codes lie above 0x0100; typed keys, extended keys and line
// events (negative codes) at or below it.
bool plain_key_waits() {
  const KeyCode k = key_peek();
  return k != kKeyNone && k <= 0x0100;
}

void cursor_back(bool blank) {
  if (blank) message_blank();
  if (g_command_loop.file != nullptr) card_cursor_to_screen(*g_command_loop.file);
}

// One answer into `buffer`: false when the user abandoned the dialogue.
bool ask(const char* prompt, int spoken, int help, bool telephone, std::span<char> buffer) {
  for (;;) {
    // Cleared on each round, so a repeated question starts with nothing of the refused answer.
    std::fill(buffer.begin(), buffer.end(), '\0');
    const int length = prompt_input(prompt, static_cast<int>(std::strlen(prompt)), spoken, kInputSeparated, buffer, help);
    // With length 0 the first byte tells Esc from an empty entry. An empty entry with no key
    // waiting does not abandon the dialogue and goes on.
    if (length == 0 && (buffer[0] == static_cast<char>(kKeyEsc) || key_peek() != kKeyNone)) return false;
    if (!telephone) return true;
    if (g_loop.phone_state != 0) {
      digits_words(buffer.data());
      // A push button that waits is left queued for the confirmation that follows.
      if (plain_key_waits()) return false;
    }
    const int confirmed = entry_confirm();
    // Negative abandons, 0 accepts, and a positive result asks the same question again.
    if (confirmed < 0) return false;
    if (confirmed == 0) return true;
  }
}
}  // namespace

void billing_dialogue(bool telephone) {
  char account[kInputMaxLength + 1];
  char value[kInputMaxLength + 1];
  command_prompt_begin();
  if (!ask(kBillingAccountPrompt, kSpokenAccount, kHelpAccount, telephone, account) ||
      !ask(kBillingValuePrompt, kSpokenValue, kHelpValue, telephone, value)) {
    cursor_back(true);
    return;
  }
  cursor_back(false);
  show_wait();
  const int result = billing_append(account, value);
  // The speech files were closed: the card shows again that its recording
  // can be played, and the next speech command opens it anew.
  if (g_command_loop.file != nullptr) card_display(*g_command_loop.file, true);
  clear_wait();
  message_blank();
  if (result != 0) message_and_prompt(kSpokenDiskFull, kBillingFailed);
  cursor_back(false);
}

void command_time_billing(KeyCode) { billing_dialogue(false); }
