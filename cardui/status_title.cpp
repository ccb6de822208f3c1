// The title slot of the status line.
#include "cardui/status_title.h"

#include "core/screen.h"

// One slot shows either a name or a word laid over it, and both texts are kept here. A name set
// while the word is up is stored without being drawn and appears when the word is removed, so
// callers need not coordinate the two.
StatusTitleState g_status_title;

namespace {
// Fills all N characters without a terminator, so the fields must be written with their lengths;
// longer text is cut and null gives blanks.
template <int N>
void copy_padded(char (&field)[N], const char* text) {
  int i = 0;
  for (; text != nullptr && i < N && text[i] != '\0'; ++i) field[i] = text[i];
  for (; i < N; ++i) field[i] = ' ';
}

void show_word() {
  screen_write(kRowStatus, kStatusTitleColumn, "  ", 2);
  screen_write(kRowStatus, kStatusTitleWordColumn, g_status_title.word, kStatusTitleWordLength);
  screen_fill_attr(kRowStatus, kStatusTitleWordColumn, attr_autoredial(), kStatusTitleWordLength);
}

void show_name() {
  screen_write(kRowStatus, kStatusTitleColumn, g_status_title.name, kStatusTitleNameLength);
}
}  // namespace

void status_title_reset() { g_status_title = StatusTitleState{}; }

void status_title(const char* text, int mode) {
  switch (mode) {
    case kStatusTitleName:
      copy_padded(g_status_title.name, text);
      if (!g_status_title.word_shown) show_name();
      break;
    case kStatusTitleShow:
      copy_padded(g_status_title.word, text);
      g_status_title.word_shown = true;
      show_word();
      break;
    case kStatusTitleRemove:
      if (!g_status_title.word_shown) break;
      g_status_title.word_shown = false;
      // The word was drawn in its own attribute, which the name would otherwise inherit.
      screen_fill_attr(kRowStatus, kStatusTitleColumn, attr_status(), kStatusTitleNameLength);
      show_name();
      break;
    case kStatusTitleRedraw:
      if (g_status_title.word_shown) show_word();
      break;
    default:
      break;
  }
}
