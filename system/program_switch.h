// Another program from the DOS command: the command processor on our
// pseudo-terminal (pc/pty_program.h), the hot key that suspends it and the
// switch back to it, the disk swap prompt.
//
// Data model. `g_switch` is the switching state of the run:
//   swap       the command that started the current other program began
//              with "swap"; it stays with a suspended program, so every
//              switch in either direction asks for the disks;
//   directory  the current directory ("X:\path") remembered just before
//              each switch to the other program;
//   card_stamps  the open card files as they were on disk just before
//              each switch (system/dos.h), so that one the other program
//              changed is opened again on return.
// Whether a program is suspended is the pseudo-terminal's own state
// (`program_switch_suspended`).
//
// The command processor is $COMSPEC when it is set, else $SHELL, else
// /bin/sh, run as `processor -c command` in the host directory of the
// current DOS directory. A processor of the sh family (sh, bash, dash, ksh,
// mksh, zsh, ash, busybox) also writes its last directory (`pwd -P`) on
// descriptor 9 when the command is done; that directory, mapped back onto
// the DOS drive whose host directory holds it, becomes the current
// directory, as a command on DOS changes it. A directory outside every
// drive is not followed.
#pragma once
#include <array>

#include "system/dos.h"

inline constexpr int kSwitchNoMemory = 8;  // DOS error: not enough memory
inline constexpr char kSwitchNoMemoryText[] = "Insufficient memory.";
inline constexpr char kSwitchCannotCallText[] = "Cannot call DOS COMMAND.COM";
inline constexpr char kSwapToOther[] = "Swap to other program's disk and then press any key.";
inline constexpr char kSwapToOmbrel[] = "Swap to Ombrel's disk and then press any key.";

inline constexpr int kSwitchCardFiles = 5;

struct SwitchState {
  bool swap = false;
  char directory[64] = {};
  std::array<DosFileStamp, kSwitchCardFiles> card_stamps{};
};

extern SwitchState g_switch;

void switch_reset();

bool program_switch_suspended();
// Runs the command processor with `tail` ("/c command\r", as DOS hands it
// over), or resumes the suspended program when there is one (the tail is
// then not used). 0 when the program ended, -1 when the hot key brought this
// program back (the program is suspended), or a DOS error code greater than
// 0 when it could not be started (8: not enough memory). A termination
// request while the program runs ends it (it has had the signal first) and
// gives 0. The screen modes stay ours: the caller redraws.
//
// `argument` (nullptr: none) is handed to the command as one argument of
// its own, never as part of the command text, so a path with blanks, quotes
// or `$(...)` in it arrives as it is and runs nothing: a processor of the sh
// family gets it as "$1" after the command, any other processor is passed
// by and the command's first word is run with it directly.
int program_switch(const char* tail, bool monochrome, bool colour, const char* argument = nullptr);
// Beeps, prints kSwapToOther (which = 0) or kSwapToOmbrel (1) between line
// ends at the cursor and waits for one key (or a termination request).
void swap_prompt(int which);
// Ends a suspended or running program (the way out of the run).
void program_switch_end();
