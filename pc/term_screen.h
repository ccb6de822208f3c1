// The terminal renderer: turns the video memory of pc/video.h into the bytes
// that make a terminal show it, sending only what changed since last time.
//
// Data model. `TermScreenState` is the renderer's record of what the
// terminal shows now:
//  - `shown[cell]`: the content last sent for each of the 80 x 25 cells,
//    `kShownUnknown` when the terminal's cell is not known (start, resize,
//    after the size notice). A text cell is character | attribute << 8; a
//    cell of the 640 x 200 graphics mode is its braille pattern | 0x0F << 8
//    | kShownGraphics, so a change of mode is just a change of cells.
//  - the terminal's cursor position (row -1: unknown; column 80: just past
//    the last column, where only a carriage return or an absolute move is
//    safe, since terminals differ on the pending wrap), the SGR rendition in
//    effect, cursor visibility and shape (-1 / 0: unknown).
//  - the options: 24-bit colour, Linux console cursor sequences.
//  - the picture of the graphics mode on a terminal that shows kitty images
//    (pc/term_graphics.h); a full redraw deletes it first.
// `term_screen_render` is a function of the video state and this record: it
// appends the bytes to send and updates the record to match them.
//
// Rendering rules:
//  - every character byte goes through code page 437 to UTF-8 (pc/cp437.h),
//    so memory contents never reach the terminal as control bytes;
//  - colour adapter: attribute bits 0-3 foreground, 4-6 background as the 16
//    CGA colours (exact RGB with 24-bit colour, else ANSI 30-37/90-97 and
//    40-47), bit 7 blink (SGR 5);
//  - monochrome adapter (equipment bits 4-5 = 3): MDA rules, no colours:
//    foreground 1 underlines, bit 3 bright (SGR 1), background 7 with
//    foreground 0 is reverse video, foreground 0 on background 0 invisible
//    (sent as a plain blank), bit 7 blink;
//  - graphics mode 6: each cell stands for 8 x 8 pixels and shows a braille
//    character whose 2 x 4 dots each stand for a block of 4 x 2 pixels; a
//    dot is raised when any pixel of its block is set (a cell without a
//    raised dot is sent as a plain blank); a cell where the
//    BIOS wrote a character in graphics mode shows that character instead,
//    in the colour value it was written with, on black; on a terminal that
//    shows images (`graphics.enabled`), the pixels are one image instead and
//    every graphics cell without a character is a plain blank;
//  - at the end the cursor is put at the video cursor and shown, or hidden
//    when the cursor type's start line has bit 5 set, its start line is
//    below its end line, or graphics mode is on; shape underline (DECSCUSR 4)
//    for a start line of 5 or more (overwrite), block (DECSCUSR 2) otherwise
//    (insert); the Linux console gets its own CSI ? n c forms.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "pc/term_graphics.h"
#include "pc/video.h"

inline constexpr std::uint32_t kShownUnknown = 0xFFFFFFFFu;
inline constexpr std::uint32_t kShownGraphics = 0x10000u;

// The SGR rendition in effect on the terminal.
struct TermSgr {
  std::int8_t fg = -1;  // CGA colour 0-15, -1 the terminal's default
  std::int8_t bg = -1;  // CGA colour 0-7, -1 the terminal's default
  bool bold = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;
  bool operator==(const TermSgr&) const = default;
};

struct TermScreenState {
  std::array<std::uint32_t, kTextCells> shown{};
  bool full_redraw = true;       // next render clears the terminal and sends every cell
  bool truecolor = false;        // 38;2 / 48;2 colours
  bool linux_console = false;    // CSI ? n c cursor shapes, SGR 22 after bright colours
  std::int8_t shown_monochrome = -1;  // rendering rules the shown cells were sent with
  int cursor_row = -1;           // terminal cursor; -1 unknown
  int cursor_column = -1;        // 0-79, 80 just past the last column, -1 unknown
  bool sgr_known = false;
  TermSgr sgr{};
  std::int8_t cursor_visible = -1;  // -1 unknown, 0 hidden, 1 shown
  std::int8_t cursor_shape = 0;     // 0 unknown, 2 block, 4 underline
  TermGraphicsState graphics{};     // the graphics mode as a kitty image (pc/term_graphics.h)
};

// Forget everything the terminal shows: the next render is a full redraw.
void term_screen_invalidate(TermScreenState& state);

// Append what makes the terminal show `video`; nothing when it already does.
void term_screen_render(TermScreenState& state, const VideoState& video, std::string& out);

// Append a screen that replaces everything with the notice for a terminal
// smaller than 80 x 25 (`columns` x `rows`), centred as far as it fits. The
// state is invalidated: the next render redraws everything.
void term_screen_notice(TermScreenState& state, int columns, int rows, std::string& out);

// The notice's text for a terminal of `columns` x `rows`: the size it has
// and the ways to get 80 x 25.
std::string term_screen_notice_text(int columns, int rows);
// The window-size request (CSI 8 ; rows ; columns t) that asks a terminal
// of `columns` x `rows` to grow to at least 80 x 25, never to shrink.
std::string term_screen_resize_request(int columns, int rows);

// What the terminal should show for one cell: the character and the SGR
// rendition, by the rules above.
struct TermLook {
  char32_t code = U' ';
  TermSgr sgr{};
};
TermLook term_screen_look(std::uint32_t shown, bool monochrome);

// Shown value of cell (row, column) of `video`.
std::uint32_t term_screen_cell(const VideoState& video, int row, int column);

// Colour choices from the environment (pure functions of the values, null
// meaning unset). Monochrome: NO_COLOR set and not empty, or a TERM that
// names a terminal without colour (unset, empty, "dumb", "unknown", the DEC
// VT family, names ending in "-m" or "-mono"). 24-bit colour: COLORTERM
// "truecolor" or "24bit".
bool term_screen_env_monochrome(const char* no_color, const char* term);
bool term_screen_env_truecolor(const char* colorterm);
bool term_screen_env_linux_console(const char* term);
