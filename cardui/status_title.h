// The title slot of the status line: row 14, columns 33-44.
//
// Data model. `g_status_title` holds the current card file's display name
// (12 characters, blanks at start), an optional status word (10
// characters, for instance "AutoRedial") and whether the word is shown.
// While the word is shown it stands blinking at columns 35-44 (attribute
// 0x9E colour, 0x8F monochrome) with two blanks at 33-34, and hides the
// name; a new name is only remembered then, and drawn when the word goes.
// No mode moves the cursor.
#pragma once

inline constexpr int kStatusTitleName = 0;    // set the card file name
inline constexpr int kStatusTitleShow = 1;    // show a blinking status word
inline constexpr int kStatusTitleRemove = 2;  // remove the word, name back
inline constexpr int kStatusTitleRedraw = 3;  // show the word again after a redraw

inline constexpr int kStatusTitleColumn = 33;
inline constexpr int kStatusTitleNameLength = 12;
inline constexpr int kStatusTitleWordColumn = 35;
inline constexpr int kStatusTitleWordLength = 10;

struct StatusTitleState {
  char name[kStatusTitleNameLength] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  char word[kStatusTitleWordLength] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  bool word_shown = false;
};

extern StatusTitleState g_status_title;

void status_title_reset();
// `text` is read up to its NUL or the field's length and padded with
// blanks; modes 2 and 3 do not read it (it may be null).
void status_title(const char* text, int mode);
