// The command loop: the spine of the program. It is entered once after the
// command line has been read and never returns; the program ends inside it,
// through the Exit command or a fatal error. One iteration takes one key
// code from the key queue, applies the push-button rules, runs the command
// the dispatch table names for it, and between keys the idle duties.
//
// Data model. The loop's working state for the whole run is
// `g_command_loop` (CommandLoopState, core/loop_state.h, beside `g_loop`,
// the globals that the input poll, the editor and the dialogues read), so
// the command files reach it without including the loop.
#pragma once
#include <cstdint>

#include "core/keys.h"
#include "core/loop_state.h"


// The whole loop: start, then iterations until the program ends.
[[noreturn]] void main_loop();
// The start of the loop: hooks and start-up checks, the frame, the first
// card file shown.
void main_loop_start();
// One iteration, with the chain of next keys it hands itself.
void main_loop_step();
// Runs key `key` as one iteration would after reading it from the queue
// (push-button rules, dispatch, end-of-iteration duties, next keys).
void main_loop_run_key(KeyCode key);

// The dispatch table: one row per key code.
using Command = void (*)(KeyCode key);
struct DispatchRow {
  KeyCode key;
  Command command;
};

// The command of `key`: its row's, else by the high byte (0x00 and 0xFF:
// the card editor; 0x01-0x7F: "Unrecognized command."; other: ignored).
Command main_loop_command(KeyCode key);
