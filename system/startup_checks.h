// The start-up checks: taking the machine over at the start of a run.
//
// `startup_checks` runs once, at the start of the command loop, right after
// `tick_hook_install`. In order:
//    1. the LineEventQueue and the KeyQueue are emptied;
//    2. the console hooks are installed (Ctrl-Break flag cleared);
//    3. the DOS verify flag is remembered and turned off;
//    4. the display type is read from the BIOS equipment word (video bits
//       4-5 equal to 3: kMonochrome);
//    5. the configuration record and the other start values are set (below);
//    6. o.cnf is loaded from the current directory, which is still the start
//       directory (system/config.h); the colour setting and the lock mask go
//       to their live copies;
//    7. the simulated board is reset;
//    8. the shared card index is emptied;
//    9. the card screen's hooks for the card files are registered
//       (cardui/card_file_hooks.h) and the five card files are opened
//       (with recovery);
//   10. the speech file directory, when one is given, is entered and left
//       again;
//   11. the sound file of the run (--wav, g_start.wav_path), when one is
//       given, is opened and emptied: only now, so that a start refused
//       above never touches it. A file of the program's own (a card file,
//       a recording, o.cnf, var.cnf, o.dif or o.msg, by its identity: a
//       link or another spelling is the same file; or a new name one of
//       them would take) is refused with kStartSoundFileOwnMessage and the
//       name, a file that cannot be written with kStartSoundFileMessage and
//       the reason; the card files are closed cleanly first;
//   12. the occurrences of every periodic appointment are extended to
//       half a year ahead (dates/periodic.h, periodic_extend);
//   13. the next calendar alarm is searched (once the alarms exist).
// A failure at 9, 10 or 11 ends the program: the screen-and-hooks part of the
// shutdown (mode kExitStartFailed), the message at row 0, column 0, the
// cursor at row 1, column 0, exit status kExitStartFailed. o.cnf is left as
// it was. A card file held by another running copy of the program ends the
// start the same way with card_file_in_use_message. When the card files
// refuse the start (9), every card file is left as the start found it
// (card_files_open_all); when the speech directory does (10), the card
// files are neither flushed nor closed, so the next start finds the
// improper exit.
//
// Start values besides the record: prompt active set, typing target none,
// no recording loaded, call timer stopped (call start -1), maximum line
// input 40 characters.
//
// From its first step on, `g_system_error.cleanup` runs the shutdown that
// fits the moment (system/shutdown.h).
//
// Data model. `g_startup_checks.stage` says how far the checks got; the
// shutdown reads it, so that a run stopped before o.cnf was read never
// writes the start values over the user's file.
#pragma once
#include "system/startup_stage.h"


inline constexpr char kStartCardDirectoryMessage[] =
    "Insufficient disk space or Unrecognized card file directory.";
inline constexpr char kStartTooManyCardsMessage[] = "Too many cards.  Try removing one or more *.cds files.";
inline constexpr char kStartSpeechDirectoryMessage[] = "Unrecognized speech file directory.";
inline constexpr char kStartSoundFileOwnMessage[] = "Sound file is one of Ombrel's own files: ";
inline constexpr char kStartSoundFileMessage[] = "Cannot write the sound file: ";

void startup_checks_reset();
// Returns only when every check passed; otherwise ends the program
// (ProgramExit with kExitStartFailed).
void startup_checks();
