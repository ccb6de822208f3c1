// The graphics mode as an image: on a terminal that answered the kitty
// graphics query, the pixels of the 640 x 200 plane (pc/video.h) are shown as
// one picture instead of braille characters.
//
// Data model. `TermGraphicsState` is the record of the picture on the
// terminal; it lives in the renderer's record (pc/term_screen.h) and is
// driven by term_screen_render:
//  - `enabled`: the terminal shows kitty images (its answer to the query);
//    while it is false nothing here sends a byte;
//  - `shown`: image kImageId with its placement is on the terminal;
//  - the placement: top-left cell and size in cells;
//  - `sent`: the crop of the plane last transmitted, packed as in the plane
//    (a byte is 8 pixels, bit 7 the leftmost), `sent_columns` bytes a line,
//    8 lines a cell row.
//
// The picture. While the mode is 6, the cells whose 8 x 8 pixels have a set
// pixel and that hold no character written in graphics mode are the
// picture's: their cell-aligned bounding box is cropped from the plane
// (cells with such a character left transparent, since the character shows
// there) and sent as RGBA, set pixels bright white and opaque, clear ones
// transparent, placed over exactly the box's cells (c=, r=), above the text
// (z=1: kitty 0.26 keeps every earlier frame of a placement below the text
// on the screen); the cells with a character are transparent in it. The character renderer draws every graphics cell without a
// character as a blank meanwhile. A frame whose crop equals the one sent
// moves the placement only; a new crop is transmitted again. The image is
// deleted when the mode leaves 6, when the plane empties, before a full
// redraw, before another program draws on the terminal, and at the end.
//
// Invariants: `shown` implies `enabled`; while `shown`, `sent` holds the
// pixels the terminal's image has.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "pc/video.h"

inline constexpr int kTermGraphicsImageId = 7001;
// The longest base64 payload of one transmission command.
inline constexpr std::size_t kTermGraphicsChunk = 4096;
// The query sent at start: a 1 x 1 RGB image, id 31, only checked.
inline constexpr char kTermGraphicsQuery[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
// Deletes the image and its data.
inline constexpr char kTermGraphicsDelete[] = "\x1b_Ga=d,d=I,i=7001,q=2\x1b\\";

struct TermGraphicsState {
  bool enabled = false;
  bool shown = false;
  int top = 0;  // placement: cell row and column, size in cells
  int left = 0;
  int columns = 0;
  int rows = 0;
  int sent_columns = 0;  // crop last transmitted: bytes a pixel line
  int sent_rows = 0;     // and cell rows
  std::array<std::uint8_t, kGraphicsWidth * kGraphicsHeight / 8> sent{};
};

// The picture is in use for `video`: graphics cells without a character are
// drawn as blanks.
bool term_graphics_active(const TermGraphicsState& state, const VideoState& video);

// Append what brings the terminal's picture up to date with `video`. True
// when the terminal's cursor was moved (it is then not known).
bool term_graphics_render(TermGraphicsState& state, const VideoState& video, std::string& out);

// Append the delete of the picture when the terminal may have it (`always`:
// even when none is known to be shown, after bytes were lost); nothing while
// not enabled.
void term_graphics_forget(TermGraphicsState& state, std::string& out, bool always = false);

// Whether the graphics query may be sent, from $TERM, $TMUX and $STY (null
// meaning unset): not to tmux or GNU screen, which take an APC string as a
// title to show, nor to the Linux console, which prints its text; none of
// them shows kitty images.
bool term_graphics_env_may_query(const char* term, const char* tmux, const char* sty);

// Standard base64 of `length` bytes, appended to `out`.
void term_graphics_base64(const std::uint8_t* data, std::size_t length, std::string& out);
