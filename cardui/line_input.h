// Reading a line of text, or one key, on the message line, for a user at
// the keyboard or a caller pressing push buttons on the telephone.
//
// Data model. `g_line_input` holds the maximum input length (40, the
// settings dialog sets 8 while it runs). The buffer passed in holds the
// text followed by a terminating NUL, so at most buffer.size() - 1
// characters are read whatever the maximum.
//
// Modes: kInputText (0) a line of text; kInputOneKey (1) one key, no echo
// and no editing, returns 1 after the first character (the buffer is then
// not terminated); kInputSeparated (2) text in which the push button "*"
// stands for ";".
//
// Results: the length of the text when Enter or push button "#" ended it;
// 0 when it was cancelled: Esc leaves 0x1B in the buffer's first byte, any
// other cancelling key (a control character, an extended key other than
// F1, a telephone event, push button "*") stays waiting in the key queue
// for the caller (key_peek). In mode 1, 1 when a character was read.
//
// While it runs the typing target is none and the prompt-active flag set;
// both get their previous values back on every return.
//
// Silence: the first silent interval lasts 0.5 s, every later one 5 s, and
// each key taken starts a new 5-second interval. At the end of each the
// spoken prompt is played for a caller; after 30 intervals in all an Esc is
// put into the key queue, which cancels the input.
#pragma once
#include <span>

inline constexpr int kInputText = 0;
inline constexpr int kInputOneKey = 1;
inline constexpr int kInputSeparated = 2;

inline constexpr int kInputMaxLength = 40;
inline constexpr int kInputFirstSilenceHundredths = 50;
inline constexpr int kInputSilenceHundredths = 500;
inline constexpr int kInputSilentIntervals = 30;

struct LineInputState {
  int max_length = kInputMaxLength;
};

extern LineInputState g_line_input;

void line_input_reset();

int line_input(int mode, std::span<char> buffer, int spoken, int help);
// The same; `left_waiting` tells that the input ended on a key that it
// left in the key queue.
int line_input_reason(int mode, std::span<char> buffer, int spoken, int help, bool& left_waiting);
// Shows `prompt` on the message line (it stays: no auto-clear), puts the
// cursor on row 15 at `column` and reads with line_input.
int prompt_input(const char* prompt, int column, int spoken, int mode, std::span<char> buffer, int help);

// Remembers the typing target and the prompt-active flag, sets them to
// none and on for the life of the scope, and restores them at its end
// (also when a fatal error unwinds through it).
struct LineInputScope {
  LineInputScope();
  ~LineInputScope();
  LineInputScope(const LineInputScope&) = delete;
  LineInputScope& operator=(const LineInputScope&) = delete;

  int saved_typing_target;
  bool saved_prompt_active;
};
