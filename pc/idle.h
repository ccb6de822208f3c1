// Idle sleeping: how a polling loop that found nothing to do gives the CPU
// back without missing anything that could fall due.
//
// Every waiting loop of the program calls poll_input, and poll_input calls
// `idle_sleep` when a whole pass read nothing. The sleep lasts until input
// arrives or until the earliest of:
//  - the deadlines registered since the last sleep (`idle_wake_at_us`): the
//    poll registers its own (clock minute, message clear, push-button
//    commit and repeat, call timer), and so does any loop that waits for a
//    time of its own;
//  - the next timer tick, while a tick hook wants every tick;
//  - the terminal decoder's own deadline (a lone Esc);
//  - a safety quantum: 55 ms for the first 2 s after the last input, then
//    1 s, so a loop that registers only some of its times still sees time
//    pass;
//  - in place of that quantum, one minute when the waiting place has said
//    that it registered every deadline it has (`idle_deadlines_complete`):
//    the command loop at the card screen does, so there the program sleeps
//    until the next thing that can change the screen or the state.
// Registered deadlines and the completeness are consumed by the sleep: a
// loop registers again on every pass.
//
// On a terminal a sleep longer than a second also ends when the wall clock
// is set or the machine resumes from a suspend (a CLOCK_REALTIME timer that
// is cancelled on a clock change, pc/terminal.cpp), so a wall-clock time
// computed before the jump is looked at again at once.
#pragma once
#include <cstdint>

struct IdleState {
  std::int64_t wake_us = INT64_MAX;   // earliest registered deadline
  std::uint64_t sleeps = 0;           // sleeps taken (figures, tests)
  bool complete = false;              // every deadline of the waiter is registered
  // Headless front end (tests): called instead of waiting on a terminal,
  // with the time the sleep would last. It may deliver scripted input. When
  // unset, the virtual clock is advanced by the whole time.
  void (*headless_wait)(std::int64_t timeout_us) = nullptr;
};

extern IdleState g_idle;

inline constexpr std::int64_t kIdleQuantumActiveUs = 55000;
inline constexpr std::int64_t kIdleQuantumQuietUs = 1000000;
inline constexpr std::int64_t kIdleActiveWindowUs = 2000000;
inline constexpr std::int64_t kIdleLongestUs = 60000000;  // a complete sleep's ceiling

void idle_reset();
void idle_wake_at_us(std::int64_t monotonic_us);
// The caller registered every deadline it waits for: the next sleep takes no
// safety quantum (it is only capped at kIdleLongestUs).
void idle_deadlines_complete();
// Time the next sleep would last, from now (for tests and figures).
std::int64_t idle_timeout_us();
void idle_sleep();
