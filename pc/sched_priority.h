// The scheduling priority of the main flow while the timer tick has work.
//
// Recording and playback need a tick every 55 ms, and the ticks run from the
// main flow's polls and sleeps (pc/timer.h). On a machine whose cores are
// all busy, a thread of the normal class can wait tens of milliseconds for
// a core after its sleep ends, and the tick comes late. So while a tick
// hook wants every tick, the main thread asks for more:
//   1. the real-time class SCHED_FIFO at priority 10 (or the highest the
//      RLIMIT_RTPRIO limit allows, when it allows less), which needs root,
//      CAP_SYS_NICE or an RLIMIT_RTPRIO above 0;
//   2. failing that, a nice value 10 lower than its own (RLIMIT_NICE);
//   3. failing that, nothing: the ticks keep the normal class.
// Both are asked with SCHED_RESET_ON_FORK, so a program that Ombrel starts
// in the meantime begins in the normal class. When the tick hook stops
// wanting every tick, the thread goes back to the normal class and its own
// nice value. The main flow sleeps between ticks (a recording or a playback
// uses under 1 % of a core), so the real-time class takes nothing from the
// rest of the machine, and the kernel's real-time throttling bounds it even
// if it did not.
//
// Data model. `g_sched_priority` (SchedPriorityState): `raised`, which of
// the three the thread has now (kPriorityNormal when none is in force),
// `saved_nice`, the nice value to go back to, `realtime_priority`, the
// SCHED_FIFO priority in use. Only the host clock raises: with the virtual
// clock (tests) `timer_want_every_tick` leaves the priority alone, and
// `sched_priority_raise` can be called directly.
#pragma once

inline constexpr int kPriorityNormal = 0;
inline constexpr int kPriorityRealTime = 1;
inline constexpr int kPriorityNice = 2;
inline constexpr int kPriorityRealTimeWanted = 10;
inline constexpr int kPriorityNiceStep = 10;

struct SchedPriorityState {
  int raised = kPriorityNormal;
  int saved_nice = 0;
  int realtime_priority = 0;
};

extern SchedPriorityState g_sched_priority;

// Raises the calling thread as above; returns what it got (kPriority...).
// A second call while raised changes nothing.
int sched_priority_raise();
// Back to the normal class and the saved nice value; nothing when not raised.
void sched_priority_restore();
