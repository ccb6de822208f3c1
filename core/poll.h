// The input poll: the one place where keys, telephone line events and the
// passing of time reach the program.
//
// Data model. `g_poll` holds the push-button accumulator (pending code,
// armed flag, last press, commit deadline, auto-repeat deadline and its
// start), the status-line indicator state (last shift bits shown, keypad
// reference bit, whether a typing target existed at the last draw), the
// call-timer and clock state, and the message-line auto-clear. 0xFFFF in
// `last_shift_shown` forces an indicator redraw; 61 in
// `last_timer_seconds` makes the first call-timer value draw.
#pragma once
#include <cstdint>

#include "core/keys.h"
#include "core/timeofday.h"

struct PollState {
  KeyCode pending = 0;
  bool armed = false;
  TimeOfDay last_press = 0;
  TimeOfDay commit_deadline = 0;
  TimeOfDay repeat_deadline = 0;
  TimeOfDay repeat_start = 0;

  std::uint16_t last_shift_shown = 0xFFFF;
  std::uint16_t keypad_reference = 0xFFFF;
  bool keypad_mode = false;
  bool target_at_last_draw = false;

  int last_timer_seconds = 61;
  int timer_display_mode = 0;  // 0 full clock, 2 call timer with the short clock
  TimeOfDay next_minute_tick = 0;
  TimeOfDay last_clock_update = 0;

  bool message_auto_clear = false;
  TimeOfDay clear_start = 0;
  TimeOfDay clear_deadline = 0;
};

extern PollState g_poll;

void poll_reset();
int poll_input();
bool esc_pending();

// Redraw the indicators at the next poll.
void indicators_force_redraw();
// Redraw the clock at the next poll.
void clock_force_update();
