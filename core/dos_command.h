// The DOS command (F4): the "C>" prompt on the message line, its command
// words, running the command through the command processor (or going back
// to the program the hot key suspended), the disk swap, the directory
// follow, and the redraw of the card screen around it.
//
// Command words, read after leading blanks and compared ignoring case:
//   swap ...         every switch to and from this program asks for the
//                    disks to be exchanged; "swap" alone saves and closes
//                    every file, asks for the program's disk and reopens;
//   s ..., share ... the word is dropped, the rest is the command;
//   [X:]cards ...    everything after "cards" becomes one blank and the
//                    card file directory (nothing when it is the current
//                    one); the card files are closed while it runs.
// The typed text is the command; nothing of a card is ever added to it.
#pragma once
#include "core/keys.h"
#include "data/omsg_names.h"

struct CardFile;
inline constexpr char kBadDiskMessage[] = "Bad disk or directory.";
inline constexpr char kReturnMenu[] = "Return to other program?   Yes   No";
inline constexpr int kSystemErrorFollowReopen = 190;

void dos_command(CardFile& file);
// The redraw of the card screen after another program (the shell screen's
// mode 0; registered by the program's reset).
void dos_screen_redraw(CardFile* file);
// The F4 row of the command loop: the DOS command with the current card
// file, then the idle deadline cleared.
void command_dos(KeyCode key);
