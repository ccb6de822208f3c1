// Console interrupts of our PC: Ctrl-Break and the save-before-restart path.
//
// On Linux, SIGINT sent from outside is Ctrl-Break (a typed Ctrl-C arrives
// as the character 3, the terminal being in raw mode). The handler only
// sets a flag; the polling loops read and clear it through `break_poll`.
//
// While another program runs in the foreground (pc/pty_program.h) SIGINT
// goes to that program only; SIGTERM and SIGHUP go to it first and then
// request the termination as below.
//
// Termination requests: SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2,
// SIGALRM, SIGXCPU and SIGVTALRM (and SIGINT while the Ctrl-Break hook is
// not installed, before the start-up checks and after the shutdown) only
// set the termination flag and wake the terminal's sleep; the input poll
// then takes the save path. SIGPIPE comes from a reader that went away, the
// same as a closed terminal.
//
// Who holds the handlers. The run installs them with
// `console_signals_install` before the terminal is taken and removes them
// with `console_signals_remove` after it is given back, so no signal finds
// the default action while the terminal is in our modes. The start-up
// checks' `console_hooks_install` and the shutdown's `console_hooks_remove`
// only arm and disarm Ctrl-Break then; without a run (a program that calls
// the start-up checks directly) they install and remove the handlers
// themselves.
//
// While the save of a termination runs, `console_termination_hold` blocks
// the termination signals and SIGINT, so a second signal waits instead of
// interrupting the save; removing the handlers lets them through again
// (into the flag handler, before the previous actions come back).
#pragma once

// The run's handlers (see above). Both are safe to call more than once.
void console_signals_install();
void console_signals_remove();

void console_hooks_install();
void console_hooks_remove();
// The Ctrl-Break flag, cleared by the read.
int break_poll();
// For the terminal front end and tests: as if Ctrl-Break had been pressed.
void console_break_raise();
// A termination request arrived: the program should save and end.
bool console_termination_requested();
// Further termination signals wait until the handlers are removed.
void console_termination_hold();
