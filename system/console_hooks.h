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
// Termination requests: every catchable signal whose default action ends
// the process, taken from a table of the signals and their default actions:
// SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
// SIGVTALRM, SIGPROF, SIGTRAP, SIGSYS, SIGSTKFLT, SIGIO, SIGPWR and the
// real-time signals SIGRTMIN..SIGRTMAX (and SIGINT while the Ctrl-Break
// hook is not installed, before the start-up checks and after the
// shutdown). They only set the termination flag and wake the terminal's
// sleep; the input poll then takes the save path. SIGPIPE comes from a
// reader that went away, the same as a closed terminal. Not among them:
// SIGKILL (it cannot be caught), SIGINT (Ctrl-Break), the faults SIGSEGV,
// SIGBUS, SIGFPE, SIGILL and SIGABRT (the terminal's crash handler,
// pc/terminal.h) and SIGXFSZ (the run ignores it: a file size limit is a
// full disk).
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
//
// The disk error ("critical error") handler. A file operation of the DOS
// layer (system/dos.h) whose host call fails with EIO (the disk does not
// answer) or ENOMEDIUM (a removable drive without its medium) asks the
// user, while the console hooks are installed, before it fails: row 24
// becomes a white bar with "Disk Error!  Press any key to Retry." and the
// bell, and the program waits for a key. Any key tries the call again; Esc
// gives up: the call fails with its DOS error (31 for EIO, 21 for
// ENOMEDIUM) and the caller's own error path runs, for a card file a
// System Error whose shutdown still saves what it can. The row is blanked
// (attribute 0x07) and the cursor put back after the key.
//
// Giving up holds for that drive for the rest of the run: further disk
// errors on it fail at once without the bar, so the error path and its
// shutdown do not stop at the bar once for every file of a dead disk.
// A termination request or a closed terminal while the bar waits gives up
// too, and so does a disk error while one is already requested. Outside the
// console hooks (before the start-up checks, after the shutdown) a disk
// error fails the call at once.
//
// Data model. `g_critical_error` (CriticalErrorState), reset by
// `program_reset`:
//   installed   between console_hooks_install and console_hooks_remove
//   given_up    bit d set: the user gave up on drive d (0 = A:)
//   shown       how many times the bar was shown
#pragma once
#include <cstdint>

struct CriticalErrorState {
  bool installed = false;
  std::uint32_t given_up = 0;
  int shown = 0;
};

extern CriticalErrorState g_critical_error;

void critical_error_reset();
// Whether the host error `host_errno` is a disk error that asks the user.
bool critical_error_is(int host_errno);
// The handler: true when the call on `drive` (0 = A:, -1 unknown) that
// failed with `host_errno` should be tried again. False at once for other
// errors, outside the hooks and for a drive given up.
bool critical_error_retry(int host_errno, int drive);

// The run's handlers (see above). Both are safe to call more than once.
void console_signals_install();
void console_signals_remove();

void console_hooks_install();
void console_hooks_remove();
// The Ctrl-Break flag, cleared by the read. A pending termination request
// is served first: the save of `g_break_hooks.termination_save` runs and
// does not return, so every loop that polls Ctrl-Break also ends the run
// when it is asked to.
int break_poll();

// The save and end of a termination request, registered by the program's
// reset (it lives above this layer); none: break_poll only reads the flag.
struct BreakHooks {
  void (*termination_save)() = nullptr;
};
extern BreakHooks g_break_hooks;
// For the terminal front end and tests: as if Ctrl-Break had been pressed.
void console_break_raise();
// A termination request arrived: the program should save and end.
bool console_termination_requested();
// Further termination signals wait until the handlers are removed.
void console_termination_hold();
