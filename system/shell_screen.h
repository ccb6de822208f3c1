// Screen states around the DOS shell and the card file recovery.
//
//   mode 0  redraw the program's screen for the card file: the card stack,
//           the help area, the status clock and title, the card file
//           selected (reopened when it was closed). This needs the card
//           screen, which lives above this module: it is done by the
//           function in `g_shell_screen.redraw`, which the program's reset
//           registers; with none registered mode 0 does nothing.
//   mode 1  blank the characters of every row except the message line
//           (row 15); attribute 0x07 on rows 14-24, or on rows 0-24 when
//           colour is in use (g_screen.use_color).
//   mode 2  blank the characters of rows 16-24.
#pragma once

struct CardFile;

struct ShellScreenHooks {
  void (*redraw)(CardFile* file) = nullptr;
};

extern ShellScreenHooks g_shell_screen;

void shell_screen(int mode, CardFile* file);
