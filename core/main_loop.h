// The command loop: the spine of the program. It is entered once after the
// command line has been read and never returns; the program ends inside it,
// through the Exit command or a fatal error. One iteration takes one key
// code from the key queue, applies the push-button rules, runs the command
// the dispatch table names for it, and between keys the idle duties.
//
// Data model. `g_command_loop` (CommandLoopState) is the loop's working
// state for the whole run. The globals that the input poll, the editor and
// the dialogues read live in `g_loop` (LoopGlobals, core/loop_state.h).
//
//   field               meaning
//   previous_code       card file shown before the last switch (Alt-F2)
//   file                the open card file of g_loop.current_code; nullptr
//                       until the loop's start has opened it
//   prompt_restore      value `g_loop.prompt_active` gets back after a
//                       command: true during dial-entry mode
//   next_key            key code the loop hands to itself; processed next
//                       without reading the key queue; 0 = none
//   play_mode           0 none; 1-3 F9 presses; 11-13 push-button play
//   record_key          record command being continued (0x0137, 0x0337)
//   ring_count          rings since the last answer or time-out
//   last_ring           when the last ring came
//   ring_deadline       last_ring + 10 s: the caller gave up, the count
//                       goes back to 0
//   flash_start         hook-flash window (1 s) after a hang-up in a call:
//   flash_end           its start and its end
//   flash_seen          handset lifted inside that window
//   flash_call_start    the call start time at that hang-up, given back to
//                       the call when the lift comes inside the window
//   pickup_start        8 s after "Please pick up your phone.": its start
//   pickup_deadline     and its end
//   dial_entry_pointer  write position in the last-number field (0..46)
//   dial_start          15 s after the last digit dialed by hand: its start
//   dial_deadline       and its end
//   idle_start          when g_loop.idle_deadline was armed
//   idle_wait           how the next iteration waits for input:
//                       kIdleWaitQuantum      sleeps with the idle sleep's
//                                             safety quantum (the idle
//                                             duties registered nothing)
//                       kIdleWaitDutiesFirst  a key was just handled (or the
//                                             loop starts): polls without
//                                             sleeping, so the idle duties
//                                             run at once and register
//                       kIdleWaitComplete     the idle duties registered
//                                             every deadline of the card
//                                             screen: sleeps until the
//                                             earliest, or input
//   find_text           the last search text, kept between finds (NUL-ended)
//
// Every TimeOfDay pair is (start, deadline) for `time_reached`; a deadline
// of 0 is not set.
//
// Invariant while the loop runs (after its start): file ==
// &card_file_of(g_loop.current_code) and the file is open.
#pragma once
#include <array>
#include <cstdint>

#include "core/keys.h"
#include "core/timeofday.h"

struct CardFile;

inline constexpr int kFindTextSize = 41;  // 40 characters and the NUL

inline constexpr std::uint8_t kIdleWaitQuantum = 0;
inline constexpr std::uint8_t kIdleWaitDutiesFirst = 1;
inline constexpr std::uint8_t kIdleWaitComplete = 2;

struct CommandLoopState {
  int previous_code = 0;
  CardFile* file = nullptr;
  bool prompt_restore = false;
  KeyCode next_key = 0;
  int play_mode = 0;
  KeyCode record_key = 0;
  int ring_count = 0;
  TimeOfDay last_ring = 0;
  TimeOfDay ring_deadline = 0;
  TimeOfDay flash_start = 0;
  TimeOfDay flash_end = 0;
  bool flash_seen = false;
  TimeOfDay flash_call_start = -1;
  TimeOfDay pickup_start = 0;
  TimeOfDay pickup_deadline = 0;
  int dial_entry_pointer = 0;
  TimeOfDay dial_start = 0;
  TimeOfDay dial_deadline = 0;
  TimeOfDay idle_start = 0;
  std::uint8_t idle_wait = kIdleWaitDutiesFirst;
  std::array<char, kFindTextSize> find_text{};
};

extern CommandLoopState g_command_loop;

void command_loop_reset();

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
