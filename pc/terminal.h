// The terminal front end: shows the video memory of pc/video.h on a Linux
// terminal and turns the terminal's input bytes into keyboard events
// (pc/keyboard.h).
//
// `terminal_start` takes over the terminal: raw mode, the alternate screen,
// keyboard protocol negotiation; `terminal_stop` gives it back exactly as it
// was and is safe to call from every way out (exit, fatal error, signal,
// crash) and more than once. A stop request (SIGTSTP) gives the terminal back
// while the program is stopped; on continue it is taken again and redrawn.
#pragma once
#include <cstddef>
#include <cstdint>

// 0 on success; -1 when standard input or output is not a terminal or the
// terminal refuses raw mode (a message has been written to standard error,
// and the terminal is as it was).
// After terminal_use_window(true) the front end is the window of
// pc/window.h instead, when it can be opened; when it cannot (no console
// font, no display), a message on standard error says why and the terminal
// is used.
int terminal_start();
void terminal_use_window(bool on);
// The window front end is up.
bool terminal_window();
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

// Signal-safe part of terminal_stop for the program's own SIGINT, SIGTERM
// and SIGHUP handlers: gives the terminal its modes back (prebuilt strings
// written with write(2), tcsetattr), touching nothing else.
void terminal_restore_async();
// What a crash ends besides the terminal's modes, async-signal-safe (the
// program on our pseudo-terminal, pc/pty_program.h, registers its end so
// that it does not outlive us).
void terminal_set_crash_cleanup(void (*cleanup)());
// Signal-safe: wakes the front end's sleep and gives up a frame that waits
// for a terminal that does not read (a termination request is pending).
void terminal_wake_async();
// Standard input hit end of file or an I/O error: the terminal is gone. The
// front end stops reading and writing; the core decides what to do.
bool terminal_hangup();
// The adapter the start-up code should choose before terminal_start:
// monochrome for NO_COLOR or a TERM without colour (pc/term_screen.h).
bool terminal_wants_monochrome();
// The terminal shows something else now (after another program ran on it):
// the next frame is sent in full.
void terminal_redraw();

// For another program shown through us (pc/pty_program.h): our modes stay
// set and our key decoder keeps reading, so its key words arrive in the
// keyboard as always.
// Wait up to `timeout_us` (-1: no limit) for input on the terminal, a
// signal, or `fd` becoming ready for `events`; decode what the terminal
// sent. Returns the poll revents of `fd` (0 when it was not ready).
short terminal_wait_with(int fd, short events, std::int64_t timeout_us);
// Write bytes to the terminal as a frame is written.
void terminal_write(const char* data, std::size_t length);
// The terminal's size now (after any resize seen so far).
void terminal_size(int& columns, int& rows);
// Whether the 24-bit colour forms are in use.
bool terminal_truecolor();
