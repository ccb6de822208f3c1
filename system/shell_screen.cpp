// Screen states around the DOS shell: see system/shell_screen.h.
#include "system/shell_screen.h"

#include "core/screen.h"
#include "pc/video.h"

// Blanks or redraws the screen around a shell through the mode given to shell_screen, leaving the
// redraw itself to a hook that may be unset.
ShellScreenHooks g_shell_screen;

void shell_screen(int mode, CardFile* file) {
  char blanks[kScreenColumns];
  for (char& c : blanks) c = ' ';
  if (mode == 0) {
    if (g_shell_screen.redraw != nullptr) g_shell_screen.redraw(file);
    return;
  }
  if (mode == 2) {
    for (int row = kRowMessage + 1; row < kScreenRows; ++row) screen_write(row, 0, blanks, kScreenColumns);
    return;
  }
  if (mode != 1) return;
  for (int row = 0; row < kScreenRows; ++row) {
    if (row != kRowMessage) screen_write(row, 0, blanks, kScreenColumns);
  }
  // Without colour, the rows above kRowStatus keep their attributes; with colour, each row is set
  // to 0x07.
  for (int row = g_screen.use_color ? 0 : kRowStatus; row < kScreenRows; ++row) {
    screen_fill_attr(row, 0, 0x07, kScreenColumns);
  }
}
