// The line input: one loop around the input poll that takes keys from the
// key queue, edits the text, echoes it on the message line and watches the
// silence of a caller.
#include "cardui/line_input.h"

#include <algorithm>
#include <cstdint>

#include "cardui/help_hook.h"
#include "cardui/message_line.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/screen.h"
#include "core/timeofday.h"
#include "pc/video.h"

LineInputState g_line_input;

namespace {
// The key codes as the unsigned values the input compares.
constexpr std::uint16_t kTab = key_value(kKeyTab);
constexpr std::uint16_t kShiftTab = key_value(kKeyShiftTab);
constexpr std::uint16_t kSkipped = key_value(kEventSkipped);
constexpr std::uint16_t kLeftArrow = key_value(kKeyLeft);
constexpr std::uint16_t kRightArrow = key_value(kKeyRight);
constexpr std::uint16_t kBackspace = key_value(kKeyBackspace);
constexpr std::uint16_t kCtrlBackspace = key_value(kKeyCtrlBackspace);
// Push-button codes (count 1-7 in the high byte) and the internal codes of
// the command loop share this range; extended keys start at kExtendedKeyBase.
constexpr std::uint16_t kPushButtonFirst = key_value(kPushButtonPress);
constexpr std::uint16_t kPushButtonLast = 0x7FFF;

// A code can be 0 and still be queued: the ring tells, not key_peek.
bool key_waiting() { return g_queues.keys.read != g_queues.keys.write; }

bool push_button_char(int c) { return (c >= '0' && c <= '9') || c == '*' || c == '#'; }

// The echo: the character in the message-line attribute at the cursor,
// which moves on (it stays on the last column rather than leave the row).
void echo_char(char c) {
  int row = 0;
  int column = 0;
  bios_get_cursor(row, column);
  bios_write_char_attr(static_cast<std::uint8_t>(c), attr_message(), 1);
  if (column < kScreenColumns - 1) bios_set_cursor(row, column + 1);
}

// Backspace, space, Backspace: the last character echoed is blanked and
// the cursor stands on it.
void echo_backspace() {
  int row = 0;
  int column = 0;
  bios_get_cursor(row, column);
  if (column == 0) return;
  bios_set_cursor(row, column - 1);
  bios_write_char(' ', 1);
}

struct Silence {
  TimeOfDay start = 0;
  TimeOfDay deadline = 0;
  int intervals = 0;

  void restart(int hundredths) {
    start = time_now();
    deadline = time_add(start, hundredths);
  }
};

struct Text {
  std::span<char> buffer;
  int limit = 0;
  int length = 0;

  void terminate() {
    if (length < static_cast<int>(buffer.size())) buffer[static_cast<std::size_t>(length)] = '\0';
  }
};
}  // namespace

LineInputScope::LineInputScope() : saved_typing_target(g_loop.typing_target), saved_prompt_active(g_loop.prompt_active) {
  g_loop.typing_target = kNoTypingTarget;
  g_loop.prompt_active = true;
}

LineInputScope::~LineInputScope() {
  g_loop.typing_target = saved_typing_target;
  g_loop.prompt_active = saved_prompt_active;
}

void line_input_reset() { g_line_input = LineInputState{}; }

int line_input(int mode, std::span<char> buffer, int spoken, int help) {
  bool left_waiting = false;
  return line_input_reason(mode, buffer, spoken, help, left_waiting);
}

namespace {

// What one key does to the input.
enum class KeyAction {
  kSkip,   // taken and ignored
  kAdd,    // taken: `add`, `count` times
  kErase,  // taken: the last character erased
  kHelp,   // taken: F1's help message
  kEnd,    // taken: the input ends with its text
  kEsc,    // taken: the input ends abandoned
  kLeave,  // not taken: the input ends and leaves the key for the caller
};

struct KeyStep {
  KeyAction action = KeyAction::kSkip;
  int add = 0;
  int count = 1;
};

// A push button: the character, pressed (high byte) times. A code of this
// range whose low byte is no button is an internal code of the command
// loop, which ends the input like an event.
KeyStep push_button_step(std::uint16_t code, int mode, const Text& text) {
  int c = code & 0xFF;
  if (!push_button_char(c)) return {KeyAction::kLeave};
  if (c == '*') {
    bool after_separator = text.length > 0 && text.buffer[static_cast<std::size_t>(text.length - 1)] == ';';
    if (mode != kInputSeparated || after_separator) return {KeyAction::kLeave};
    return {KeyAction::kAdd, ';'};
  }
  if (c == '#') return {KeyAction::kEnd};
  return {KeyAction::kAdd, c, std::max(1, push_button_count(key_code(code)))};
}

// A key of the keyboard with a character (0x0001-0x00FF).
KeyStep character_step(std::uint16_t code, int mode) {
  if (code == key_value(kKeyEsc)) return {KeyAction::kEsc};
  if (code == key_value(kKeyEnter)) return {KeyAction::kEnd};
  if (code == kBackspace && mode != kInputOneKey) return {KeyAction::kErase};
  if ((code < ' ' && code != kBackspace) || code == kCtrlBackspace) return {KeyAction::kLeave};
  return {KeyAction::kAdd, code};
}

KeyStep step_of_key(std::uint16_t code, int mode, const Text& text) {
  if (code == 0 || code == kTab || code == kShiftTab || code == kSkipped) return {KeyAction::kSkip};
  if (code == kLeftArrow) code = kBackspace;
  if (code == kRightArrow) code = ' ';
  if (code >= kPushButtonFirst && code <= kPushButtonLast) return push_button_step(code, mode, text);
  if (code <= 0x00FF) return character_step(code, mode);
  if (code >= kExtendedKeyBase && code == key_value(kKeyF1)) return {KeyAction::kHelp};
  return {KeyAction::kLeave};  // other extended keys, internal codes and telephone events
}

// Waits through one poll for a key. While none comes, each silent interval
// speaks the prompt again, and the last one types Esc. True when a key waits.
bool key_arrived(Silence& silence, int spoken) {
  if (key_waiting()) return true;
  time_wake_at(silence.deadline);
  poll_input();
  if (key_waiting()) return true;
  if (time_reached(silence.start, time_now(), silence.deadline)) {
    ++silence.intervals;
    message_speak(spoken);
    if (silence.intervals >= kInputSilentIntervals) key_put(kKeyEsc);
    silence.restart(kInputSilenceHundredths);
  }
  return false;
}

}  // namespace

int line_input_reason(int mode, std::span<char> buffer, int spoken, int help, bool& left_waiting) {
  LineInputScope scope;
  left_waiting = false;
  Text text{buffer, std::clamp(g_line_input.max_length, 0, std::max(0, static_cast<int>(buffer.size()) - 1)), 0};
  text.terminate();
  Silence silence;
  silence.restart(kInputFirstSilenceHundredths);

  for (;;) {
    if (!key_arrived(silence, spoken)) continue;
    const KeyStep step = step_of_key(key_value(key_peek()), mode, text);
    if (step.action == KeyAction::kLeave) {
      left_waiting = true;
      text.terminate();
      return 0;
    }
    key_get();
    silence.restart(kInputSilenceHundredths);
    switch (step.action) {
      case KeyAction::kSkip:
      case KeyAction::kLeave:
        continue;
      case KeyAction::kHelp:
        show_help_message(help);
        continue;
      case KeyAction::kErase:
        if (text.length > 0) {
          --text.length;
          text.terminate();
          echo_backspace();
        }
        continue;
      case KeyAction::kEsc:
        g_loop.esc_seen = false;
        if (!text.buffer.empty()) text.buffer[0] = static_cast<char>(kKeyEsc);
        return 0;
      case KeyAction::kEnd:
        text.terminate();
        return text.length;
      case KeyAction::kAdd:
        break;
    }
    for (int i = 0; i < step.count && text.length < text.limit; ++i) {
      text.buffer[static_cast<std::size_t>(text.length++)] = static_cast<char>(step.add);
      if (mode == kInputOneKey) return 1;
      echo_char(static_cast<char>(step.add));
    }
    text.terminate();
  }
}

int prompt_input(const char* prompt, int column, int spoken, int mode, std::span<char> buffer, int help) {
  message_line(prompt);
  g_poll.message_auto_clear = false;
  bios_set_cursor(kRowMessage, column);
  return line_input(mode, buffer, spoken, help);
}
