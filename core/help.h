// The help area (rows 16-24): the built-in pages, the key summary, the
// help messages of o.msg, and the F1 cycle of the command loop.
//
// Page ids (`show_help_page`):
//   0            blank help area
//   1, 2         key-summary pages, under the card file's column headers
//   1000-1011    built-in pages of 9 lines (core/help_text.h)
//   1012         the introduction, 25 lines over the whole screen
//   2000 and up  help message id - 2000 of o.msg
//   0x8001       the customization page: the help lines of var.cnf
//                (system/var_cnf.h)
//
// o.msg is a speech file (its entries are the spoken prompts), opened
// read only into the prompts slot of the speech files (`g_speech.prompts`,
// whose handle the managed file table keeps up to date across a switch to
// another program). It is looked for in the current directory, then in
// the speech file directory, then in the directory of the program's
// executable (a build tree has it there) and last in the installed data
// directory (share/ombrel under the install prefix). Its header bytes 6-9
// (the end of the sound data) give the base B of the help texts. At B stands a table of 32-bit
// little-endian offsets, one per message, each relative to B; a message is
// 9 lines of text ended by CR LF. Lines longer than 80 characters are cut
// at 80. Failing reads end the program with System Error 193: detail 0
// the seek to the table, 1 the offset, 2 the seek to the message, 3 the
// file ended inside a line.
//
// The F1 cycle: position 0 the card file's own page (1007 + code / 2),
// 1 page 1003, 2 page 1004, 3 and 4 the key-summary pages, 5 page 1005,
// 6 page 1006; each F1 shows the page of the position and moves on (6 to
// 0). A context page (a help message, or pages 1000-1002) steps the
// position back, so the next F1 shows again the cycle page it covered.
// The position is -1 until the first card file is shown.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "cards/card_text.h"

inline constexpr int kHelpBlank = 0;
inline constexpr int kHelpKeys1 = 1;
inline constexpr int kHelpKeys2 = 2;
inline constexpr int kHelpRecording = 1000;
inline constexpr int kHelpPlaying = 1001;
inline constexpr int kHelpModem = 1002;
inline constexpr int kHelpIntroduction = 1012;
inline constexpr int kHelpMessageFirst = 2000;
inline constexpr int kHelpCustom = 0x8001;
inline constexpr int kHelpCyclePages = 7;
inline constexpr int kSystemErrorHelpMessages = 193;

// The help state.
//   messages_missing    o.msg could not be opened at start-up
//   messages_base       B, from the header of the o.msg opened
//   program_directory, data_directory  the host directories looked in
//                       after the drives: the executable's and the
//                       installed one (empty until the program's start
//                       sets them with help_use_host_directories; a reset
//                       keeps them)
struct HelpState {
  int cycle_position = -1;
  bool messages_missing = false;
  std::uint32_t messages_base = 0;
  std::string program_directory;
  std::string data_directory;
};

extern HelpState g_help;

void help_reset();
// The executable's directory and the installed data directory, looked in
// for o.msg after the drives.
void help_use_host_directories();

// Draws page `id` in the help area; `code` is the card file whose column
// headers pages 1 and 2 show.
void show_help_page(CardFileCode code, int id);
// F1 in the command loop.
void help_cycle(CardFileCode code);

// Looks for o.msg and opens it (see above). 0 when it was found; -1 when
// not, with messages_missing set (the caller shows the warning).
int help_messages_find();
// Closes o.msg when it was found; the prompts slot becomes free.
void help_messages_close();
