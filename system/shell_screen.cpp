// Screen states around the DOS shell: see system/shell_screen.h.
#include "system/shell_screen.h"

#include "core/screen.h"
#include "pc/video.h"

void shell_screen(int mode, CardFile*) {
  if (mode != 1) return;
  char blanks[kScreenColumns];
  for (char& c : blanks) c = ' ';
  for (int row = 0; row < kScreenRows; ++row) {
    if (row != kRowMessage) screen_write(row, 0, blanks, kScreenColumns);
  }
  for (int row = g_screen.use_color ? 0 : kRowStatus; row < kScreenRows; ++row) {
    screen_fill_attr(row, 0, 0x07, kScreenColumns);
  }
}
