/*
 * Derives the number of ticks due from the monotonic time since the origin that `timer_reset`
 * stores, so late calls cause no drift, and lets `timer_run_due` bring `ticks` up to that number
 * through the hook.
 */
#include "pc/timer.h"

#include "pc/clock.h"
#include "pc/sched_priority.h"

TimerState g_timer;

namespace {
std::uint64_t ticks_due(std::int64_t now_us) {
  std::int64_t elapsed = now_us - g_timer.origin_us;
  if (elapsed <= 0) return 0;
  return static_cast<std::uint64_t>(static_cast<__int128>(elapsed) * kTimerHz1193180 / kTimerTickNumerator);
}
}  // namespace

void timer_reset() {
  sched_priority_restore();
  g_timer = TimerState{};
  g_timer.origin_us = clock_monotonic_us();
}

void timer_set_hook(TickHook hook) { g_timer.hook = hook; }

void timer_want_every_tick(bool on) {
  // On the host clock the main flow's priority follows (pc/sched_priority.h).
  if (on != g_timer.every_tick && !g_clock.virtual_clock) {
    if (on) {
      sched_priority_raise();
    } else {
      sched_priority_restore();
    }
  }
  g_timer.every_tick = on;
}

void timer_run_due() {
  if (g_timer.in_hook) return;
  std::uint64_t due = ticks_due(clock_monotonic_us());
  if (due <= g_timer.ticks) return;
  // With 0 ticks run and 100 due, `ticks` jumps to 64 and the hook runs 36 times.
  if (due - g_timer.ticks > kTimerMaxCatchUp) g_timer.ticks = due - kTimerMaxCatchUp;
  g_timer.in_hook = true;
  while (g_timer.ticks < due) {
    ++g_timer.ticks;
    if (g_timer.hook) g_timer.hook();
  }
  g_timer.in_hook = false;
}

std::uint64_t timer_tick_count() { return g_timer.ticks; }

std::int64_t timer_next_tick_us() {
  // Rounded up, so a wake at this time finds the tick due: tick 1 falls at about 54925.5 us and
  // gives 54926.
  auto next = static_cast<__int128>(g_timer.ticks + 1) * kTimerTickNumerator;
  return g_timer.origin_us + static_cast<std::int64_t>((next + kTimerHz1193180 - 1) / kTimerHz1193180);
}
