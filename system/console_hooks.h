// Console interrupts of our PC: Ctrl-Break and the save-before-restart path.
//
// On Linux, SIGINT sent from outside is Ctrl-Break (a typed Ctrl-C arrives
// as the character 3, the terminal being in raw mode). The handler only
// sets a flag; the polling loops read and clear it through `break_poll`.
#pragma once

void console_hooks_install();
void console_hooks_remove();
// The Ctrl-Break flag, cleared by the read.
int break_poll();
// For the terminal front end and tests: as if Ctrl-Break had been pressed.
void console_break_raise();
// SIGTERM or SIGHUP arrived: the program should save and end.
bool console_termination_requested();
