/*
 * Holds the loop's shared record; a reset assigns a fresh default-built one.
 */
#include "core/loop_state.h"

LoopGlobals g_loop;

void loop_globals_reset() { g_loop = LoopGlobals{}; }
