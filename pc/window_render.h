// The window front end's picture: the video memory of pc/video.h as the
// 640 x 400 pixels of the PC's screen.
//
// `window_render` is a pure function of the video state, the two fonts and
// the moment (blink and cursor phase), so tests compare its pixels with a
// screenshot and check each rule in-process:
//  - text modes: 80 x 25 cells of 8 x 16 pixels, each glyph from the 8 x 16
//    font (code page 437); colour adapter: attribute bits 0-3 foreground,
//    4-6 background as the 16 CGA colours, bit 7 blink: while the blink
//    phase is off the cell shows only its background;
//  - monochrome adapter (mode 7): grey on black, bit 3 bright, foreground 1
//    on background 0 underlined (pixel row 14), background 7 with
//    foreground 0 reverse, foreground 0 on background 0 invisible, bit 7
//    blink;
//  - the cursor: the cursor type's scan lines (0-7 of the PC's 8-line
//    character cell) as pixel rows start * 2 to end * 2 + 1 in the cell's
//    foreground colour, shown while the cursor phase is on; hidden when the
//    start line has bit 5 set or lies below the end line, and in graphics;
//  - graphics mode 6: the 640 x 200 plane, each line shown twice (a 200-line
//    picture on a 400-line screen), set pixels white; a character the BIOS
//    wrote in graphics mode is its 8 x 8 glyph from the 8 x 8 font (each
//    line twice), white where its colour value has bit 0 set.
// Phases follow the PC's vertical retrace at 60 Hz: the cursor is on for 8
// frames and off for 8, blinking characters are on for 16 and off for 16.
#pragma once
#include <array>
#include <cstdint>

#include "pc/psf_font.h"
#include "pc/video.h"

inline constexpr int kWindowWidth = 640;
inline constexpr int kWindowHeight = 400;
inline constexpr std::int64_t kWindowFrameUs = 16'667;  // 60 Hz
inline constexpr std::int64_t kWindowCursorHalfUs = 8 * kWindowFrameUs;
inline constexpr std::int64_t kWindowBlinkHalfUs = 16 * kWindowFrameUs;

// The 16 CGA colours as 0xRRGGBB.
extern const std::array<std::uint32_t, 16> kCgaColours;

struct WindowFonts {
  PsfFont text;      // 8 x 16
  PsfFont graphics;  // 8 x 8
};

using WindowPixels = std::array<std::uint32_t, kWindowWidth * kWindowHeight>;

// Phases at monotonic time `us`.
inline bool window_cursor_phase(std::int64_t us) { return (us / kWindowCursorHalfUs) % 2 == 0; }
inline bool window_blink_phase(std::int64_t us) { return (us / kWindowBlinkHalfUs) % 2 == 0; }

// Whether anything on `video` changes with the phases: a visible cursor, a
// blinking cell. (The window needs no wake-ups for a screen without.)
bool window_cursor_visible(const VideoState& video);
bool window_has_blink(const VideoState& video);

void window_render(const VideoState& video, const WindowFonts& fonts, bool blink_on, bool cursor_on,
                   WindowPixels& pixels);

// The colours one text cell is drawn with (0xRRGGBB), after the rules
// above; `underline` for the monochrome underline.
struct WindowCellLook {
  std::uint32_t fg = 0;
  std::uint32_t bg = 0;
  bool underline = false;
};
WindowCellLook window_cell_look(std::uint8_t attr, bool monochrome, bool blink_on);

// Another program's cells in the text memory's terms (pc/pty_program.cpp
// draws its screen into a VideoState for the window):
// a Unicode character as its code page 437 byte ('?' when it has none;
// the few Greek letters code page 437 stands for map to their byte).
std::uint8_t window_cp437_of(char32_t code);
// A terminal colour as the nearest of the 16 CGA colours: `indexed` 0-255
// (the ANSI colours 0-15, the 6 x 6 x 6 cube and the greys), or -1 with
// `rgb` 0xRRGGBB.
int window_cga_of(int indexed, std::uint32_t rgb);
