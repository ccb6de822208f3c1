/*
 * Works out how long a waiting loop may block, then blocks for that long. During a pass, callers
 * can only lower one shared wake time. idle_sleep turns it into a timeout, clears it, waits by the
 * first means that applies and finally runs the timers that came due.
 */
#include "pc/idle.h"

#include <ctime>

#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/terminal.h"
#include "pc/timer.h"

IdleState g_idle;

void idle_reset() { g_idle = IdleState{}; }

void idle_wake_at_us(std::int64_t monotonic_us) {
  if (monotonic_us < g_idle.wake_us) g_idle.wake_us = monotonic_us;
}

void idle_deadlines_complete() { g_idle.complete = true; }

std::int64_t idle_timeout_us() {
  std::int64_t now = clock_monotonic_us();
  std::int64_t quantum = kIdleLongestUs;
  if (!g_idle.complete) {
    quantum = now - g_keyboard.last_input_us < kIdleActiveWindowUs ? kIdleQuantumActiveUs : kIdleQuantumQuietUs;
  }
  std::int64_t until = now + quantum;
  if (g_idle.wake_us < until) until = g_idle.wake_us;
  if (g_timer.every_tick) {
    std::int64_t tick = timer_next_tick_us();
    if (tick < until) until = tick;
  }
  std::int64_t term = terminal_deadline_us();
  if (term < until) until = term;
  return until > now ? until - now : 0;
}

void idle_sleep() {
  std::int64_t timeout = idle_timeout_us();
  // Cleared after the timeout is computed but before the wait, so a deadline registered while
  // waiting counts for the next sleep.
  g_idle.wake_us = INT64_MAX;
  g_idle.complete = false;
  ++g_idle.sleeps;
  if (terminal_active()) {
    terminal_wait(timeout);
  } else if (g_idle.headless_wait) {
    g_idle.headless_wait(timeout);
  } else if (g_clock.virtual_clock) {
    clock_advance_us(timeout);
  } else if (timeout > 0) {
    timespec ts{static_cast<time_t>(timeout / 1000000), static_cast<long>(timeout % 1000000) * 1000};
    nanosleep(&ts, nullptr);
  }
  timer_run_due();
}
