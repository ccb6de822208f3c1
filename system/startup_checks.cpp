// The start-up checks: see system/startup_checks.h.
#include "system/startup_checks.h"

#include <cstring>

#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/next_alarm.h"
#include "cardui/card_file_hooks.h"
#include "cardui/line_input.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/screen.h"
#include "core/startup.h"
#include "core/system_error.h"
#include "dates/periodic.h"
#include "pc/video.h"
#include "system/board.h"
#include "system/config.h"
#include "system/console_hooks.h"
#include "system/dos.h"
#include "system/shutdown.h"

StartupChecksState g_startup_checks;

namespace {
// The failed start: screen and hooks handed back, the message on row 0,
// the program ends.
[[noreturn]] void start_failed(const char* message, int length) {
  shutdown(kExitStartFailed);
  bios_set_cursor(0, 0);
  screen_write(0, 0, message, length);
  bios_set_cursor(1, 0);
  program_exit(kExitStartFailed);
}

[[noreturn]] void start_failed(const char* message) {
  start_failed(message, static_cast<int>(std::strlen(message)));
}

void empty_input_queues() {
  LineEventQueue& events = g_queues.line_events;
  events.read = events.write;
  KeyQueue& keys = g_queues.keys;
  keys.read = keys.write;
}

void set_start_values() {
  config_reset();
  g_loop.prompt_active = true;
  g_loop.typing_target = kNoTypingTarget;
  g_loop.recording_loaded = false;
  g_loop.call_start = -1;
  g_line_input.max_length = kInputMaxLength;
}

void open_card_files() {
  int result = card_files_open_all();
  if (result == 0) return;
  if (result == kCardFileCannotOpen) start_failed(kStartCardDirectoryMessage);
  if (result == kCardFileInUse) {
    char message[81];
    int length = card_file_in_use_message(message);
    start_failed(message, length);
  }
  start_failed(kStartTooManyCardsMessage);
}

void test_speech_directory() {
  if (g_start.speech_directory[0] == '\0') return;
  char here[kDirectoryBuffer];
  current_directory(here);
  if (change_directory(g_start.speech_directory) != 0) start_failed(kStartSpeechDirectoryMessage);
  change_directory(here);
}
}  // namespace

void startup_checks_reset() { g_startup_checks = StartupChecksState{}; }

void startup_checks() {
  g_startup_checks.stage = StartupStage::kChecking;
  g_system_error.cleanup = shutdown_for_system_error;

  empty_input_queues();
  console_hooks_install();
  verify_save_off();
  if ((bios_equipment() & kEquipmentVideoMask) == kEquipmentMonochrome) {
    g_screen.display_flags |= kMonochrome;
  } else {
    g_screen.display_flags &= static_cast<std::uint16_t>(~kMonochrome);
  }
  set_start_values();

  config_load((g_screen.display_flags & kMonochrome) != 0);
  config_apply();
  g_startup_checks.stage = StartupStage::kConfigLoaded;

  board_reset();
  index_reset();
  card_file_hooks_register();
  open_card_files();
  test_speech_directory();
  g_startup_checks.periodic_no_space = periodic_extend() == kPeriodicExtendNoSpace;
  next_alarm_refresh(kAlarmRefreshStartup);
  g_startup_checks.stage = StartupStage::kPassed;
}
