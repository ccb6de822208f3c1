// The end of a run, and the saves that share its steps.
//
// Modes:
//   kExitNormal       Exit command, System Error: every step
//   kExitSaveOnly     before another program runs, and the save of a
//                     termination request: steps 2, 3, 5-7; returns
//   kExitStartFailed  a failed start-up check: steps 8-14
// Steps:
//    1. (kExitNormal) the help-message file is closed when it was found;
//    2. both speech file slots are closed; no recording is loaded;
//    3. card_file_select(kSelectCloseAll): the loaded card is saved
//       silently, every card file flushed and closed (state 0xFFFE); a
//       file that cannot be closed does not stop the others: they are
//       closed first, then its System Error ends the program;
//    4. (kExitNormal) for each card file in code order: when its most
//       recently removed card has a recording, that recording's file is
//       deleted in the speech file directory (a missing file is no error);
//    5. when the current directory differs from the start directory (exact
//       text), the start directory is entered (failure: System Error 198);
//    6. o.cnf is written there (system/config.h); failures are not shown;
//    7. the directory of step 5 is entered again. kExitSaveOnly ends here;
//    8. rows 24 down to 0: 80 blanks with attribute 0x07 through the BIOS;
//    9. cursor shape 6-7;
//   10. video mode 2 (80 x 25 text), page 0, border 0;
//   11. the speaker is silenced;
//   12. the tick hook is removed (and the key-release hook of a recording);
//   13. the DOS verify flag gets its start-up value back;
//   14. the console hooks are removed.
// After kExitNormal and kExitStartFailed the caller ends the program
// (program_exit); the terminal itself is given back by the run's end.
//
// o.cnf is written only when the start-up checks have read it (or found it
// missing) in this run, so a run stopped before that never replaces the
// user's settings with the start values.
//
// Data model. `g_shutdown.active` is set while a shutdown runs. A fatal
// error raised inside it (its clean-up calls back here) and a termination
// request seen inside it (the card save may poll) then run only the
// screen-and-hooks steps 8-14 instead of starting over.
#pragma once

#include "core/system_error.h"

// The modes. The mode of a failed start is kExitStartFailed of
// core/system_error.h: its value, 2, is also that run's exit status.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitSaveOnly = 1;
static_assert(kExitStartFailed == 2);

inline constexpr int kSystemErrorStartDirectory = 198;

struct ShutdownState {
  bool active = false;
};

extern ShutdownState g_shutdown;

void shutdown_reset();
// `mode` is kExitNormal, kExitSaveOnly or kExitStartFailed.
void shutdown(int mode);

// The exit clean-up that `system_error` runs (g_system_error.cleanup):
// kExitNormal once the configuration is loaded; only the screen and the
// hooks before that, or when a shutdown is already running.
void shutdown_for_system_error();

// A termination request (a termination signal, system/console_hooks.h, or
// the terminal gone): the save of a restart (further termination signals
// held until the handlers are removed, suspended files reopened,
// kExitSaveOnly), then the screen and the hooks are handed back and the
// run ends with status 0 (ProgramExit). Returns at once when no request is
// pending or a shutdown is already running. Called from the input poll, so
// that every waiting loop notices the request.
void shutdown_on_termination_request();
// The save of a termination request (and of Ctrl-Alt-Del on the PC):
// further termination signals held until the handlers are removed,
// suspended files reopened, then shutdown(kExitSaveOnly). Returns.
void reboot_save();
