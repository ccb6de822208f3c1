// The program's sounds on the PC speaker and the console bell.
//
// The two speaker sounds are timed, as on the PC, by loops that toggle the
// speaker data bit (port 61h bit 1) by hand; their lengths are counted in
// loop units. One loop unit is `kBeepLoopUnitUs` microseconds, about what
// such a loop took on a PC/XT, which gives (see docs/sound.md):
//   beep_error()      2083 Hz for 57.6 ms, then 1111 Hz for 90 ms
//   beep_warble(100)  8 x (1667 Hz for 72 ms, 1389 Hz for 72 ms) = 1.152 s
// Each beep saves the speaker gate (port 61h bits 0-1), switches it off
// while it toggles the speaker, and restores it afterwards, so a note that
// was sounding goes on. A beep returns when its sound has ended.
#pragma once
#include <cstdint>

inline constexpr std::int64_t kBeepLoopUnitUs = 3;

// 8 times: 120 cycles of half-period n units, then n cycles of half-period
// 120 units. The telephone ring is beep_warble(100).
void beep_warble(int n);
// 120 cycles of half-period 80 units, then 100 cycles of half-period 150.
void beep_error();
// n bell characters (0x07) to the console.
void beep_console(int n);
