// The command loop: start, iteration, idle duties and the dispatch table.
#include "core/main_loop.h"

#include <array>

#include "cardui/card_display.h"
#include "cardui/card_file_hooks.h"
#include "cardui/card_frame.h"
#include "cardui/help_hook.h"
#include "cardui/message_line.h"
#include "cardui/status_title.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/index_check.h"
#include "core/banner.h"
#include "core/beep.h"
#include "core/billing_command.h"
#include "core/card_commands.h"
#include "core/card_operation_commands.h"
#include "core/dos_command.h"
#include "core/find_command.h"
#include "core/help_commands.h"
#include "core/loop_state.h"
#include "core/phone_commands.h"
#include "core/poll.h"
#include "core/quick_menu.h"
#include "core/screen.h"
#include "core/speech_commands.h"
#include "core/startup.h"
#include "dates/alarm.h"
#include "dates/periodic.h"
#include "pc/video.h"
#include "system/config.h"
#include "system/shutdown.h"
#include "system/startup_checks.h"
#include "system/tick_hook.h"
#include "system/var_cnf.h"

namespace {
constexpr int kIdleBannerHundredths = 300 * 100;
constexpr KeyCode kPushButtonStarStarStar = push_button(3, '*');

// Key 0 (nothing read) and kKeyCtrlBreak (Ctrl-Break's BIOS word): the time-driven
// work between keys. The first duty that applies wins.
void idle_duties(KeyCode) {
  const TimeOfDay now = time_now();
  if (g_loop.phone_state != 0 && g_command_loop.play_mode != 0) {
    g_command_loop.next_key = kContinuePlay;
    g_loop.idle_deadline = 0;
    return;
  }
  if (g_loop.phone_state != 0 && g_command_loop.record_key != 0) {
    g_command_loop.next_key = g_command_loop.record_key;
    g_loop.idle_deadline = 0;
    return;
  }
  if (alarm_ring_due() != 0) {
    g_loop.idle_deadline = 0;
    return;
  }
  if (redial_due()) return;
  if (g_loop.idle_deadline == 0) {
    g_command_loop.idle_start = now;
    g_loop.idle_deadline = time_add(now, kIdleBannerHundredths);
  } else if (time_reached(g_command_loop.idle_start, now, g_loop.idle_deadline)) {
    idle_banner_sequence();
    return;
  }
  time_wake_at(g_loop.idle_deadline);
  // Everything that can fall due at the card screen is registered now: the
  // banner here, redial and the dial entry above, the ring time-out and
  // the pick-up after the command, the poll's own (clock minute, message
  // clear, push-button codes, call timer, the armed alarm) when it sleeps.
  g_command_loop.idle_wait = kIdleWaitComplete;
}

constexpr std::array kDispatch = std::to_array<DispatchRow>({
    {kKeyNone, idle_duties},
    {kKeyCtrlBreak, idle_duties},
    {kKeyF1, command_help},
    {push_button(1, '0'), command_help},       // spoken help, help cycle
    {kKeyCtrlF1, command_quick_menu},           // quick common operations
    {kKeyF2, command_switch},
    {kKeyMenuF2, command_switch},
    {kKeyAltF2, command_last_file},
    {kKeyF3, command_mute},
    {kKeyF4, command_dos},                      // DOS command
    {kKeyAltF3, command_time_billing},          // time billing
    {kKeyAltF4, command_modem_help},
    {kKeyF5, command_dial},                     // dial card
    {push_button(1, '#'), command_dial},        // dial name or id
    {kKeyAltF5, command_dial},                  // dial name or id
    {kKeyMenuF5, command_dial},                 // automatic redial
    {kKeyF6, command_find},
    {kKeyMenuF6, command_find},                 // telephone F6 (* 6)
    {kKeyAltF6, command_settings},
    {kKeyF7, command_insert},
    {kKeyMenuF7, command_insert},
    {kKeyF8, command_remove},
    {kKeyMenuF8, command_remove},
    {kKeyF9, command_play},                     // play
    {push_button(1, '9'), command_play},        // push-button play
    {kContinuePlay, command_continue_play},     // continue playing
    {push_button(1, '7'), command_record},      // "7" (and F10): record insert
    {push_button(3, '7'), command_record},      // record overwrite
    {push_button(1, '8'), command_stop},
    {push_button(1, '3'), command_save_and_skip},
    {kKeyPgDn, command_roll_next},
    {kKeyPgUp, command_roll_previous},
    {push_button(3, '3'), command_erase_and_skip},
    {push_button(1, '4'), command_seek},        // rewind
    {push_button(2, '4'), command_seek},
    {push_button(1, '5'), command_seek},        // fast forward
    {push_button(2, '5'), command_seek},
    {push_button(3, '4'), command_beginning},   // beginning of speech
    {push_button(3, '5'), command_end_of_speech},  // end of speech
    {push_button(1, '6'), command_mark_begin},  // mark beginning
    {kKeyAltF9, command_mark_begin},            // mark beginning
    {push_button(3, '6'), command_mark_end},    // mark ending
    {kKeyAltF10, command_mark_end},             // mark ending
    {push_button(3, '2'), command_cut},         // cut speech
    {kKeyAltF7, command_cut},                   // cut speech
    {push_button(1, '2'), command_paste},       // paste speech
    {kKeyAltF8, command_paste},                 // paste speech
    {push_button(3, '0'), command_undo},        // undo erasure
    {kKeyAltF1, command_undo},                  // undo erasure
    {push_button(1, '*'), command_telephone_menu},
    {push_button(2, '*'), command_telephone_menu},
    {push_button(3, '*'), command_telephone_menu},
    {kKeyAltB, command_banner},
    {kKeyAltC, command_copy},
    {kKeyAltD, command_date_change},            // graphic date change
    {kKeyAltL, command_lock_text},
    {kKeyAltU, command_undo_text},
    {kKeyCtrlC, command_exit},                  // queued for Ctrl-Break
    {kKeyEsc, command_esc},
    {kKeyCtrlEnter, command_ctrl_enter},
    {kEventRing, command_ring},                 // warble, then the ring count
    {kEventRingInBanner, command_ring_count},
    {kEventLifted, command_lift},
    {kEventHungUp, command_hang_up_flash},
    {kEventHangUp, command_hang_up},
    {kEventNoCommand, command_ignore},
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
// g_command_loop.next_key set when the loop is to go on with that key.
void run_one(KeyCode key) {
  g_command_loop.next_key = 0;
  const TimeOfDay now = time_now();

  // Ring time-out: the caller gave up.
  if (g_command_loop.ring_count != 0 && !g_loop.ring_suppression && g_command_loop.ring_deadline != 0 &&
      time_reached(g_command_loop.last_ring, now, g_command_loop.ring_deadline)) {
    g_command_loop.ring_count = 0;
    g_command_loop.ring_deadline = 0;
    g_loop.muted = false;
    clear_wait();
  }

  // A number dialed by hand is collected while dial-entry mode is on.
  if (g_loop.dial_entry_mode != 0 && dial_entry_filter(key)) return;

  std::uint16_t value = key_value(key);
  std::uint16_t high = value >> 8;
  if (high >= 0x01 && high <= 0x7F) {
    // A count above 3 is one press.
    if (push_button_count(key) > 3) value = static_cast<std::uint16_t>((value & 0xF8FF) | key_value(kPushButtonPress));
    key = key_code(value);
    if (g_loop.call_connected) {
      if (key == kPushButtonStarStarStar) {
        g_loop.push_button_command_mode = !g_loop.push_button_command_mode;
        beep_console(g_loop.push_button_command_mode ? 1 : 2);
        return;
      }
      if ((key == push_button(1, '*') || key == push_button(2, '*')) && !g_loop.push_button_command_mode) return;
    }
  }

  main_loop_command(key)(key);
  // The keys held back after F10 are the recording's only until its "7"
  // has been handled (a recording that started has taken them).
  if (key_peek() != push_button(1, '7')) g_loop.keyboard_held_for_record = false;

  // A command runs with typing stopped; afterwards the current card file
  // takes typing again.
  if (g_command_loop.file != nullptr) g_loop.typing_target = g_loop.current_code;
  g_loop.prompt_active = g_command_loop.prompt_restore;

  if (g_command_loop.file != nullptr) {
    CardFile& file = *g_command_loop.file;
    if (file.modified == -1) {
      card_display(file, false);
      // The field check of the redraw saves the card (0) or finds it in
      // error (1). Should it have left the request standing, the card is
      // still changed but drawn: it is not redrawn again on every pass,
      // which would read its lines 1-3 back over what is typed there.
      if (file.modified == -1) file.modified = 1;
    }
    if (card_count(file.code) == 0) g_command_loop.play_mode = 0;
  }
  if (g_command_loop.pickup_deadline != 0 && time_reached(g_command_loop.pickup_start, time_now(), g_command_loop.pickup_deadline)) {
    g_command_loop.pickup_deadline = 0;
    message_blank();
    g_command_loop.play_mode = 0;
    g_command_loop.record_key = 0;
  }
  // The next pass's sleep ends at the ring time-out and the pick-up
  // deadline, which the checks above act on.
  if (g_command_loop.ring_count != 0 && !g_loop.ring_suppression && g_command_loop.ring_deadline != 0) time_wake_at(g_command_loop.ring_deadline);
  if (g_command_loop.pickup_deadline != 0) time_wake_at(g_command_loop.pickup_deadline);
}
}  // namespace

Command main_loop_command(KeyCode key) {
  for (const DispatchRow& row : kDispatch) {
    if (row.key == key) return row.command;
  }
  std::uint16_t high = key_value(key) >> 8;
  if (high == 0x00 || high == 0xFF) return command_edit;
  if (high <= 0x7F) return command_unrecognized;
  return command_ignore;
}

void main_loop_run_key(KeyCode key) {
  for (;;) {
    run_one(key);
    index_check_assert();
    if (g_command_loop.next_key == 0) return;
    key = g_command_loop.next_key;
  }
}

void main_loop_step() {
  clear_wait();
  // A key already queued (a command key that came while a push-button
  // code was still open: its code and the key were queued together) is
  // taken at once; the sleep would hold it until the next deadline.
  // After a key the idle duties run before any sleep (they register the
  // card screen's deadlines); once they have, the sleep lasts until the
  // earliest of them.
  std::uint8_t wait = g_command_loop.idle_wait;
  g_command_loop.idle_wait = kIdleWaitQuantum;
  if (key_peek() != kKeyNone || wait == kIdleWaitDutiesFirst) {
    poll_input_no_sleep();
  } else if (wait == kIdleWaitComplete) {
    poll_input_all_deadlines();
  } else {
    poll_input();
  }
  g_loop.prompt_ended_by_esc = key_front_ended_prompt();
  KeyCode key = key_get();
  if (key != kKeyNone) g_command_loop.idle_wait = kIdleWaitDutiesFirst;
  main_loop_run_key(key);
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
  } else if (g_start.greeting) {
    // An alarm already due (of the last half hour) rings once the card
    // screen is up: the banner and the introduction page wait for their
    // keys.
    banner_screen(kBannerStart);
  }
  if (g_start.greeting) introduction_page();
  draw_card_stack(0);
  help_hook_open_messages();
  if (g_custom_text.damaged) message_and_prompt(0, kVarCnfDamagedMessage);

  command_loop_reset();
  g_loop.phone_state = 1;
  g_loop.prompt_active = false;

  int code = g_config.reopen_number != 0 ? g_config.reopen_number - 1 : 0;
  if (code < 0 || code > 8 || (code & 1) != 0) code = 0;  // a damaged o.cnf
  // The previous card file stays the Phone Book (the reset above), so
  // Alt-F2 after a reopen elsewhere goes to the Phone Book.
  g_loop.current_code = code;
  g_command_loop.file = card_file_select(code);
  status_title(kCardDisplayNames[static_cast<std::size_t>(code / 2)], kStatusTitleName);
  g_loop.typing_target = code;
  show_card_file(*g_command_loop.file);
  // The improper-exit notice, when there is one, goes over the notice of
  // a periodic extension that ran out of room: it asks for more.
  if (g_startup_checks.periodic_no_space) message_and_prompt(kSpokenIndexFull, kPeriodicNoSpace);
  card_file_notice_show();
  g_config.reopen_number = 0;
  g_loop.recording_loaded = false;
}

void main_loop() {
  main_loop_start();
  for (;;) main_loop_step();
}
