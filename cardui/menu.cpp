// The one-line menu: parse the answers, highlight, read keys with the line
// input in one-key mode, show the result.
#include "cardui/menu.h"

#include <array>
#include <cstdint>

#include "cardui/line_input.h"
#include "cardui/message_line.h"
#include "cards/card_text.h"
#include "core/beep.h"
#include "core/keys.h"
#include "core/poll.h"
#include "core/screen.h"
#include "core/system_error.h"

namespace {
// Splits the prompt once into word columns, which then drive the highlight, the key lookup and the
// final line. In menu_choice the outer loop redraws the highlight after a move, while the inner
// loop reads keys and repeats only for a key that matches no answer. An answer picked by a digit
// is also confirmed aloud before the result line is drawn.
constexpr int kMenuColumns = 80;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void menu_highlight(const MenuLayout& layout, int current) {
  const MenuAnswer& answer = layout.answers[current];
  // Resetting the whole row first takes the highlight off the previous answer.
  screen_fill_attr(kRowMessage, 0, attr_message(), kMenuColumns);
  // The highlight is the status-line attribute: 0x30 colour, 0x70 monochrome.
  screen_fill_attr(kRowMessage, answer.start, attr_status(), answer.end - answer.start + 1);
}

// The first answer with key letter c; for a digit, failing that, the first
// whose key letter lies on that telephone key. -1 when none.
int menu_find(const MenuLayout& layout, char c) {
  // Exact keys get a full pass of their own, so 7 picks a later "7=Insert" before an earlier
  // "Phonebook".
  for (int i = 0; i < layout.count; ++i)
    if (layout.answers[i].key == c) return i;
  if (c < '0' || c > '9') return -1;
  for (int i = 0; i < layout.count; ++i)
    if (keypad_digit(static_cast<std::uint8_t>(layout.answers[i].key)) == c) return i;
  return -1;
}

// The prompt up to its "?" or ":" (shown as ":"), blanks, the answer.
void menu_show_result(const char* prompt, const MenuLayout& layout, int chosen) {
  const MenuAnswer& answer = layout.answers[chosen];
  std::array<char, kMenuColumns> line;
  line.fill(' ');
  // Characters keep their columns: choosing No in "Is entry OK?   Yes   No" puts ":" in column 11
  // and leaves "No" in 21-22.
  for (int i = 0; i < layout.separator; ++i) line[i] = prompt[i];
  line[layout.separator] = ':';
  for (int i = answer.start; i <= answer.end; ++i) line[i] = prompt[i];
  screen_write(kRowMessage, 0, line.data(), kMenuColumns);
  screen_fill_attr(kRowMessage, 0, attr_message(), kMenuColumns);
  // menu_choice had switched the auto-clear off; the finished line may now expire.
  message_auto_clear_arm();
}
}  // namespace

int menu_parse(const char* prompt, MenuLayout& layout) {
  layout = MenuLayout{};
  if (prompt == nullptr) return -1;
  while (layout.length < kMenuColumns && prompt[layout.length] != '\0') ++layout.length;
  int separator = -1;
  // No break here: the last mark wins, so a ":" earlier in the question stays part of its text.
  for (int i = 0; i < layout.length; ++i)
    if (prompt[i] == '?' || prompt[i] == ':') separator = i;
  if (separator < 0) return -1;
  layout.separator = separator;
  // For "Is entry OK?   Yes   No" this gives Yes 15-17 with key y and No 21-22 with key n. Words
  // beyond the tenth are ignored.
  for (int i = separator + 1; i < layout.length && layout.count < kMenuMaxAnswers;) {
    if (prompt[i] == ' ') {
      ++i;
      continue;
    }
    MenuAnswer& answer = layout.answers[layout.count++];
    answer.start = i;
    answer.key = lower(prompt[i]);
    while (i < layout.length && prompt[i] != ' ') ++i;
    answer.end = i - 1;
  }
  return layout.count == 0 ? -2 : 0;
}

int menu_confirmation_prompt(int spoken, int answer, int digit) {
  switch (spoken) {
    case 45: case 88: case 94: case 95: case 96:  // yes/no questions
      if (digit == '9') return 57;
      if (digit == '6') return 58;
      return 0;
    case 46:  // card files: Phonebook, Out.messages, In.messages, Calendar, Dictation
      // Answers 1, 2, 3 give 101, 100, 99; answers 4 and 5 give 97 and 98.
      if (answer >= 1 && answer <= 3) return 101 - (answer - 1);
      if (answer >= 4 && answer <= 5) return 94 + (answer - 1);
      return 0;
    case 47:  // push-button commands
      // Answer 2 gives 102; the first answer has no confirmation.
      return answer >= 2 ? 101 + (answer - 1) : 0;
    case 75:
      return 109 + (answer - 1);
    case 76:
      return 110 + (answer - 1);
    default:
      return 0;
  }
}

int menu_choice(const char* prompt, int spoken, int help) {
  // Held across the whole menu, so the prompt-active flag stays set between the single-key reads,
  // whose own scopes restore it to this value.
  LineInputScope scope;
  MenuLayout layout;
  // The error detail is 0 for a missing separator and 1 for missing answers.
  if (int result = menu_parse(prompt, layout); result < 0) system_error(kSystemErrorMenuPrompt, -result - 1);

  message_line(prompt);
  int current = 0;
  int chosen = -1;
  char digit = 0;
  while (chosen < 0) {
    menu_highlight(layout, current);
    // message_line armed the auto-clear, which would blank the menu while it waits.
    g_poll.message_auto_clear = false;
    for (;;) {
      char key[2] = {};
      bool left_waiting = false;
      int n = line_input_reason(kInputOneKey, key, spoken, help, left_waiting);
      // Enter and Esc both return 0; the 0x1B left in key[0] tells them apart.
      if (n == 0) {
        if (left_waiting || key[0] == kKeyEsc) {
          message_blank();
          return 0;
        }
        chosen = current;  // Enter or "#": the highlighted answer
        break;
      }
      char c = lower(key[0]);
      if (c == kKeyBackspace) {
        current = current == 0 ? layout.count - 1 : current - 1;
        break;
      }
      if (c == ' ') {
        current = current == layout.count - 1 ? 0 : current + 1;
        break;
      }
      chosen = menu_find(layout, c);
      if (chosen >= 0) {
        // Remembered only for digits, so a choice by letter or Enter is not confirmed aloud.
        if (c >= '0' && c <= '9') digit = c;
        break;
      }
      beep_error();
      message_speak(spoken);
    }
  }

  if (digit != 0) message_speak(menu_confirmation_prompt(spoken, chosen + 1, digit));
  menu_show_result(prompt, layout, chosen);
  return help == kMenuNumbered ? chosen + 1 : layout.answers[chosen].key;
}
