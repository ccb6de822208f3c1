// The timer-tick hook of the whole run.
//
// On the PC the program points the timer-tick user interrupt (1Ch) at its
// own entry for the whole run. Our PC's tick (pc/timer.h) is a function
// pointer in `g_timer`; installing the hook puts `tick_entry` there and
// remembers what was there before, removing it puts that back.
//
// Data model. `g_tick_hook` holds whether the hook is installed, the
// previous hook, and `speech`: the speech tick (recording and playback, one
// sound frame per tick), a floor above, registered by program_reset; left
// empty, a tick does nothing. Invariant: while installed, `previous` is never
// `tick_entry` itself (a second install changes nothing).
//
// The tick entry runs from the main flow (timer_run_due), never re-entered,
// so it needs no stack of its own; like an interrupt handler it must not
// call the DOS layer. The previous hook is not called while ours is in
// place.
#pragma once
#include "pc/timer.h"

struct TickHookState {
  bool installed = false;
  TickHook previous = nullptr;
  TickHook speech = nullptr;
};

extern TickHookState g_tick_hook;

void tick_hook_install();
// Puts the remembered hook back; nothing when none was remembered. The
// speech tick stays registered.
void tick_hook_remove();
// The routine run on every tick while the hook is installed.
void tick_entry();
