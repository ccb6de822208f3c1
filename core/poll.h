// The input poll: the one place where keys, telephone line events and the
// passing of time reach the program.
//
// Data model. `g_poll` holds the push-button accumulator (pending code,
// armed flag, last press, commit deadline, auto-repeat deadline and its
// start), the status-line indicator state (last shift bits shown, keypad
// reference bit, whether a typing target existed at the last draw), the
// call-timer and clock state, and the message-line auto-clear.
// kShiftUnknown in `last_shift_shown` forces an indicator redraw;
// kTimerSecondsNone in `last_timer_seconds` makes the first call-timer
// value draw.
#pragma once
#include <cstdint>

#include "core/keys.h"
#include "core/timeofday.h"

// Times of the poll, in hundredths of a second.
inline constexpr int kCommitHundredths = 50;         // a push button is committed after the last press
inline constexpr int kCommitSeekHundredths = 75;     // the same for "4" and "5" (seek keys)
inline constexpr int kRepeatFirstHundredths = 60;    // "4" or "5" held: the first auto-repeat
inline constexpr int kRepeatStepHundredths = 10;     // and each one after it
inline constexpr int kMessageClearHundredths = 800;  // a message that clears itself stands this long
inline constexpr int kMessageStandHundredths = 200;  // or, once input comes, this long
inline constexpr int kClockMinuteHundredths = 6000;  // the clock is redrawn each minute
inline constexpr int kSecondHundredths = 100;        // the call timer counts seconds
inline constexpr int kDialEchoHundredths = 100;      // a dialed digit's echo pauses this long

// `last_shift_shown` and `keypad_reference` before their first value: the
// indicators are drawn at the next poll.
inline constexpr std::uint16_t kShiftUnknown = 0xFFFF;
// `last_timer_seconds` before the first call-timer value is drawn.
inline constexpr int kTimerSecondsNone = 61;

// Recording ticks one held or released "4" or "5" moves the pending seek.
inline constexpr int kSeekStepTicks = 18;

struct PollState {
  KeyCode pending = 0;
  bool armed = false;
  bool pending_local = false;  // the pending code is F10's "7": committed on release
  TimeOfDay last_press = 0;
  TimeOfDay commit_deadline = 0;
  TimeOfDay repeat_deadline = 0;
  TimeOfDay repeat_start = 0;

  std::uint16_t last_shift_shown = kShiftUnknown;
  std::uint16_t keypad_reference = kShiftUnknown;
  bool keypad_mode = false;
  bool target_at_last_draw = false;

  int last_timer_seconds = kTimerSecondsNone;
  int timer_display_mode = 0;  // 0 full clock, 2 call timer with the short clock
  TimeOfDay next_minute_tick = 0;
  TimeOfDay last_clock_update = 0;

  bool message_auto_clear = false;
  TimeOfDay clear_start = 0;
  TimeOfDay clear_deadline = 0;

  // The message on how to send Alt as Esc was shown (once a run, for the
  // first refused character that a terminal's 8-bit Alt makes).
  bool alt_hint_shown = false;
};

extern PollState g_poll;

// What the poll hands to code above it. `edit_key` gets every key typed on
// the front card of the typing target (the card editor, card file code and
// key); `termination` runs at the start of every poll and, when a
// termination request is pending, saves and ends the run (the shutdown). A
// hook left empty is skipped: the key is dropped, the request waits. The
// record is reset with the program and the program's own hooks registered
// right after (core/run.cpp, program_reset).
struct PollHooks {
  void (*edit_key)(int code, KeyCode key) = nullptr;
  void (*termination)() = nullptr;
};

extern PollHooks g_poll_hooks;

void poll_hooks_reset();

void poll_reset();
int poll_input();
// One poll without the idle sleep at its end: for a caller that already
// holds a key to act on (the command loop with a key queued), which must
// not wait for the next deadline before it takes that key.
int poll_input_no_sleep();
// One poll for a caller that has registered every deadline it waits for
// (the command loop after its idle duties): its sleep, if it sleeps, adds
// the poll's own deadlines and takes no safety quantum (pc/idle.h).
int poll_input_all_deadlines();
// The status line's call timer and clock brought up to this moment, as a
// poll would: called before a long sound (a ring, a beep), which sends the
// screen to the terminal and waits.
void poll_status_refresh();
bool esc_pending();

// Redraw the indicators at the next poll.
void indicators_force_redraw();
// Redraw the clock at the next poll.
void poll_clock_force_update();
