// The program menu of the customization file (system/var_cnf.h): F4
// pressed again at the DOS prompt offers the programs var.cnf names, and
// the one chosen runs to its end.
//
// `var_menu` is called by the DOS command when its prompt was ended by a
// second F4. Without a menu in var.cnf it does nothing and the F4 stays in
// the key queue (the command loop then opens the prompt again). Otherwise
// it takes the F4 and asks the menu line with `menu_choice` (help
// kMenuNumbered: F1 shows var.cnf's help lines); answer n runs program n,
// Esc runs nothing. A menu line without "?" or ":" is refused there with
// System Error 154.
//
// `var_program_run` (name):
//   1. the loaded card is saved silently and every card file is flushed
//      and closed (the speech files and the prompts file stay open);
//   2. when the current directory is not the start directory (exact text),
//      the start directory is entered (failure: System Error 197), and
//      left again at the end;
//   3. rows 16-24 are blanked and the cursor put at row 16, column 0;
//   4. the program runs with no arguments, in the start directory, on the
//      terminal, until it ends (system/program_run.h); it is never
//      suspended: the hot key has no effect on it. Whether it could be
//      started is not reported. A name found as a file in the start
//      directory runs from there (as a DOS name is taken from the current
//      directory); any other bare name is looked up on PATH, so var.cnf
//      can name "vi" or "mc". An empty name runs nothing;
//   5. the telephone board is reset; a card file that the program changed
//      on disk (an editor, a copy over it) is opened again as the start
//      opens it, recovery included ("Cannot reopen card files." when it
//      cannot be); the card screen is redrawn and the current card file
//      opened again.
#pragma once

inline constexpr int kSystemErrorMenuDirectory = 197;

void var_menu();
void var_program_run(const char* name);
