// Screen states around the DOS shell and the card file recovery.
//
//   mode 1  blank the characters of every row except the message line
//           (row 15); attribute 0x07 on rows 14-24, or on rows 0-24 when
//           colour is in use (g_screen.use_color).
//
// Mode 0 (redraw the program's screen) and mode 2 (blank rows 16-24) come
// with the DOS shell; until then they do nothing.
#pragma once

struct CardFile;

void shell_screen(int mode, CardFile* file);
