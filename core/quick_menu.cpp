// The quick common operations of Ctrl-F1.
#include "core/quick_menu.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "cardui/card_display.h"
#include "cardui/card_editor.h"
#include "cardui/card_leave.h"
#include "cardui/card_operations.h"
#include "cardui/line_input.h"
#include "cardui/menu.h"
#include "cardui/message_line.h"
#include "cardui/phone_entry.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/card_search.h"
#include "cards/card_text.h"
#include "core/beep.h"
#include "core/card_commands.h"
#include "core/card_operation_commands.h"
#include "core/loop_state.h"

namespace {
constexpr int kAddresseeColumn = 21;
constexpr int kNameColumn = 0;
constexpr int kNumberColumn = 21;
constexpr int kIdCodeColumn = 63;
constexpr int kAddresseePromptColumn = 16;
constexpr int kNamePromptColumn = 6;
constexpr int kPhoneNumberPromptColumn = 14;
constexpr int kIdCodePromptColumn = 9;
constexpr int kNotUniquePromptColumn = 22;
// The leading blank puts the "1" in the second column of the field. The search for the old card
// uses the bare "1".
constexpr char kStandardIdCode[] = " 1";

using Answer = std::array<char, kInputMaxLength + 1>;

// The file is read from the loop's state after the switch, not before. Setting `code_out` tells
// command_quick_menu that the file has changed, even if the operation is cancelled later.
CardFile& switch_to(int code, int& code_out) {
  card_file_switch(code);
  code_out = code;
  return *g_command_loop.file;
}

// One answer; false (with the cursor on the card) when Esc or a key left
// waiting cancelled it. Either way the question and its answer leave the
// message line, so that the last one does not stay there after the menu.
bool ask(CardFile& file, const char* prompt, int column, int help, Answer& answer) {
  answer.fill(0);
  int length = prompt_input(prompt, column, 0, kInputText, answer, help);
  message_blank();
  if (length > 0 || (answer[0] != static_cast<char>(kKeyEsc) && key_peek() == kKeyNone)) return true;
  card_cursor_to_screen(file);
  return false;
}

// At most `width` characters of the answer into line 0 at `column`.
void copy_answer(CardFile& file, int column, int width, const Answer& answer) {
  // Neither the ending zero nor any padding is copied, so a shorter answer leaves the rest of the
  // field as it was.
  std::size_t length = std::strlen(answer.data());
  if (length > static_cast<std::size_t>(width)) length = static_cast<std::size_t>(width);
  std::memcpy(file.text.data() + column, answer.data(), length);
  file.modified = 1;
}

// There is no width check here; the text must fit its field.
void write_text(CardFile& file, int column, const char* text) {
  std::memcpy(file.text.data() + column, text, std::strlen(text));
  file.modified = 1;
}

KeyCode new_standard_message(int& code_out) {
  CardFile& file = switch_to(kOutMessages, code_out);
  // The Standard Message before it goes, so that there is only one; it
  // stays restorable until the next removal.
  const std::uint8_t one[] = {'1'};
  int old = find_by_id(file, one, file.front);
  if (old != kNotFound) {
    // card_remove is given only the file, so the old card is brought to the front first.
    file.front = static_cast<std::int16_t>(old);
    card_display(file, true);
    card_remove(file);
  }
  if (insert_card(file) != kInsertDone) return 0;
  write_text(file, kAddresseeColumn, kStandardMessageName);
  write_text(file, kIdCodeColumn, kStandardIdCode);
  card_display(file, true);
  // The key returned becomes the loop's next key, so recording starts as a command of its own once
  // the menu has finished.
  return kQuickRecord;
}

KeyCode personal_message(int& code_out) {
  CardFile& file = switch_to(kOutMessages, code_out);
  if (insert_card(file) != kInsertDone) return 0;
  Answer answer;
  if (!ask(file, kAddresseePrompt, kAddresseePromptColumn, kHelpQuickName, answer)) return 0;
  copy_answer(file, kAddresseeColumn, kNameFieldLength, answer);
  // The field check completes the card from the Phone Book card of that
  // name, its id code included.
  card_display(file, true);
  // The id code is asked for only when completing the card from the Phone Book left it blank.
  // Cancelling here returns 0: the new card stays in the file, but nothing is recorded.
  if (index_at(kOutMessages, file.front).key2 == kIdBlank) {
    if (!ask(file, kIdCodePrompt, kIdCodePromptColumn, kHelpIdCode, answer)) return 0;
    copy_answer(file, kIdCodeColumn, kIdCodeFieldLength, answer);
    card_display(file, true);
  }
  return kQuickRecord;
}

KeyCode add_to_phone_book(int& code_out) {
  CardFile& file = switch_to(kPhoneBook, code_out);
  if (insert_card(file) != kInsertDone) return 0;
  Answer answer;
  if (!ask(file, kNamePrompt, kNamePromptColumn, kHelpQuickName, answer)) return 0;
  copy_answer(file, kNameColumn, kNameFieldLength, answer);
  // The result is not used at this point; the card is checked for good in the loop below, once the
  // id code is in.
  card_leave(file, kLeaveSilent);
  card_display(file, true);
  if (!ask(file, kPhoneNumberPrompt, kPhoneNumberPromptColumn, kHelpPhoneNumber, answer)) return 0;
  copy_answer(file, kNumberColumn, kNumberFieldLength, answer);
  card_display(file, true);
  if (!ask(file, kIdCodePrompt, kIdCodePromptColumn, kHelpIdCode, answer)) return 0;
  copy_answer(file, kIdCodeColumn, kIdCodeFieldLength, answer);
  // The only error of a Phone Book card is an id code that another name
  // has already.
  while (card_leave(file, kLeaveSilent) != 0) {
    beep_error();
    if (!ask(file, kNotUniquePrompt, kNotUniquePromptColumn, kHelpIdCode, answer)) return 0;
    // The refused code is blanked first because copy_answer does not pad: "5" typed over "47"
    // would otherwise read "57".
    std::memset(file.text.data() + kIdCodeColumn, ' ', kIdCodeFieldLength);
    copy_answer(file, kIdCodeColumn, kIdCodeFieldLength, answer);
  }
  card_display(file, true);
  return 0;
}

KeyCode listen_in_messages(int& code_out) {
  switch_to(kInMessages, code_out);
  return kKeyF9;
}
}  // namespace

// Returns the key the command loop is to run next, or 0 for none. `code_out` is left untouched
// when the choice switches no file.
KeyCode quick_menu(int& code_out) {
  switch (menu_choice(kQuickMenu, 0, kHelpQuickMenu)) {
    case 'n': return new_standard_message(code_out);
    case 'p': return personal_message(code_out);
    case 'l': return listen_in_messages(code_out);
    case 'a': return add_to_phone_book(code_out);
    case 'e': return kKeyCtrlC;
    default: return 0;
  }
}

void command_quick_menu(KeyCode) {
  // The current card must be left properly before another file can come up. If that fails, the
  // menu does not open and the user stays on the card.
  if (card_commit(kLeaveInteractive) != 0) return;
  command_prompt_begin();
  // The code is saved before the menu runs, so that the file the user came from can be recorded as
  // the previous one.
  int before = g_loop.current_code;
  int code_out = -1;
  KeyCode next = quick_menu(code_out);
  // The test is on the switch and not on success: a cancelled operation has also changed the file,
  // and the loop's code and file pointer must agree with it.
  if (code_out != -1) {
    g_command_loop.previous_code = before;
    g_loop.current_code = code_out;
    g_command_loop.file = &card_file_of(code_out);
  }
  g_command_loop.next_key = next;
  card_cursor_to_screen(*g_command_loop.file);
}
