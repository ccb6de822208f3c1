// The program menu of var.cnf: see system/var_menu.h.
#include "system/var_menu.h"

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <string>

#include "cards/card_file.h"
#include "cards/managed_file.h"
#include "cardui/menu.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/screen.h"
#include "core/startup.h"
#include "core/system_error.h"
#include "pc/drives.h"
#include "pc/video.h"
#include "system/board.h"
#include "system/dos.h"
#include "system/program_run.h"
#include "system/shell_screen.h"
#include "system/var_cnf.h"

namespace {
// The program to hand to the host: a file of that name in the current
// directory (the start directory now) by its host path, else the name as
// it is.
std::string program_file(const char* name) {
  std::string host;
  struct stat st {};
  if (drives_resolve(name, DriveLookup::kExisting, host) == 0 && ::stat(host.c_str(), &st) == 0 &&
      S_ISREG(st.st_mode)) {
    return host;
  }
  return name;
}

using CardStamps = std::array<DosFileStamp, kCardFileCount>;

// The closed card files as they are on disk (a missing one: the empty
// stamp).
CardStamps closed_card_stamps() {
  CardStamps stamps{};
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    char open_name[kManagedPathSize];
    char full_path[kManagedPathSize];
    if (managed_path(g_card_files.file[i].file_name, DirKind::kCard, open_name, full_path) != 0) continue;
    int handle = dos_open(open_name, 0);
    if (handle < 0) continue;
    stamps[i] = dos_file_stamp(handle);
    dos_close(handle);
  }
  return stamps;
}
}  // namespace

void var_menu() {
  if ((g_custom_text.flags & kCustomMenu) == 0) return;
  key_get();  // the F4
  int answer = menu_choice(g_custom_text.menu_line.data(), 0, kMenuNumbered);
  if (answer < 1 || answer > kCustomPrograms) return;
  var_program_run(g_custom_text.programs[static_cast<std::size_t>(answer - 1)].data());
}

void var_program_run(const char* name) {
  CardFile* file = &card_file_of(g_loop.current_code);
  card_file_select(kSelectCloseAll);
  const CardStamps before = closed_card_stamps();
  char here[kDirectoryBuffer];
  current_directory(here);
  const bool moved = std::strcmp(here, g_start.start_directory) != 0;
  if (moved && change_directory(g_start.start_directory) != 0) system_error(kSystemErrorMenuDirectory, 0);
  shell_screen(2, file);
  bios_set_cursor(kRowMessage + 1, 0);
  if (name[0] != '\0') {
    std::string program = program_file(name);
    run_program(program.c_str(), nullptr, nullptr);
  }
  board_reset();
  if (moved) change_directory(here);
  // A card file the program changed (an editor, a copy over it) is opened
  // again as the start opens it, recovery included: what was held of it in
  // memory belongs to the old file.
  const CardStamps after = closed_card_stamps();
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i] != before[i] && card_file_open(g_card_files.file[i].code) < 0) {
      system_error(kSystemErrorMessage, static_cast<int>(std::strlen(kCannotReopenMessage)), kCannotReopenMessage);
    }
  }
  shell_screen(0, file);
}
