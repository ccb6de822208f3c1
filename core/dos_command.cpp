// The DOS command (F4): see core/dos_command.h.
#include "core/dos_command.h"

#include <array>
#include <cstring>

#include "cardui/card_display.h"
#include "cardui/card_editor.h"
#include "cardui/card_frame.h"
#include "cardui/help_hook.h"
#include "cardui/line_input.h"
#include "cardui/message_line.h"
#include "cardui/status_title.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/managed_file.h"
#include "core/help.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/screen.h"
#include "core/startup.h"
#include "core/system_error.h"
#include "pc/keyboard.h"
#include "pc/video.h"
#include "speech/speech_file.h"
#include "system/board.h"
#include "system/dos.h"
#include "system/program_switch.h"
#include "system/shell_screen.h"
#include "system/shutdown.h"
#include "system/startup_checks.h"
#include "system/var_menu.h"

namespace {

constexpr int kPromptColumn = 2;
constexpr int kTailSize = 3 + kInputMaxLength + 2;  // "/c ", the command, CR, NUL

bool starts_with_word(const char* text, const char* word) {
  for (; *word != '\0'; ++word, ++text) {
    char c = *text;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != *word) return false;
  }
  return true;
}

const char* skip_blanks(const char* p) {
  while (*p == ' ') ++p;
  return p;
}

[[noreturn]] void fail_with(const char* text) {
  system_error(kSystemErrorMessage, static_cast<int>(std::strlen(text)), text);
}

// "swap" alone: everything saved and closed, the disks exchanged, all
// opened again.
void disk_swap(CardFile& file) {
  show_wait();
  shutdown(kExitSaveOnly);
  // The help messages and spoken prompts of o.msg may be on the disk that
  // goes: let go of the file, and look for it anew on the disk that comes.
  help_messages_close();
  swap_prompt(1);
  help_hook_open_messages();
  index_reset();
  int opened = card_files_open_all();
  if (opened < 0) fail_with(opened == -1 ? kStartCardDirectoryMessage : kStartTooManyCardsMessage);
  g_command_loop.file = card_file_select(file.code);
  message_auto_clear_arm();
  clear_wait();
}

static_assert(kSwitchCardFiles == kCardFileCount);

// The card files as they are on disk before another program runs.
void stamp_card_files() {
  for (int i = 0; i < kCardFileCount; ++i) {
    const CardFile& file = g_card_files.file[static_cast<std::size_t>(i)];
    g_switch.card_stamps[static_cast<std::size_t>(i)] =
        g_card_files.open[static_cast<std::size_t>(i)] ? dos_file_stamp(file.handle) : DosFileStamp{};
  }
}

// A card file that the other program changed (an editor, a copy over it)
// is opened again as the start opens it, recovery included; what this
// program held of it in memory is the old file's and is dropped.
void reopen_changed_card_files() {
  for (int i = 0; i < kCardFileCount; ++i) {
    auto index = static_cast<std::size_t>(i);
    const CardFile& file = g_card_files.file[index];
    if (!g_card_files.open[index] || dos_file_stamp(file.handle) == g_switch.card_stamps[index]) continue;
    if (card_file_open(file.code) < 0) fail_with(kCannotReopenMessage);
  }
}

// Our current directory stays ours while the other program runs (it runs
// in a process of its own), so the managed files need no switch directory;
// a change the command made is followed after its end.
void remember_switch_directory() { current_directory(g_switch.directory); }

}  // namespace

void dos_screen_redraw(CardFile* file) {
  draw_card_stack(-1);
  for (int row = kRowMessage + 1; row < kScreenRows; ++row) {
    screen_fill_attr(row, 0, g_screen.use_color ? 0x17 : 0x07, kScreenColumns);
  }
  poll_clock_force_update();
  int code = file != nullptr ? file->code : g_loop.current_code;
  int levels = card_count(code);
  if (levels < 1) levels = 1;
  if (levels > 5) levels = 5;
  draw_card_stack(levels);
  CardFile* shown = card_file_select(code);
  g_command_loop.file = shown;
  status_title(kCardDisplayNames[static_cast<std::size_t>(code / 2)], kStatusTitleName);
  status_title(nullptr, kStatusTitleRedraw);
  if (shown != nullptr) {
    card_display(*shown, true);
    card_cursor_to_screen(*shown);
  }
  indicators_force_redraw();
}

namespace {

// What the DOS command runs: the command tail ("/c ", the command, CR), the
// card directory as an argument of its own for a "cards" command, and
// whether the card files were closed for it.
struct DosRun {
  char tail[kTailSize] = {};
  const char* argument = nullptr;
  bool cards_closed = false;
};

// The command line typed at the DOS prompt into `run`. 0 to run it; -1 when
// nothing is run (Esc, an empty line, a key waiting, a second F4 and its
// program menu, or a "swap" alone, which swaps disks).
int read_dos_command(CardFile& file, DosRun& run) {
  g_switch.swap = false;
  shell_screen(2, &file);
  char prompt[3] = {static_cast<char>('A' + current_drive()), '>', '\0'};
  std::array<char, kInputMaxLength + 1> typed{};
  int length = prompt_input(prompt, kPromptColumn, 0, kInputText, typed, kHelpDosPrompt);
  KeyCode waiting = key_peek();
  // A second F4 at the prompt opens the program menu of var.cnf, which
  // takes the F4; without a menu the waiting F4 opens the prompt again
  // from the command loop. Either way what was typed is not run.
  if (waiting == kKeyF4) var_menu();
  if (waiting != 0 || typed[0] == 0x1B || length == 0) {
    message_blank();
    card_cursor_to_screen(file);
    return -1;
  }
  typed[static_cast<std::size_t>(length)] = '\0';
  const char* rest = skip_blanks(typed.data());
  if (starts_with_word(rest, "swap")) {
    g_switch.swap = true;
    rest = skip_blanks(rest + 4);
    if (*rest == '\0') {
      disk_swap(file);
      return -1;
    }
  }
  if (starts_with_word(rest, "s ")) {
    rest += 2;
  } else if (starts_with_word(rest, "share ")) {
    rest += 6;
  }
  std::strcpy(run.tail, "/c ");
  const char* cards = rest;
  if (((cards[0] >= 'A' && cards[0] <= 'Z') || (cards[0] >= 'a' && cards[0] <= 'z')) && cards[1] == ':') cards += 2;
  if (starts_with_word(cards, "cards")) {
    // The card directory goes to the command as an argument of its own:
    // in the command text a processor would split a name with blanks and
    // run a `$(...)` in it.
    std::strncat(run.tail, rest, static_cast<std::size_t>(cards + 5 - rest));
    if (g_start.card_directory[0] != '\0') run.argument = g_start.card_directory;
    card_file_select(kSelectCloseAll);
    run.cards_closed = true;
  } else {
    std::strcat(run.tail, rest);
  }
  std::strcat(run.tail, "\r");
  return 0;
}

// Runs (or continues) the other program until our files can be taken back:
// program_switch's result, -1 when the program was suspended.
int run_other_program(CardFile& file, const DosRun& run) {
  int result = 0;
  for (;;) {
    if (g_switch.swap) {
      if (program_switch_suspended()) {
        shell_screen(2, &file);
        bios_set_cursor(kRowMessage, 0);
      }
      swap_prompt(0);
    }
    result = program_switch(run.tail, (g_screen.display_flags & kMonochrome) != 0, g_screen.use_color, run.argument);
    for (;;) {
      if (g_switch.swap) swap_prompt(1);
      if (files_resume() == 0) return result;
      if (result == -1) break;  // back into the suspended program
      // The files do not open again (their directory went away, a disk was
      // taken out): a termination request ends the run, and otherwise the
      // user is asked for the disk before the next try, rather than a try
      // again at once without end.
      shutdown_on_termination_request();
      if (!g_switch.swap) swap_prompt(1);
    }
  }
}

// After a program that ended in another directory, with card or speech
// files kept in the current directory: the card files are opened there, or
// again where they were when they cannot be. -1 when they could not (the
// caller says "Bad disk or directory."), else 0.
int follow_current_directory() {
  if (g_start.card_directory[0] != '\0' && g_start.speech_directory[0] != '\0') return 0;
  char now[kDirectoryBuffer];
  current_directory(now);
  if (std::strcmp(now, g_switch.directory) == 0) return 0;
  speech_close_all();
  g_loop.recording_loaded = false;
  card_file_select(kSelectCloseAll);
  if ((g_start.card_directory[0] == '\0') != (g_start.speech_directory[0] == '\0')) {
    g_start.card_directory[0] = '\0';
    g_start.speech_directory[0] = '\0';
  }
  index_reset();
  if (card_files_open_all() >= 0) return 0;
  change_directory(g_switch.directory);
  index_reset();
  if (card_files_open_all() < 0) system_error(kSystemErrorFollowReopen, 0);
  return -1;
}

}  // namespace

void dos_command(CardFile& file) {
  DosRun run;
  if (!program_switch_suspended()) {
    if (read_dos_command(file, run) != 0) return;
    shell_screen(1, &file);
    stamp_card_files();
    files_suspend();
  } else {
    stamp_card_files();
  }
  remember_switch_directory();
  verify_restore();

  const int result = run_other_program(file, run);
  reopen_changed_card_files();
  board_reset();
  verify_save_off();
  if (result == -1) {
    // The keys of the hot key stay with the other program.
    while (bios_key_take() != 0) {
    }
  }
  if (result > 0) {
    screen_write(kRowMessage + 1, 0, result == kSwitchNoMemory ? kSwitchNoMemoryText : kSwitchCannotCallText);
  }
  if (run.cards_closed && card_files_open_all() < 0) fail_with(kCannotReopenMessage);

  const bool report_bad_directory = result == 0 && follow_current_directory() != 0;
  shell_screen(0, &file);
  if (report_bad_directory) message_and_prompt(0, kBadDiskMessage);
}

void command_dos(KeyCode) {
  if (g_command_loop.file != nullptr) dos_command(*g_command_loop.file);
  g_loop.idle_deadline = 0;
}
