// The banner: a box with the program's name, the date and time and
// "Press any key to continue.", moving about the screen under a logo of
// three run-length bitmaps. Shown at the start of a run and after five
// idle minutes (and on Alt-B).
//
// Screen. A monochrome display shows it in text mode 7 (no logo); any
// other in the 640 x 200 graphics mode, the box's characters in colour
// value 14 with the colour setting on and 7 without. The box is 17 rows by
// 38 columns at rows r + 4 .. r + 20, columns c .. c + 37; the logo's
// bitmaps are drawn at pixel row 8r and pixel columns 8c, 8c + 102 and
// 8c + 185. Each frame moves r by one between its limits (0 and 4; -4 and
// 4 on a monochrome display without banner lines of var.cnf) and c by one
// between 0 and 42, each turning round at its limits; a frame erases the
// previous box and logo first. The date line is drawn afresh each minute.
//
// With the banner lines of var.cnf (system/var_cnf.h, kCustomBanner) its
// two heading lines take the logo's place, at rows r and r + 1 from column
// c + 2 in the box's characters (on a monochrome display too), and its two
// box lines, side bars included, stand centred in place of the box's lines
// 4 and 5.
//
// Pace. One frame each timer tick (18.2 a second): the program sleeps
// between ticks.
//
// Bitmap coding: a byte n below 0xFE is a run of n pixels, the runs of a
// pixel row alternating set and clear and every row starting with a set
// run; 0xFF starts the next pixel row; 0xFE ends the bitmap. Erasing draws
// the set runs in the background colour.
//
// Ends, checked after each frame in this order: line events (a ring is
// sounded with the ring warble and put back as the ring-during-the-banner
// event 0xF2; other events are put back as they were), Ctrl-Break (queues
// Ctrl-C), a key (taken and dropped), an automatic redial that has come
// due (left for the command loop), an alarm whose moment has come
// (result 1; not the banner at the start of a run). On leaving, the
// 80 x 25 text mode of the colour setting (text mode 7 stays on a
// monochrome display).
#pragma once
#include <cstdint>
#include <span>

inline constexpr int kBannerRows = 17;
inline constexpr int kBannerColumns = 38;

// The two banners: the idle one (after five idle minutes, Alt-B) ends for
// a due alarm; the one at the start of a run does not, so that an alarm of
// the last half hour, due at once, leaves the banner and the introduction
// page to their keys and rings on the first card screen.
inline constexpr int kBannerIdle = 0;
inline constexpr int kBannerStart = 1;

// Result 1 when the banner ended because an alarm is due, else 0.
int banner_screen(int mode = kBannerIdle);

// The logo's bitmaps, in the coding above (for the tests).
std::span<const std::uint8_t> banner_bitmap(int n);
// Draws bitmap `bits` with its top-left pixel at (x, y) in `colour`.
void banner_bitmap_draw(std::span<const std::uint8_t> bits, int x, int y, int colour);

// The start of a run, after the banner: the introduction page over the
// whole screen, until a key (taken from the keyboard and dropped).
void introduction_page();
