/*
 * Holds both loop-state records; each reset assigns a freshly default-constructed one.
 */
#include "core/loop_state.h"

LoopGlobals g_loop;

void loop_globals_reset() { g_loop = LoopGlobals{}; }

CommandLoopState g_command_loop;

void command_loop_reset() { g_command_loop = CommandLoopState{}; }
