// The message line: row 15, columns 0-79.
#include "cardui/message_line.h"

#include <array>

#include "core/beep.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/screen.h"
#include "speech/prompts.h"

namespace {
// Builds row 15 as a blank-padded buffer of 80 characters and, for messages, adds the beep and the
// spoken prompt, leaving the later clearing to the input poll.
constexpr int kMessageColumns = 80;

void message_show(int spoken, const char* text, bool beep) {
  if (text != nullptr) {
    message_line(text);
    // message_line has just armed the clearing; it is off again here so that a prompt longer than
    // 8 seconds does not outlast its text.
    g_poll.message_auto_clear = false;
    if (beep) {
      poll_status_refresh();
      beep_error();
    }
  }
  message_speak(spoken);
  // Null text wrote nothing, so the deadline of an earlier message is not restarted here.
  if (text != nullptr) message_auto_clear_arm();
}
}  // namespace

void message_auto_clear_arm() {
  g_poll.message_auto_clear = true;
  g_poll.clear_deadline = 0;  // the poll starts the 8 seconds from its next pass
}

void message_line(const char* text) {
  std::array<char, kMessageColumns> line;
  line.fill(' ');
  // Text past column 79 is cut; null leaves 80 blanks.
  for (int i = 0; text != nullptr && i < kMessageColumns && text[i] != '\0'; ++i) line[i] = text[i];
  screen_write(kRowMessage, 0, line.data(), kMessageColumns);
  message_auto_clear_arm();
}

void message_and_prompt(int spoken, const char* text) { message_show(spoken, text, true); }

void message_quiet(int spoken, const char* text) { message_show(spoken, text, false); }

int message_speak(int spoken) {
  if (spoken <= 0 || g_loop.phone_state == 0) return 0;
  return prompt_play(spoken);
}

void message_blank() {
  std::array<char, kMessageColumns> line;
  line.fill(' ');
  screen_write(kRowMessage, 0, line.data(), kMessageColumns);
  screen_fill_attr(kRowMessage, 0, attr_message(), kMessageColumns);
}
