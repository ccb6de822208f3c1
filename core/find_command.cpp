// The find command: see core/find_command.h.
#include "core/find_command.h"

#include <cstring>
#include <span>

#include "cardui/card_display.h"
#include "cardui/card_editor.h"
#include "cardui/card_find.h"
#include "cardui/line_input.h"
#include "cardui/message_line.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/card_search.h"
#include "core/card_commands.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/screen.h"
#include "data/omsg_names.h"

// Asks for a search text, looks for it in the current card file and brings the card found to the
// front. The text stays in g_find, so an empty answer to the single prompt searches for the
// previous one again. A Calendar search from the telephone builds its text from two digit prompts
// instead. The stored text is replaced only after the questions are answered, and the messages
// read it from there.
FindState g_find;

namespace {
constexpr int kPromptColumn = 11;
constexpr int kDigitsColumn = 30;
constexpr int kDateDigitsMax = 15;
constexpr int kDigitsMax = 30;

// Reads one answer into `buffer`; false when Esc or a key left waiting
// ended it.
bool ask(const char* prompt, int column, int spoken, std::span<char> buffer, int help) {
  int length = prompt_input(prompt, column, spoken, kInputText, buffer, help);
  if (length > 0) return true;
  // Without any length, Esc or a waiting key means abandoned; a plain empty answer still counts as
  // given.
  return buffer[0] != static_cast<char>(kKeyEsc) && key_peek() == kKeyNone;
}

// The search text, asked for in the form of the card file and the input:
// false when the command is abandoned (the previous text stays).
bool ask_text(CardFile& file, bool keyboard) {
  if (!keyboard && file.code == kCalendar) {
    // Date and time as keypad digits: 'D#T#'.
    char date[kDateDigitsMax + 1] = {};
    if (!ask(kFindDatePrompt, kDigitsColumn, kSpokenEnterDate, date, kHelpDateDigits)) return false;
    char digits[kDigitsMax + 2] = {};
    int length = static_cast<int>(std::strlen(date));
    std::memcpy(digits, date, static_cast<std::size_t>(length));
    digits[length++] = '#';
    char time[kDigitsMax + 1] = {};
    // At most kDigitsMax characters in all before the last '#'.
    std::span<char> room(time, static_cast<std::size_t>(kDigitsMax - length + 1));
    if (!ask(kFindTimePrompt, kDigitsColumn, kSpokenEnterTime, room, kHelpTimeDigits)) return false;
    int time_length = static_cast<int>(std::strlen(time));
    std::memcpy(digits + length, time, static_cast<std::size_t>(time_length));
    length += time_length;
    digits[length++] = '#';
    digits[length] = '\0';
    std::memcpy(g_find.text, digits, static_cast<std::size_t>(length + 1));
    return true;
  }
  char answer[kFindTextMax + 1] = {};
  if (!ask(kFindPrompt, kPromptColumn, keyboard ? 0 : kSpokenFindWhat, answer, kHelpFindWhat)) return false;
  if (answer[0] == '\0') {
    // The previous text again, shown after the prompt.
    screen_write(kRowMessage, kPromptColumn, g_find.text);
  } else {
    std::memcpy(g_find.text, answer, sizeof answer);
  }
  return true;
}

void show_with(int spoken, const char* head, bool beep) {
  // The longer head has 17 characters; with 40 of text and the NUL that makes 58 of the 72 here.
  char text[kFindTextMax + 32];
  std::size_t head_length = std::strlen(head);
  std::memcpy(text, head, head_length);
  std::size_t length = strnlen(g_find.text, kFindTextMax);
  std::memcpy(text + head_length, g_find.text, length);
  text[head_length + length] = '\0';
  if (beep) {
    message_and_prompt(spoken, text);
  } else {
    message_quiet(spoken, text);
  }
}
}  // namespace

void find_reset() { g_find = FindState{}; }

void command_find(KeyCode key) {
  CardFile& file = *g_command_loop.file;
  const bool keyboard = key != kKeyMenuF6;
  if (card_count(file.code) == 0) {
    message_and_prompt(kSpokenNotFound, kFindNoCards);
    return;
  }
  if (card_commit(kLeaveInteractive) != 0) return;
  command_prompt_begin();
  if (!ask_text(file, keyboard)) {
    message_blank();
    card_cursor_to_screen(file);
    return;
  }

  show_wait();
  int found = card_find(file, g_find.text, keyboard);
  if (found != kNotFound) {
    file.front = static_cast<std::int16_t>(found);
    card_display(file, true);
    show_with(g_loop.phone_state != 0 ? kSpokenFound : 0, kFindFound, false);
  } else {
    show_with(kSpokenNotFound, kFindNotFound, true);
  }
  clear_wait();
  card_cursor_to_screen(file);
}
