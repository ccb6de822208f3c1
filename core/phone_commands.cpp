/*
 * Carries out the telephone side of the command loop: hand dialing, the dial commands, mute,
 * rings, lifting and hanging up. While dial-entry mode is on, run_one passes a key through
 * dial_entry_filter before the dispatch table sees it, and redial_due is called from the idle
 * duties. The routines share g_loop, g_command_loop and g_dial, and ask for a follow-up command by
 * setting next_key. A lift opens dial entry, the filter collects the number, and a hang-up during
 * a call saves the start time that a quick lift gives back.
 */
#include "core/phone_commands.h"

#include <cstring>

#include "cardui/card_display.h"
#include "cardui/card_editor.h"
#include "cardui/card_leave.h"
#include "cardui/menu.h"
#include "cardui/message_line.h"
#include "cardui/status_title.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "core/beep.h"
#include "core/billing_command.h"
#include "core/card_commands.h"
#include "core/loop_state.h"
#include "core/poll.h"
#include "core/screen.h"
#include "phone/modem_dial.h"
#include "system/board.h"
#include "system/config.h"

namespace {
// The filter tests digits as a range, so the codes from '0' to '9' must be consecutive.
constexpr KeyCode kDigit0 = push_button(1, '0');
constexpr KeyCode kDigit9 = push_button(1, '9');
constexpr KeyCode kStar = push_button(1, '*');
constexpr KeyCode kHash = push_button(1, '#');

void mute_off() {
  g_loop.muted = false;
  clear_wait();
}

// The end of a dial entry: the message line blanked, prompts off again.
void end_entry() {
  // The filter can make run_one return early, before it copies prompt_restore into prompt_active,
  // so both are cleared here.
  message_blank();
  g_loop.prompt_active = false;
  g_command_loop.prompt_restore = false;
  g_loop.dial_entry_mode = 0;
}

// A start time that is already set stays, so a call resumed by a hook flash keeps its timer.
void start_call_if_none() {
  if (g_loop.call_start == -1) g_loop.call_start = time_now();
}

bool typed() { return g_command_loop.dial_entry_pointer > 0; }

void cancel_redial() { g_dial.redial_at = 0; }
}  // namespace

// Returns true when the key was used up by the entry, false when run_one should go on to dispatch
// it. The key is passed by reference because Esc is replaced on the way out.
bool dial_entry_filter(KeyCode& key) {
  const TimeOfDay now = time_now();
  bool digit = key >= kDigit0 && key <= kDigit9;
  // Star and hash count only after a first digit; before that they end the entry below and go on
  // as commands. Star finishes the number, while hash is stored in it.
  if (g_loop.dial_entry_mode != kDialEntryEnding && (digit || (typed() && (key == kStar || key == kHash)))) {
    if (key == kStar) {
      start_call_if_none();
      end_entry();
      return true;
    }
    char* number = g_config.last_number.data();
    // Digits beyond the limit are dropped, yet they still restart the time-out below.
    if (g_command_loop.dial_entry_pointer < kDialNumberMax) {
      number[g_command_loop.dial_entry_pointer++] = static_cast<char>(key_value(key) & 0xFF);
      number[g_command_loop.dial_entry_pointer] = '\0';
    }
    g_dial.last_number_keyed = true;
    g_command_loop.dial_start = now;
    g_command_loop.dial_deadline = time_add(now, kDialEntryHundredths);
    return true;
  }
  // The time-out needs at least one digit. The key that was read with it is still dispatched,
  // since the entry is already closed.
  if (g_command_loop.dial_deadline != 0 && typed() && time_reached(g_command_loop.dial_start, now, g_command_loop.dial_deadline)) {
    start_call_if_none();
    end_entry();
    return false;
  }
  // With kDialEntryEnding set, even an empty read falls through and closes the entry.
  if (key == kKeyNone && g_loop.dial_entry_mode != kDialEntryEnding) {
    // Nothing read: the idle duties, and the deadline is watched.
    time_wake_at(g_command_loop.dial_deadline);
    return false;
  }
  end_entry();
  // end_entry has just cleared the mode; F5 without digits sets it again, so command_dial still
  // sees an entry going on.
  if (key == kKeyF5 && !typed()) {
    g_loop.dial_entry_mode = 1;
  } else if (key == kEventHungUp || key == kEventHangUp) {
    // the hang-up goes on as it is
  } else if (!typed() && !g_command_loop.flash_seen) {
    // Nothing was dialed and no earlier call was flashed, so the lift did not make a call.
    g_loop.call_connected = false;
  } else {
    start_call_if_none();
  }
  // Esc only ends the entry; it is not the Exit command here.
  if (key == kKeyEsc) key = kKeyNone;
  return false;
}

bool redial_due() {
  if (g_dial.redial_at == 0) return false;
  if (!time_reached(g_dial.redial_wait_start, time_now(), g_dial.redial_at)) {
    time_wake_at(g_dial.redial_at);
    return false;
  }
  // Cleared first so that the redial fires once. The menu F5 code makes command_dial choose
  // automatic redial, and the zero idle deadline starts the banner wait afresh.
  g_dial.redial_at = 0;
  g_command_loop.next_key = kKeyMenuF5;
  g_loop.idle_deadline = 0;
  return true;
}

// Works during a call, or while rings are being counted with the handset down; otherwise the key
// does nothing.
void command_mute(KeyCode) {
  if (!g_loop.call_connected && !(g_command_loop.ring_count != 0 && g_loop.phone_state == 0)) return;
  if (g_loop.muted) {
    mute_off();
    // Unmuting while a redial is pending means the user takes over: the redial is dropped and the
    // call timer starts now.
    if (g_dial.redial_at != 0) {
      cancel_redial();
      g_loop.call_start = time_now();
      message_blank();
    }
  } else {
    g_loop.muted = true;
    clear_wait();
  }
}

void command_dial(KeyCode key) {
  // F5 dials the front card and the menu's F5 redials; the other keys, Alt-F5 and push-button '#',
  // ask for a name or id.
  int mode = key == kKeyF5 ? kDialCard : key == kKeyMenuF5 ? kDialAutoRedial : kDialNameOrId;
  CardFile& file = *g_command_loop.file;
  if (mode == kDialCard && card_count(file.code) == 0) {
    message_and_prompt(kSpokenCannotDial, kNoCardsToDial);
    return;
  }
  if (mode == kDialAutoRedial) status_title(kAutoRedialWord, kStatusTitleShow);
  g_command_loop.play_mode = 0;
  card_commit(kLeaveSilent);
  // The dialer ends a dial entry that was going on.
  if (g_loop.dial_entry_mode != 0) g_command_loop.prompt_restore = false;
  dial_command(&file, mode);
  if (mode == kDialAutoRedial) status_title(nullptr, kStatusTitleRemove);
}

// Choices become key codes in next_key, so the loop runs the chosen command after this one has
// returned. Only billing is called directly.
void command_telephone_menu(KeyCode) {
  g_command_loop.play_mode = 0;
  command_prompt_begin();
  int choice = menu_choice(kTelephoneMenu, kSpokenTelephoneMenu, kHelpTelephoneMenu);
  if (choice == 0) return;
  if (choice == '0') {
    int other = menu_choice(kOtherMenu, kSpokenOtherMenu, kHelpOtherMenu);
    if (other == '7') g_command_loop.next_key = push_button(1, '7');
    if (other == '8') billing_dialogue(true);
    if (other == '9') g_command_loop.next_key = push_button(1, '9');
    return;
  }
  // In 16 bits the subtraction wraps into the function key codes: '2' is 0x32, and 0x32 - 0xF6
  // gives 0xFF3C, whose low byte is the scan code of F2.
  KeyCode next = static_cast<KeyCode>(choice - 0x00F6);
  // These keys have separate menu codes, so that the command can tell a menu choice from the key
  // itself.
  switch (next) {
    case kKeyF2: next = kKeyMenuF2; break;
    case kKeyF6: next = kKeyMenuF6; break;
    case kKeyF7: next = kKeyMenuF7; break;
    case kKeyF8: next = kKeyMenuF8; break;
    default: break;
  }
  if (choice == '9') next = push_button(1, '9');
  g_command_loop.next_key = next;
}

void command_ring(KeyCode key) {
  beep_warble(100);
  command_ring_count(key);
}

void command_ring_count(KeyCode) {
  const TimeOfDay now = time_now();
  ++g_command_loop.ring_count;
  g_command_loop.last_ring = now;
  g_command_loop.ring_deadline = time_add(now, kRingTimeoutHundredths);
  // With the handset up the ring is only counted; suppression also stops run_one from timing the
  // count out until the hang-up.
  if (g_loop.phone_state == 1) {
    g_loop.ring_suppression = true;
    return;
  }
  int answer_at = g_config.rings_before_answer < 1 ? 1 : g_config.rings_before_answer;
  // Testing for equality acts once per series of rings. With a setting of 2, ring 1 returns, ring
  // 2 goes on and ring 3 returns again; a setting below 1 counts as 1.
  if (g_command_loop.ring_count != answer_at) return;
  mute_off();
  // A card that cannot be committed stays on screen, marked changed with 1, because -1 would make
  // run_one redraw it. Otherwise the incoming messages file is shown.
  if (card_commit(kLeaveSilent) != 0) {
    card_display(*g_command_loop.file, false);
    g_command_loop.file->modified = 1;
  } else {
    card_file_switch(kInMessages);
  }
  card_cursor_to_screen(*g_command_loop.file);
  g_command_loop.play_mode = 0;
  g_command_loop.record_key = 0;
  indicators_force_redraw();
}

// Sorts a lift into three cases: the handset serves a running play or record, it answers a ring,
// or it starts dialing by hand.
void command_lift(KeyCode) {
  const TimeOfDay now = time_now();
  cancel_redial();
  g_command_loop.pickup_deadline = 0;
  g_loop.ring_suppression = false;
  g_loop.push_button_command_mode = false;
  g_loop.phone_state = 1;
  message_blank();
  status_title(nullptr, kStatusTitleRemove);
  if (g_command_loop.ring_count == 0 && (g_command_loop.play_mode != 0 || g_command_loop.record_key != 0)) return;
  if (g_loop.call_connected) return;
  g_loop.call_connected = true;
  if (g_command_loop.ring_count != 0) {
    g_command_loop.ring_count = 0;
    g_loop.call_start = now;
    return;
  }
  // Dialing by hand.
  mute_off();
  g_loop.prompt_active = true;
  // Without this, run_one would switch the prompt off as soon as this command returns.
  g_command_loop.prompt_restore = true;
  g_loop.dial_entry_mode = 1;
  message_line(kPleaseDial);
  g_poll.message_auto_clear = false;
  g_command_loop.dial_entry_pointer = 0;
  // A lift inside the window after a hang-up continues the old call. If that call began at
  // 10:00:00, the hang-up came at 10:05:00 and the lift half a second later, the timer still
  // counts from 10:00:00.
  g_command_loop.flash_seen = g_command_loop.flash_end != 0 && !time_reached(g_command_loop.flash_start, now, g_command_loop.flash_end);
  // A hook flash is no new call: its timer goes on from the call's start.
  if (g_command_loop.flash_seen) g_loop.call_start = g_command_loop.flash_call_start;
  g_command_loop.dial_start = now;
  g_command_loop.dial_deadline = time_add(now, kDialEntryHundredths);
}

void command_hang_up_flash(KeyCode key) {
  // While muted, a hang-up only unmutes and the call state stays as it is. A lift that follows
  // within the one-second delay is taken off the queue here, so command_lift does not open a dial
  // entry.
  if (g_loop.muted) {
    mute_off();
    delay_hundredths(100);
    poll_input();
    poll_input();
    if (key_peek() == kEventLifted) {
      key_get();
      if (g_dial.redial_at != 0) {
        g_loop.call_start = time_now();
        message_blank();
        cancel_redial();
      }
    }
    return;
  }
  // The start time must be saved before command_hang_up sets it to -1.
  if (g_loop.call_connected) {
    const TimeOfDay now = time_now();
    g_command_loop.flash_start = now;
    g_command_loop.flash_end = time_add(now, kHookFlashHundredths);
    g_command_loop.flash_call_start = g_loop.call_start;
  }
  command_hang_up(key);
}

// Returns the call, dial entry, play and record state to idle. The flash fields are left alone, as
// the next lift reads them.
void command_hang_up(KeyCode) {
  message_blank();
  g_loop.call_start = -1;
  cancel_redial();
  g_loop.call_connected = false;
  g_loop.phone_state = 0;
  mute_off();
  g_loop.prompt_active = false;
  g_command_loop.prompt_restore = false;
  g_loop.dial_entry_mode = 0;
  g_loop.push_button_command_mode = false;
  g_command_loop.play_mode = 0;
  g_command_loop.record_key = 0;
  g_command_loop.dial_deadline = 0;
  status_title(nullptr, kStatusTitleRemove);
  board_set_tick_mode(kTickStopped);
  // Rings counted while the handset was up get a full time-out from now; their old deadline may
  // have passed already, and run_one would drop the count at once.
  if (g_loop.ring_suppression) {
    g_loop.ring_suppression = false;
    g_command_loop.last_ring = time_now();
    g_command_loop.ring_deadline = time_add(g_command_loop.last_ring, kRingTimeoutHundredths);
  }
}
