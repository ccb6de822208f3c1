// The command loop: start, iteration, idle duties and the dispatch table.
#include "core/main_loop.h"

#include <array>

#include "cardui/card_display.h"
#include "cardui/card_file_hooks.h"
#include "cardui/message_line.h"
#include "cardui/status_title.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "core/beep.h"
#include "core/card_commands.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/screen.h"
#include "pc/video.h"
#include "system/config.h"
#include "system/shutdown.h"
#include "system/startup_checks.h"
#include "system/tick_hook.h"

CommandLoopState g_command_loop;

void command_loop_reset() { g_command_loop = CommandLoopState{}; }

namespace {
constexpr int kIdleBannerHundredths = 300 * 100;
constexpr int kPushButtonStarStarStar = 0x032A;

CommandLoopState& s = g_command_loop;

// Key 0 (nothing read) and 0xFF00 (Ctrl-Break's BIOS word): the time-driven
// work between keys. The first duty that applies wins.
void idle_duties(KeyCode) {
  const TimeOfDay now = time_now();
  if (g_loop.phone_state != 0 && s.play_mode != 0) {
    s.next_key = kContinuePlay;
    g_loop.idle_deadline = 0;
    return;
  }
  if (g_loop.phone_state != 0 && s.record_key != 0) {
    s.next_key = s.record_key;
    g_loop.idle_deadline = 0;
    return;
  }
  // Calendar alarms and the automatic redial are checked here once their
  // subsystems are in the program.
  if (g_loop.idle_deadline == 0) {
    s.idle_start = now;
    g_loop.idle_deadline = time_add(now, kIdleBannerHundredths);
  } else if (time_reached(s.idle_start, now, g_loop.idle_deadline)) {
    idle_banner_sequence();
    return;
  }
  time_wake_at(g_loop.idle_deadline);
}

constexpr std::array kDispatch = std::to_array<DispatchRow>({
    {0x0000, idle_duties},
    {0xFF00, idle_duties},
    {0xFF3B, command_not_built},  // F1: help cycle
    {0x0130, command_not_built},  // "0": spoken help, help cycle
    {0xFF5E, command_not_built},  // Ctrl-F1: quick common operations
    {0xFF3C, command_switch},     // F2
    {0xFFBC, command_switch},     // F2 from the telephone menu
    {0xFF69, command_last_file},  // Alt-F2
    {0xFF3D, command_not_built},  // F3: mute
    {0xFF3E, command_not_built},  // F4: DOS command
    {0xFF6A, command_not_built},  // Alt-F3: time billing
    {0xFF6B, command_not_built},  // Alt-F4: modem help page
    {0xFF3F, command_not_built},  // F5: dial card
    {0x0123, command_not_built},  // "#": dial name or id
    {0xFF6C, command_not_built},  // Alt-F5: dial name or id
    {0xFFBF, command_not_built},  // automatic redial
    {0xFF40, command_not_built},  // F6: find
    {0xFFC0, command_not_built},  // F6 from the telephone menu
    {0xFF6D, command_not_built},  // Alt-F6: settings
    {0xFF41, command_not_built},  // F7: insert card
    {0xFFC1, command_not_built},  // F7 from the telephone menu
    {0xFF42, command_not_built},  // F8: remove card
    {0xFFC2, command_not_built},  // F8 from the telephone menu
    {0xFF43, command_not_built},  // F9: play
    {0x0139, command_not_built},  // "9": push-button play
    {0x0170, command_not_built},  // continue playing
    {0x0137, command_not_built},  // "7" (and F10): record insert
    {0x0337, command_not_built},  // "777": record overwrite
    {0x0138, command_stop},       // "8": stop
    {0x0133, command_save_and_skip},  // "3"
    {0xFF51, command_roll_next},      // PgDn
    {0xFF49, command_roll_previous},  // PgUp
    {0x0333, command_not_built},  // "333": erase and skip
    {0x0134, command_not_built},  // "4": rewind
    {0x0234, command_not_built},  // "44"
    {0x0135, command_not_built},  // "5": fast forward
    {0x0235, command_not_built},  // "55"
    {0x0334, command_not_built},  // "444": beginning of speech
    {0x0335, command_not_built},  // "555": end of speech
    {0x0136, command_not_built},  // "6": mark beginning
    {0xFF70, command_not_built},  // Alt-F9: mark beginning
    {0x0336, command_not_built},  // "666": mark ending
    {0xFF71, command_not_built},  // Alt-F10: mark ending
    {0x0332, command_not_built},  // "222": cut speech
    {0xFF6E, command_not_built},  // Alt-F7: cut speech
    {0x0132, command_not_built},  // "2": paste speech
    {0xFF6F, command_not_built},  // Alt-F8: paste speech
    {0x0330, command_not_built},  // "000": undo erasure
    {0xFF68, command_not_built},  // Alt-F1: undo erasure
    {0x012A, command_not_built},  // "*": telephone command menu
    {0x022A, command_not_built},  // "**"
    {0x032A, command_not_built},  // "***"
    {0xFF30, command_banner},     // Alt-B
    {0xFF2E, command_not_built},  // Alt-C: copy card
    {0xFF20, command_not_built},  // Alt-D: graphic date change
    {0xFF26, command_lock_text},  // Alt-L
    {0xFF16, command_undo_text},  // Alt-U
    {0x0003, command_exit},       // Ctrl-C, queued for Ctrl-Break
    {0x001B, command_esc},        // Esc
    {0x000A, command_ctrl_enter},  // Ctrl-Enter
    {0xFEFE, command_ring},       // ring: warble, then the ring count
    {0xFEF2, command_not_built},  // ring noticed during the banner
    {0xFEFD, command_not_built},  // handset lifted
    {0xFEFF, command_not_built},  // handset hung up, with flash check
    {0xFEF6, command_not_built},  // hang up
    {0xFEF3, command_ignore},
});

constexpr bool keys_unique() {
  for (std::size_t i = 0; i < kDispatch.size(); ++i) {
    for (std::size_t j = i + 1; j < kDispatch.size(); ++j) {
      if (kDispatch[i].key == kDispatch[j].key) return false;
    }
  }
  return true;
}
static_assert(keys_unique(), "a key code has two rows in the dispatch table");

// What an iteration does with one key once it has it: ring time-out,
// push-button rules, the command, the duties after it. Returns with
// s.next_key set when the loop is to go on with that key.
void run_one(KeyCode key) {
  s.next_key = 0;
  const TimeOfDay now = time_now();

  // Ring time-out: the caller gave up.
  if (s.ring_count != 0 && !g_loop.ring_suppression && s.ring_deadline != 0 &&
      time_reached(s.last_ring, now, s.ring_deadline)) {
    s.ring_count = 0;
    s.ring_deadline = 0;
    g_loop.muted = false;
    clear_wait();
  }

  // The dial-entry filter of the telephone commands runs here while
  // dial-entry mode is on, once those commands are in the program.

  std::uint16_t value = key_value(key);
  std::uint16_t high = value >> 8;
  if (high >= 0x01 && high <= 0x7F) {
    if (((value >> 8) & 0x07) > 3) value = static_cast<std::uint16_t>((value & 0xF8FF) | 0x0100);
    key = key_code(value);
    if (g_loop.call_connected) {
      if (value == kPushButtonStarStarStar) {
        g_loop.push_button_command_mode = !g_loop.push_button_command_mode;
        beep_console(g_loop.push_button_command_mode ? 1 : 2);
        return;
      }
      if ((value == 0x012A || value == 0x022A) && !g_loop.push_button_command_mode) return;
    }
  }

  main_loop_command(key)(key);

  // A command runs with typing stopped; afterwards the current card file
  // takes typing again.
  if (s.file != nullptr) g_loop.typing_target = g_loop.current_code;
  g_loop.prompt_active = s.prompt_restore;

  if (s.file != nullptr) {
    CardFile& file = *s.file;
    if (file.modified == -1) {
      card_display(file, false);
      // The field check of the redraw saves the card (0) or finds it in
      // error (1). Should it have left the request standing, the card is
      // still changed but drawn: it is not redrawn again on every pass,
      // which would read its lines 1-3 back over what is typed there.
      if (file.modified == -1) file.modified = 1;
    }
    if (card_count(file.code) == 0) s.play_mode = 0;
  }
  if (s.pickup_deadline != 0 && time_reached(s.pickup_start, time_now(), s.pickup_deadline)) {
    s.pickup_deadline = 0;
    message_blank();
    s.play_mode = 0;
    s.record_key = 0;
  }
}
}  // namespace

Command main_loop_command(KeyCode key) {
  std::uint16_t value = key_value(key);
  for (const DispatchRow& row : kDispatch) {
    if (row.key == value) return row.command;
  }
  std::uint16_t high = value >> 8;
  if (high == 0x00 || high == 0xFF) return command_edit;
  if (high <= 0x7F) return command_unrecognized;
  return command_ignore;
}

void main_loop_run_key(KeyCode key) {
  for (;;) {
    run_one(key);
    if (s.next_key == 0) return;
    key = s.next_key;
  }
}

void main_loop_step() {
  clear_wait();
  poll_input();
  main_loop_run_key(key_get());
}

void main_loop_start() {
  tick_hook_install();
  // The improper-exit notice of a card file recovered now waits for the
  // first card screen: the screens before it would hide it.
  card_file_notice_hold();
  startup_checks();

  if (g_config.reopen_number < 0) {
    // Coming back from a restart that left the screen in another mode.
    bios_set_mode(g_screen.use_color ? 3 : 2);
    g_config.reopen_number = static_cast<std::int16_t>(-g_config.reopen_number);
  }
  // The banner and the introduction page come with the help screens.
  draw_card_stack(0);

  command_loop_reset();
  g_loop.phone_state = 1;
  g_loop.handset_lifted = true;
  g_loop.prompt_active = false;

  int code = g_config.reopen_number != 0 ? g_config.reopen_number - 1 : 0;
  if (code < 0 || code > 8 || (code & 1) != 0) code = 0;  // a damaged o.cnf
  // The previous card file stays the Phone Book (the reset above), so
  // Alt-F2 after a reopen elsewhere goes to the Phone Book.
  g_loop.current_code = code;
  s.file = card_file_select(code);
  status_title(kCardDisplayNames[static_cast<std::size_t>(code / 2)], kStatusTitleName);
  g_loop.typing_target = code;
  show_card_file(*s.file);
  card_file_notice_show();
  g_config.reopen_number = 0;
  g_loop.recording_loaded = false;
}

void main_loop() {
  main_loop_start();
  for (;;) main_loop_step();
}
