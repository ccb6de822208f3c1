// The input poll. One call reads what has arrived (keys, line events, the
// Ctrl-Break flag), keeps the status line's clock, call timer and indicators
// current and clears the message line when its time is up. It never waits
// for input; when a whole call found nothing, it lets the host layer sleep
// until something can have changed (pc/idle.h).
#include "core/poll.h"

#include <string>

#include "cards/next_alarm.h"
#include "core/beep.h"
#include "core/loop_state.h"
#include "core/screen.h"
#include "core/status_clock.h"
#include "pc/idle.h"
#include "pc/keyboard.h"
#include "pc/terminal.h"
#include "pc/timer.h"
#include "speech/speech_tick.h"
#include "system/console_hooks.h"

PollState g_poll;
PollHooks g_poll_hooks;

namespace {
// Status-line indicators: the lock bits shown.
constexpr std::uint8_t kShiftLocksShown = kShiftScrollLock | kShiftNumLock | kShiftCapsLock;

// With /d, Shift-F1 .. Shift-F10 give the line events 0x09 down to 0x00 and
// Ctrl-F1 .. Ctrl-F10 give 0xFF down to 0xF6.
constexpr std::uint8_t kInjectShiftF1 = 0x09;
constexpr std::uint8_t kInjectCtrlF1 = kLineHungUp;

// Key codes compared as the unsigned values of the code table.
bool in_range(KeyCode code, KeyCode low, KeyCode high) {
  // The codes are compared unsigned, so a code that would be negative as a signed value still
  // falls in its place in the table. Both ends belong to the range.
  std::uint16_t v = key_value(code);
  return v >= key_value(low) && v <= key_value(high);
}

// The low byte of the pending code is the button's character; the press count and the from-one
// mark sit above it. With nothing pending this is 0, which matches no button.
int pending_char() { return key_value(g_poll.pending) & 0xFF; }

void commit_pending() {
  if (g_poll.pending != 0) key_put(g_poll.pending);
  g_poll.pending = 0;
  g_poll.armed = false;
  g_poll.pending_local = false;
}

// F10 started a recording command: the keys typed after it stay in the
// keyboard for the recording, which takes them as notes, instead of going
// to the card. Only while the card screen waits (a typing target, no
// prompt): a prompt or another waiting loop reads the keyboard as always.
bool keyboard_held_for_record() {
  return g_loop.keyboard_held_for_record && !g_loop.prompt_active && g_loop.typing_target != kNoTypingTarget;
}

// Move the loaded recording's pending seek, keeping position + seek between
// 0 and the recording's length.
void step_seek(int key) {
  int delta = key == '4' ? -kSeekStepTicks : kSeekStepTicks;
  int target = g_loop.recording_position + g_loop.pending_seek + delta;
  // The target is clamped, not the step. At position 100 of 110 with no seek pending, "5" aims at
  // 118, is cut to 110 and leaves a pending seek of 10.
  if (target < 0) target = 0;
  if (target > g_loop.recording_total) target = g_loop.recording_total;
  g_loop.pending_seek = target - g_loop.recording_position;
}

void draw_call_timer(TimeOfDay now) {
  if (g_loop.call_start == -1) return;
  TimeOfDay start = g_loop.call_start;
  int seconds = time_seconds(now) - time_seconds(start);
  int minutes = time_minutes(now) - time_minutes(start);
  int hours = time_hours(now) - time_hours(start);
  if (seconds < 0) {
    seconds += 60;
    --minutes;
  }
  if (minutes < 0) {
    minutes += 60;
    --hours;
  }
  hours = (hours % 24 + 24) % 24;
  minutes = (hours * 60 + minutes) % 1000;
  if (seconds == g_poll.last_timer_seconds) return;
  g_poll.last_timer_seconds = seconds;
  char text[8];
  char* cursor = text;
  format_decimal(cursor, minutes, 0);
  *cursor++ = ':';
  format_decimal(cursor, seconds, 2);
  while (cursor < text + 7) *cursor++ = ' ';
  screen_write(kRowStatus, 11, text, 7);
  if (g_poll.timer_display_mode != 2) {
    g_poll.timer_display_mode = 2;
    poll_clock_force_update();
  }
}

void draw_clock(TimeOfDay now) {
  if (!time_reached(g_poll.last_clock_update, now, g_poll.next_minute_tick)) return;
  // The tick is counted from the start of the current minute, not from this redraw: a draw at
  // 10:15:42 sets it to 10:16:00, so the clock changes with the minute.
  g_poll.next_minute_tick = time_add(time_pack(time_hours(now), time_minutes(now), 0, 0), kClockMinuteHundredths);
  g_poll.last_clock_update = now;
  if (g_poll.timer_display_mode == 2 && g_loop.call_start == -1) {
    // The call has ended: back to the full clock from this minute on.
    g_poll.timer_display_mode = 0;
    // Forgetting the last second shown makes the next call draw its first value even if it falls
    // on the same second.
    g_poll.last_timer_seconds = kTimerSecondsNone;
  }
  char text[20];
  if (g_poll.timer_display_mode == 2) {
    status_clock_format(text, true);
    // The short clock fills columns 18 to 30 beside the timer. The full one fills 11 to 30 and so
    // wipes a timer left from an ended call.
    screen_write(kRowStatus, 18, text, 13);
  } else {
    status_clock_format(text, false);
    screen_write(kRowStatus, 11, text, 20);
  }
}

// A refused character of U+00A1-U+00FE is what xterm sends for Alt and a
// key when the request to send Alt as Esc did not reach it (tmux keeps it):
// Alt-C comes as U+00E3. Once a run, and not over a prompt, the message
// line says how to send Alt; the beep has already sounded.
void alt_hint(std::uint8_t meta) {
  if (g_poll.alt_hint_shown || g_loop.prompt_active) return;
  g_poll.alt_hint_shown = true;
  char key = static_cast<char>(meta & 0x7F);
  if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
  std::string text = "Alt-";
  text += key;
  text += " came as 8-bit text: set XTerm*metaSendsEscape: true, or press F11, ";
  text += static_cast<char>(meta & 0x7F);
  text.resize(80, ' ');
  screen_write(kRowMessage, 0, text.data(), 80);
  g_poll.message_auto_clear = true;
  g_poll.clear_deadline = 0;
}

// A deadline of 0 means the time has not started. Code that shows a message only sets the flag;
// the first poll that sees it starts the eight seconds. Zeroing the deadline while the flag is off
// gives a later message its full time.
void message_clear_step(TimeOfDay now) {
  if (!g_poll.message_auto_clear) {
    g_poll.clear_deadline = 0;
    return;
  }
  if (g_poll.clear_deadline == 0) {
    g_poll.clear_start = now;
    g_poll.clear_deadline = time_add(now, kMessageClearHundredths);
  }
  if (time_reached(g_poll.clear_start, now, g_poll.clear_deadline)) {
    static const char kBlank[80] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    screen_write(kRowMessage, 0, kBlank, 80);
    g_poll.message_auto_clear = false;
    g_poll.clear_deadline = 0;
  }
}

// The key held down is "4" or "5" (a command key can commit the pending
// code before its release; the repeat then moves nothing).
bool repeat_key_held() { return pending_char() == '4' || pending_char() == '5'; }

// The next step is timed from now and not from the missed deadline, so a late poll moves the seek
// once instead of catching up in a burst. During a prompt the deadline is left alone.
void repeat_step(TimeOfDay now) {
  if (g_poll.repeat_deadline == 0 || g_loop.prompt_active) return;
  if (!time_reached(g_poll.repeat_start, now, g_poll.repeat_deadline)) return;
  if (g_loop.recording_loaded && repeat_key_held()) step_seek(pending_char());
  g_poll.repeat_start = now;
  g_poll.repeat_deadline = time_add(now, kRepeatStepHundredths);
}

void draw_indicators() {
  std::uint8_t shift = bios_shift_state();
  bool has_target = g_loop.typing_target != kNoTypingTarget;
  // The Scroll Lock state found at the first draw counts as "off"; keypad mode is on while the
  // lock differs from it. The mode is worked out before the early return below, because route_key
  // needs it even when nothing is redrawn.
  if (g_poll.keypad_reference == kShiftUnknown) g_poll.keypad_reference = shift & kShiftScrollLock;
  g_poll.keypad_mode = (shift & kShiftScrollLock) != g_poll.keypad_reference;
  bool appeared = has_target && !g_poll.target_at_last_draw;
  if (g_poll.last_shift_shown != kShiftUnknown && (g_poll.last_shift_shown & kShiftLocksShown) == (shift & kShiftLocksShown) && !appeared) return;
  g_poll.last_shift_shown = shift;
  g_poll.target_at_last_draw = has_target;
  char text[4];
  // Two neighbouring typing targets share one lock bit: targets 4 and 5 both test bit 2.
  text[0] = has_target && (g_loop.lock_mask & (1u << (g_loop.typing_target / 2))) ? 'L' : ' ';
  text[1] = shift & kShiftCapsLock ? 'C' : ' ';
  text[2] = shift & kShiftNumLock ? 'N' : ' ';
  text[3] = g_poll.keypad_mode ? 'S' : ' ';
  screen_write(kRowStatus, 6, text, 4);
}

void echo_dial_digit(int digit) {
  char c = static_cast<char>(digit);
  screen_write(11, 1, &c, 1);
  line_event_put(kLineDialEcho);
  delay_hundredths(kDialEchoHundredths);
}

// A key of the simulated telephone keypad: press then release.
void keypad_press(int c) {
  if (g_loop.dial_entry_mode != 0 && c >= '0' && c <= '9') echo_dial_digit(c);
  line_event_put_pair(static_cast<std::uint8_t>(c), kLineRelease);
}

// The event goes through the line queue as a press and a release, so F10 and the grey keys get the
// same counting, waiting and seeking as a keypad button. Dial-entry mode is told to end first,
// since the button is meant as a command and not as a digit to dial.
void local_command(std::uint8_t event) {
  if (g_loop.dial_entry_mode != 0) {
    g_loop.dial_entry_mode = kDialEntryEnding;
    g_loop.prompt_active = false;
  }
  line_event_put_pair(event, kLineRelease);
}

// Alt-1 to Alt-9 must have consecutive codes for the subtraction: Alt-3 lies 2 above Alt-1 and
// gives "3". Alt-0 stands outside that run. A result of 0 means the key is no keypad key.
int alt_keypad_char(KeyCode key) {
  std::uint16_t v = key_value(key);
  if (v >= key_value(kKeyAlt1) && v <= key_value(kKeyAlt9)) return '1' + (v - key_value(kKeyAlt1));
  if (key == kKeyAlt0) return '0';
  if (key == kKeyAltMinus) return '*';
  if (key == kKeyAltEquals) return '#';
  return 0;
}

bool keypad_char(KeyCode key) {
  return (key >= '0' && key <= '9') || key == '*' || key == '#';
}

// Queued means a key code went into the key queue, Done that the key was used up here. ReturnNow
// ends the poll at once and leaves the injected line event for the next call.
enum class Route { Queued, Done, ReturnNow };

Route route_key(KeyCode key, std::uint16_t word, TimeOfDay now, bool& paged_up, bool& paged_down) {
  if (g_loop.line_event_injection && in_range(key, kKeyShiftF1, kKeyCtrlF10)) {
    std::uint16_t v = key_value(key);
    std::uint8_t b = v <= key_value(kKeyShiftF10)
                         ? static_cast<std::uint8_t>(kInjectShiftF1 - (v - key_value(kKeyShiftF1)))
                         : static_cast<std::uint8_t>(kInjectCtrlF1 - (v - key_value(kKeyCtrlF1)));
    line_event_put(b);
    return Route::ReturnNow;
  }
  if (key == kKeyEsc) g_loop.esc_seen = true;
  if (key == kKeyAltZ) {
    if (g_loop.dial_entry_mode != 0) g_loop.dial_entry_mode = kDialEntryEnding;
    g_loop.call_start = now;
  }
  if (int c = alt_keypad_char(key)) {
    keypad_press(c);
    return Route::Done;
  }
  if (g_poll.keypad_mode) {
    if (keypad_char(key)) {
      keypad_press(key);
      return Route::Done;
    }
    g_poll.keypad_reference ^= kShiftScrollLock;
    g_poll.keypad_mode = false;
    screen_write(kRowStatus, 9, " ", 1);
  }
  std::uint8_t scan = static_cast<std::uint8_t>(word >> 8);
  if (key == kKeyF10) {
    local_command(kLineLocalCommand0 + 7);
    if (!g_loop.prompt_active && g_loop.typing_target != kNoTypingTarget) g_loop.keyboard_held_for_record = true;
    return Route::Done;
  }
  if (scan == kScanGreyMinus && word != 0) {
    local_command(kLineLocalCommand0 + 4);
    return Route::Done;
  }
  if (scan == kScanGreyPlus && word != 0) {
    local_command(kLineLocalCommand0 + 5);
    return Route::Done;
  }
  if (key == kKeyPgUp || key == kKeyPgDn) {
    bool& seen = key == kKeyPgUp ? paged_up : paged_down;
    if (seen) return Route::Done;
    seen = true;
  } else if (g_loop.typing_target != kNoTypingTarget && !in_range(key, kKeyAltQ, kKeyF10) && key != kKeyEsc &&
             !in_range(key, kKeyShiftF1, kKeyAltF10) && key != kKeyCtrlEnter) {
    if (g_poll_hooks.edit_key) g_poll_hooks.edit_key(g_loop.typing_target, key);
    return Route::Done;
  } else {
    switch (key) {
      case kKeyEsc: case kKeyF2: case kKeyF4: case kKeyF5: case kKeyF6: case kKeyF8:
      case kKeyAltC: case kKeyAltF3: case kKeyAltF5: case kKeyAltF6:
        g_loop.typing_target = kNoTypingTarget;
        g_loop.prompt_active = true;
        break;
      default:
        break;
    }
  }
  commit_pending();
  key_put(key);
  return Route::Queued;
}

// Returns 1 when the event was a keypad press or release or became a key code.
int process_line_event(std::uint8_t e, TimeOfDay now) {
  // F10 is a key of its own, not a push button: its "7" joins no sequence
  // and is committed on its release. The grey minus and plus are held like
  // push buttons 4 and 5.
  const bool local = e >= kLineLocalCommand0 && e <= kLineLocalCommand9 && e != kLineLocalCommand0 + 4 &&
                     e != kLineLocalCommand0 + 5;
  if (e >= kLineLocalCommand0 && e <= kLineLocalCommand9) {
    e = static_cast<std::uint8_t>('0' + (e - kLineLocalCommand0));
  } else if (g_loop.call_connected && g_loop.phone_state == 1 && g_loop.dial_entry_mode == 0 &&
             !g_loop.push_button_command_mode && e < 0x7F && e != '*') {
    e = kLineRelease;  // digits dialed on the user's own telephone are not commands
  }
  if (e > 0x7F) {
    switch (e) {
      case kLinePassedMark: beep_console(1); return 0;
      case kLinePlaybackEnd: beep_console(3); return 0;
      case kLineDialEcho: case kLineIgnored: return 0;
      case kLineRing:
        // A waiting ring is taken out first, so at most one ring waits; a
        // ring that comes while rings are suppressed is then dropped.
        key_find(kEventRing, 1);
        if (g_loop.ring_suppression) return 0;
        break;
      default: break;
    }
    commit_pending();
    key_put(line_event_key(e));
    return 1;
  }
  if (e == kLineRelease) {
    if (g_poll.pending == 0) return 1;
    int k = pending_char();
    int count = push_button_count(g_poll.pending);
    if (k == '*' && g_loop.call_connected && !g_loop.prompt_active) {
      g_poll.armed = true;
    } else if (g_loop.prompt_active || k < '0' || k > '7' || g_poll.pending_local) {
      commit_pending();
    } else if (k == '4' || k == '5') {
      g_poll.armed = true;
    } else if (count > 2) {
      commit_pending();
    } else {
      g_poll.armed = true;
    }
    g_poll.repeat_deadline = 0;
    if (!g_loop.prompt_active && g_loop.recording_loaded && (k == '4' || k == '5')) step_seek(k);
    return 1;
  }
  if (e == 0) return 0;
  // A press of key e.
  if (local) commit_pending();
  if (g_poll.pending == 0) {
    g_poll.pending = e;
  } else if (pending_char() == e) {
    // the same key again: the count grows below
  } else if ((g_poll.pending & kPushButtonFromOne) && pending_char() == '1') {
    g_poll.pending = static_cast<KeyCode>(kPushButtonFromOne + e);
  } else {
    commit_pending();
    g_poll.pending = e;
  }
  g_poll.armed = false;
  g_poll.pending_local = local;
  if (!g_loop.prompt_active && e == '1') {
    g_poll.pending = kPushButtonLoneOne;
  } else if (push_button_count(g_poll.pending) != kPushButtonMaxCount) {
    g_poll.pending = static_cast<KeyCode>(g_poll.pending + kPushButtonPress);
  }
  if ((e == '4' || e == '5') && !g_loop.prompt_active) {
    g_poll.commit_deadline = time_add(now, kCommitSeekHundredths);
    g_poll.repeat_start = now;
    g_poll.repeat_deadline = time_add(now, kRepeatFirstHundredths);
  } else {
    g_poll.commit_deadline = time_add(now, kCommitHundredths);
    g_poll.repeat_deadline = 0;
  }
  g_poll.last_press = now;
  return 1;
}

// Whatever poll_input does by time needs its deadline here, or it would happen only when something
// else ends the sleep.
void register_deadlines(TimeOfDay now) {
  time_wake_at(g_poll.next_minute_tick);
  // The timer changes on the whole second: at 37 hundredths the wake is set 63 ahead.
  if (g_loop.call_start != -1) time_wake_at(time_add(now, kSecondHundredths - time_hundredths(now)));
  if (g_poll.message_auto_clear) time_wake_at(g_poll.clear_deadline);
  if (g_poll.armed) time_wake_at(g_poll.commit_deadline);
  if (g_poll.repeat_deadline) time_wake_at(g_poll.repeat_deadline);
  // The armed alarm's minute: every waiting loop wakes for it, so the
  // command loop (or playback) rings it as its minute begins.
  next_alarm_wake_at();
}
}  // namespace

void poll_reset() { g_poll = PollState{}; }

void poll_hooks_reset() { g_poll_hooks = PollHooks{}; }

void indicators_force_redraw() { g_poll.last_shift_shown = kShiftUnknown; }

void poll_clock_force_update() {
  g_poll.last_clock_update = 0;
  g_poll.next_minute_tick = 0;
}

namespace {
enum class PassSleep : std::uint8_t { No, Quantum, AllDeadlines };

int poll_pass(PassSleep sleep) {
  timer_run_due();
  terminal_pump();
  // SIGTERM, SIGHUP or a closed terminal: every waiting loop polls, so the
  // save happens wherever the program waits.
  if (g_poll_hooks.termination) g_poll_hooks.termination();
  const TimeOfDay now = time_now();
  int result = 0;

  draw_call_timer(now);
  draw_clock(now);
  speech_status_refresh();
  message_clear_step(now);
  if (g_poll.repeat_deadline != 0 && g_loop.recording_loaded && !g_loop.prompt_active && repeat_key_held() &&
      time_reached(g_poll.repeat_start, now, g_poll.repeat_deadline)) {
    result = 1;
  }
  repeat_step(now);

  bool paged_up = false;
  bool paged_down = false;
  bool read_any = false;
  for (bool again = true; again;) {
    again = false;
    if (g_poll.armed && time_reached(g_poll.last_press, now, g_poll.commit_deadline)) {
      key_put(g_poll.pending);
      g_poll.pending = 0;
      g_poll.armed = false;
      result = 1;
    }
    draw_indicators();
    if (break_poll()) {
      key_put(kKeyCtrlC);
      g_loop.esc_seen = true;
      again = true;
      result = 1;
    }

    // A character typed that the keyboard refused (code page 437 does not
    // hold it): the error beep, once for those that came together; none
    // while a recording owns the keyboard, over whose notes it would sound.
    std::uint8_t meta = keyboard_refused_meta();
    if (keyboard_take_refused() != 0 && !g_loop.recording_owns_keyboard) {
      beep_error();
      if (meta != 0) alt_hint(meta);
    }

    std::uint16_t word = forwarded_key_get();
    if (word == 0 && !g_loop.recording_owns_keyboard && !keyboard_held_for_record()) word = bios_key_take();
    KeyCode key = word ? key_from_bios(word) : kKeyNone;
    if (key != kKeyNone) {
      again = true;
      switch (route_key(key, word, now, paged_up, paged_down)) {
        case Route::ReturnNow: return 0;
        case Route::Queued: result = 1; break;
        case Route::Done: break;
      }
    }

    if (std::uint8_t e = line_event_get()) {
      again = true;
      if (process_line_event(e, now)) result = 1;
    }

    if (again) {
      read_any = true;
      g_loop.idle_deadline = 0;
      if (g_poll.message_auto_clear && g_poll.clear_deadline != 0 &&
          time_reached(g_poll.clear_start, now, time_add(g_poll.clear_start, kMessageStandHundredths))) {
        screen_write(kRowMessage, 0, "                                                                                ", 80);
        g_poll.message_auto_clear = false;
        g_poll.clear_deadline = 0;
      }
    }
  }

  if (sleep != PassSleep::No && !read_any && result == 0) {
    register_deadlines(now);
    if (sleep == PassSleep::AllDeadlines) idle_deadlines_complete();
    idle_sleep();
  }
  return result;
}
}  // namespace

int poll_input() { return poll_pass(PassSleep::Quantum); }

int poll_input_no_sleep() { return poll_pass(PassSleep::No); }

int poll_input_all_deadlines() { return poll_pass(PassSleep::AllDeadlines); }

void poll_status_refresh() {
  const TimeOfDay now = time_now();
  draw_call_timer(now);
  draw_clock(now);
}

// Only the first key in the buffer is looked at, and it is taken only if it is Esc. Other keys
// stay for poll_input, and an Esc behind one of them is not seen.
bool esc_pending() {
  terminal_pump();
  std::uint16_t word = 0;
  if (bios_key_peek(word) && (word & 0xFF) == kKeyEsc) {
    bios_key_take();
    return true;
  }
  return false;
}
