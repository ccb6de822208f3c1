// The 8253 timer channel 0 of our PC: the 18.2 Hz tick (1193180 / 65536 Hz).
//
// Ticks are not delivered by a thread or a signal. They are counted from the
// monotonic clock and run from the main flow: every poll of the input and
// every idle sleep calls `timer_run_due`, which calls the installed tick hook
// once for each tick that has come due since the last call. With the virtual
// clock, advancing it by hand steps ticks deterministically. A tick hook may
// ask for every tick (`timer_want_every_tick`) while it has work (recording,
// playback); otherwise the idle sleep does not wake for ticks at all and the
// ticks that fell due while asleep are run at the next wake (at most
// `kTimerMaxCatchUp` of them; older ones are dropped as a busy PC loses them).
// While a hook wants every tick on the host clock, the main flow runs with a
// raised scheduling priority (pc/sched_priority.h).
#pragma once
#include <cstdint>

using TickHook = void (*)();

inline constexpr std::int64_t kTimerTickNumerator = 65536LL * 1000000LL;  // us * 1193180
inline constexpr std::int64_t kTimerHz1193180 = 1193180;
inline constexpr int kTimerMaxCatchUp = 36;

struct TimerState {
  TickHook hook = nullptr;
  std::int64_t origin_us = 0;   // monotonic time of tick 0
  std::uint64_t ticks = 0;      // ticks run (or dropped) so far
  bool every_tick = false;
  bool in_hook = false;         // a tick hook that polls must not re-enter
};

extern TimerState g_timer;

void timer_reset();
void timer_set_hook(TickHook hook);
void timer_want_every_tick(bool on);
void timer_run_due();
std::uint64_t timer_tick_count();
// Monotonic time of the next tick.
std::int64_t timer_next_tick_us();
