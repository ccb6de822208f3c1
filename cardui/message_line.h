// The message line (row 15): messages and notices, with the error beep and
// the spoken prompt for a caller on the telephone line.
//
// Data model. The line is 80 columns of row 15 in the message-line
// attribute (0x1E colour, 0x0F monochrome). The auto-clear flag
// `g_poll.message_auto_clear` and its deadline live in the input poll: a
// message sets the flag and restarts the deadline, and the poll blanks the
// line 8 seconds later (or at the first key after 2 seconds). Prompts and
// menus clear the flag so that they stay.
//
// Spoken prompts are numbered recordings of the prompts file; a number of
// 0 or less means none. They are played only while the telephone line is
// in use (phone state not 0), that is, for a caller.
#pragma once

// Shows `text` (at most 80 characters; null = an empty line) on the
// message line padded with blanks, sets the auto-clear flag and restarts
// its deadline.
void message_line(const char* text);
// Error message: the text (may be null), the error beep, then the spoken
// prompt to its end. The line stays while the prompt plays.
void message_and_prompt(int spoken, const char* text);
// The same without the beep (a notice).
void message_quiet(int spoken, const char* text);

// Plays spoken prompt `spoken` when it is positive and the line is in use.
// Returns 1 when a key stopped the playing, else 0.
int message_speak(int spoken);
// Blanks the message line and gives it the message-line attribute again;
// the auto-clear flag is left alone.
void message_blank();
// Sets the auto-clear flag; the 8-second deadline starts again.
void message_auto_clear_arm();
