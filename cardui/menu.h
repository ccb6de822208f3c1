// The one-line menu: a question on the message line whose answers are the
// words after its last "?" or ":".
//
// Data model. A prompt of at most 80 characters, for example
//   "Remove front card:  Are you sure?   Yes   No"
// gives up to 10 answers (`MenuAnswer`): the words after the last "?" or
// ":", separated by blanks, each with its start and end column and its key
// letter (the first character, A-Z lowered; a digit for answers such as
// "7=Insert"). The current answer is highlighted (attribute 0x30 colour,
// 0x70 monochrome) on a message line of 0x1E / 0x0F; the first answer is
// the default.
//
// Keys: Enter (or push button "#") chooses the highlighted answer;
// Backspace / Left arrow and Space / Right arrow move the highlight, round
// the ends; a letter chooses the first answer with that key letter, a
// digit the first answer whose key letter is that digit or lies on that
// telephone key ("Phonebook" on 7, "Yes" on 9); anything else beeps and
// waits. Esc, or a key the line input left waiting (an extended key other
// than F1, push button "*", a telephone event), cancels: the line is
// blanked and 0 returned.
//
// After a choice the line shows the prompt up to its "?" or ":", which
// becomes ":", blanks, the chosen answer, and nothing after it; it clears
// itself as a message does.
#pragma once

// With this help number the result is the answer's number (1-based)
// rather than its key letter; F1 then shows the customization page.
inline constexpr int kMenuNumbered = 0x8001;
inline constexpr int kMenuMaxAnswers = 10;
// A prompt without "?" or ":", or without an answer after it.
inline constexpr int kSystemErrorMenuPrompt = 154;

struct MenuAnswer {
  int start = 0;  // first column
  int end = 0;    // last column
  char key = 0;   // key letter, lower case
};

struct MenuLayout {
  MenuAnswer answers[kMenuMaxAnswers];
  int count = 0;
  int separator = 0;  // column of the last "?" or ":"
  int length = 0;     // characters of the prompt shown (at most 80)
};

// The answers of `prompt`; -1 without "?" or ":", -2 when no word follows.
int menu_parse(const char* prompt, MenuLayout& layout);
// Returns the key letter of the chosen answer (its number when `help` is
// kMenuNumbered), or 0 when the user cancelled.
int menu_choice(const char* prompt, int spoken, int help);
// The spoken confirmation of an answer chosen by a digit on the telephone
// in the menu of spoken prompt `spoken`: answer number (1-based), digit
// typed ('0'-'9'). 0 when that menu confirms nothing.
int menu_confirmation_prompt(int spoken, int answer, int digit);
