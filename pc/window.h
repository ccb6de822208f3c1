// The window front end: the PC's screen and keyboard in a window of its
// own (SDL2, loaded at run time as the speaker loads it), beside the
// terminal front end (pc/terminal.h), chosen at start with `--window` or
// OMBREL_WINDOW=1. The terminal front end's functions hand over to these
// while the window is up, so nothing above the host layer knows which one
// runs.
//
// Data model. `g_window` (pc/window.cpp) is the one record: the library and
// its entry points, the window, renderer and texture, the two fonts
// (pc/psf_font.h), the picture last drawn (pc/window_render.h) and what it
// was drawn from (video generation, blink and cursor phase, focus), the
// keyboard's modifier state (pc/window_keys.h) and the keys held, a
// self-pipe that signal handlers write to, the X connection's descriptor
// (the wait is one poll(2) on it, the pipe and a caller's descriptor), and
// the screen of another program shown in place of the video memory.
//
// Picture. 640 x 400 pixels, scaled by the largest whole factor that fits
// the window, centred on black; Alt-Enter switches full screen (the window
// manager's own key too). Drawn when the video memory changed, or a phase
// that shows changed; the cursor blinks only while the window has the
// focus, so an idle window in the background never wakes.
//
// Keyboard. Presses, repeats and releases by physical key; the window grabs
// the keyboard while it has the focus, so Alt and Ctrl function keys
// (Alt-F4) reach the program rather than the desktop. When the focus goes,
// every key still down is released.
//
// Closing the window is a termination request: SIGTERM to ourselves, which
// takes the program's save path.
#pragma once
#include <cstdint>
#include <string>

#include "pc/video.h"

// Opens the window. 0 on success; -1 with the reason in `why` (no font file,
// no SDL, no display), nothing left open.
int window_start(std::string& why);
void window_stop();
bool window_active();

void window_present();
// Wait up to `timeout_us` (-1: no limit) for a window event, a signal or
// `fd` (when >= 0) becoming ready for `events`; handle what came. Returns
// the poll revents of `fd`.
short window_wait_with(int fd, short events, std::int64_t timeout_us);
// Monotonic time of the next blink or cursor change that shows; INT64_MAX
// when none.
std::int64_t window_deadline_us();
// Signal-safe: wakes the wait.
void window_wake_async();
// Draw everything again at the next present.
void window_redraw();

// Another program's screen (80 x 25 cells of character and attribute, with
// its cursor) is shown in place of the video memory; null: the video memory
// again.
void window_show_program(const VideoState* screen);

// The font files in use (for messages and the documentation's checks).
const std::string& window_text_font_path();
const std::string& window_graphics_font_path();
