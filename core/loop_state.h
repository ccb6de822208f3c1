// The command loop's state in two records: `g_loop`, the globals that the
// input poll, the editor and the telephone code read, and `g_command_loop`,
// the loop's own working state, which the command files share. The command
// loop owns both; each is one record so a test can reset it whole.
#pragma once
#include <cstdint>

#include "core/keys.h"
#include "core/timeofday.h"

inline constexpr int kNoTypingTarget = -1;
// `dial_entry_mode`: 0 off, 1 collecting digits, kDialEntryEnding asked to end.
inline constexpr int kDialEntryEnding = 0x7FFF;

struct LoopGlobals {
  // Card file code (0, 2, 4, 6, 8) whose front card takes typing, or
  // kNoTypingTarget while a command or prompt runs.
  int typing_target = kNoTypingTarget;
  int current_code = 0;
  bool prompt_active = false;
  int phone_state = 1;            // 0 hung up, 1 lifted
  bool call_connected = false;
  bool muted = false;
  bool push_button_command_mode = false;
  bool ring_suppression = false;
  int dial_entry_mode = 0;        // 0 off, 1 collecting, kDialEntryEnding
  TimeOfDay call_start = -1;      // -1 = no call
  TimeOfDay idle_deadline = 0;
  bool esc_seen = false;
  // The Esc the command loop is handling cut a spoken prompt short (the
  // mark of that Esc in the key queue, core/keys.h): that Esc only stops,
  // it does not ask to exit. Set for each key the loop takes.
  bool prompt_ended_by_esc = false;
  bool line_event_injection = false;  // the /d switch
  std::uint16_t lock_mask = 0;    // bit code/2: card file locked (Alt-L)
  bool recording_owns_keyboard = false;
  // F10 was pressed at the card screen: the input poll leaves the keys
  // after it in the keyboard for the recording it starts (core/poll.cpp).
  // The recording's start and the command loop's end of a command clear it.
  bool keyboard_held_for_record = false;
  bool recording_loaded = false;  // a recording of the front card is open
  int pending_seek = 0;           // ticks, applied by the speech commands
  int recording_position = 0;     // ticks
  int recording_total = 0;        // ticks
};

extern LoopGlobals g_loop;

void loop_globals_reset();

// The command loop's working state for the whole run (core/main_loop.h):
// `g_command_loop` (CommandLoopState).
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
//
// Every TimeOfDay pair is (start, deadline) for `time_reached`; a deadline
// of 0 is not set.
//
// Invariant while the loop runs (after its start): file ==
// &card_file_of(g_loop.current_code) and the file is open.

struct CardFile;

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
};

extern CommandLoopState g_command_loop;

void command_loop_reset();
