// The telephone circuit board, simulated.
//
// The program was designed for an add-in board that rings, reports the
// handset and the keypad tones, and records and plays speech on the timer
// tick. This edition simulates it: its event stream is the LineEventQueue
// (core/keys.h), its sound is the PC speaker, and what is left of the board
// itself is its mode register.
//
// Data model. `g_board.tick_mode` tells the timer-tick routine what to do
// on each tick: kTickStopped (8) nothing, kTickRecording (9) take one sound
// frame, kTickPlaying (10) give one. The simulated board is always present
// and of the right version, so nothing here can fail.
#pragma once
#include <cstdint>

inline constexpr int kTickStopped = 8;
inline constexpr int kTickRecording = 9;
inline constexpr int kTickPlaying = 10;

struct BoardState {
  int tick_mode = kTickStopped;
};

extern BoardState g_board;

// The board command: sets the tick mode; kTickStopped also silences the
// speaker.
void board_set_tick_mode(int mode);
// The idle state: speaker silent, tick mode stopped, every pending line
// event discarded, the handset flag set. Also used after another program
// has run.
void board_reset();
