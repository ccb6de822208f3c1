// The terminal front end: shows the video memory of pc/video.h on a Linux
// terminal and turns the terminal's input bytes into keyboard events
// (pc/keyboard.h).
//
// `terminal_start` takes over the terminal: raw mode, the alternate screen,
// keyboard protocol negotiation; `terminal_stop` gives it back exactly as it
// was and is safe to call from every way out (exit, fatal error, signal,
// crash) and more than once.
#pragma once
#include <cstdint>

// 0 on success; -1 when standard input or output is not a terminal (a
// message has been written to standard error).
int terminal_start();
void terminal_stop();
bool terminal_active();

// Send what changed in the video memory since the last frame.
void terminal_present();
// Wait up to `timeout_us` for input, decode what arrives into the keyboard,
// present the screen first. Returns early on input or a resize.
void terminal_wait(std::int64_t timeout_us);
// Read and decode whatever input is waiting, without blocking.
void terminal_pump();
// Monotonic time at which the decoder must be looked at again (a lone Esc);
// INT64_MAX when none.
std::int64_t terminal_deadline_us();
// The console bell: n BEL characters to the terminal.
void terminal_bell(int n);
