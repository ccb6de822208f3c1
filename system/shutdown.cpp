// The end of a run: see system/shutdown.h.
#include "system/shutdown.h"

#include <cstring>

#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/managed_file.h"
#include "core/help.h"
#include "core/loop_state.h"
#include "core/startup.h"
#include "core/system_error.h"
#include "pc/speaker.h"
#include "pc/terminal.h"
#include "pc/video.h"
#include "speech/speech_file.h"
#include "system/config.h"
#include "system/console_hooks.h"
#include "system/dos.h"
#include "system/startup_stage.h"
#include "system/tick_hook.h"

ShutdownState g_shutdown;

namespace {
constexpr std::uint16_t kPortSpeaker = 0x61;
constexpr std::uint8_t kSpeakerGateAndData = 0x03;
constexpr std::uint8_t kBlankAttribute = 0x07;
constexpr int kTextModeBlackAndWhite = 2;

// Keeps `g_shutdown.active` set for one shutdown, also when a fatal error
// unwinds through it.
struct ActiveScope {
  bool previous = g_shutdown.active;
  ActiveScope() { g_shutdown.active = true; }
  ~ActiveScope() { g_shutdown.active = previous; }
  ActiveScope(const ActiveScope&) = delete;
  ActiveScope& operator=(const ActiveScope&) = delete;
};

// Step 2. Both card slots are closed (dirty ones written back). No
// recording is loaded afterwards.
void close_speech_files() {
  speech_close_all();
  g_loop.recording_loaded = false;
}

// Step 4, for one card: the name of its recording's file ("phbook01.spc").
bool removed_recording_name(CardFileCode code, const IndexEntry& entry, char* name) {
  speech_name(entry, code, name);
  std::strcat(name, ".spc");
  return true;
}

void delete_removed_recordings() {
  for (int i = 0; i < kCardFileCount; ++i) {
    auto code = static_cast<CardFileCode>(2 * i);
    int removed = code + 1;
    if (index_length(removed) == 0) continue;
    const IndexEntry& last_removed = index_at(removed, 0);
    if (!entry_speech(last_removed)) continue;
    char name[kManagedPathSize];
    if (removed_recording_name(code, last_removed, name)) managed_delete(name, DirKind::kSpeech);
  }
}

// Steps 5 to 7.
void write_configuration() {
  char here[kDirectoryBuffer];
  current_directory(here);
  bool moved = std::strcmp(here, g_start.start_directory) != 0;
  if (moved && change_directory(g_start.start_directory) != 0) system_error(kSystemErrorStartDirectory, 0);
  config_collect();
  config_save();
  if (moved) change_directory(here);
}

// Steps 8 to 14: the screen and the hooks.
void hand_back_machine() {
  for (int row = kScreenRows - 1; row >= 0; --row) {
    bios_set_cursor(row, 0);
    bios_write_char_attr(' ', kBlankAttribute, kScreenColumns);
  }
  cursor_shape(6, 7);
  video_set_mode(kTextModeBlackAndWhite, 0);
  port_out(kPortSpeaker, static_cast<std::uint8_t>(port_in(kPortSpeaker) & ~kSpeakerGateAndData));
  tick_hook_remove();
  // The key-release hook of a recording is removed here once recordings
  // exist.
  verify_restore();
  console_hooks_remove();
}

bool configuration_loaded() { return g_startup_checks.stage >= StartupStage::kConfigLoaded; }
}  // namespace

void shutdown_reset() { g_shutdown = ShutdownState{}; }

void shutdown(int mode) {
  ActiveScope active;
  if (mode != kExitStartFailed) {
    if (mode == kExitNormal) help_messages_close();  // only when it was found
    close_speech_files();
    card_file_select(kSelectCloseAll);
    if (mode == kExitNormal) delete_removed_recordings();
    if (configuration_loaded()) write_configuration();
    if (mode == kExitSaveOnly) return;
  }
  hand_back_machine();
}

void shutdown_for_system_error() {
  bool save = configuration_loaded() && !g_shutdown.active;
  shutdown(save ? kExitNormal : kExitStartFailed);
}

void reboot_save() {
  // A second signal waits for the end of the save instead of cutting it.
  console_termination_hold();
  files_resume();
  shutdown(kExitSaveOnly);
}

void shutdown_on_termination_request() {
  if (g_shutdown.active || g_system_error.in_cleanup) return;
  if (!console_termination_requested() && !terminal_hangup()) return;
  reboot_save();
  shutdown(kExitStartFailed);
  program_exit(kExitOk);
}
