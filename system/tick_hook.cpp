// The timer-tick hook: see system/tick_hook.h.
#include "system/tick_hook.h"

// Swaps tick_entry into the timer's hook slot and back, with `installed` guarding both directions.
TickHookState g_tick_hook;

void tick_entry() {
  if (g_tick_hook.speech) g_tick_hook.speech();
}

void tick_hook_install() {
  if (g_tick_hook.installed) return;
  g_tick_hook.previous = g_timer.hook;
  g_tick_hook.installed = true;
  timer_set_hook(tick_entry);
}

void tick_hook_remove() {
  if (!g_tick_hook.installed) return;
  timer_set_hook(g_tick_hook.previous);
  // The reset below clears `speech` too, so it is carried across for a later install.
  TickHook speech = g_tick_hook.speech;
  g_tick_hook = TickHookState{};
  g_tick_hook.speech = speech;
}
