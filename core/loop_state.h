// Globals of the command loop that the input poll, the editor and the
// telephone code read. The command loop owns them; one record so a test can
// reset them all.
#pragma once
#include <cstdint>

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
