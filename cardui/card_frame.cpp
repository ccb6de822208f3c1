// The card stack frames: see cardui/card_frame.h.
#include "cardui/card_frame.h"

#include <cstdint>

#include "core/poll.h"
#include "core/screen.h"
#include "pc/video.h"

namespace {
// Frame characters in the order top-left, top, top-right, right,
// bottom-right, bottom, bottom-left, left.
constexpr std::uint8_t kFrameMono[8] = {0xDA, 0xC4, 0xBF, 0xB3, 0xD9, 0xC4, 0xC0, 0xB3};
constexpr std::uint8_t kFrameColorRear[8] = {0x20, 0x20, 0x20, 0xDE, 0x20, 0x20, 0x20, 0x20};
constexpr std::uint8_t kFrameColorOther[8] = {0x20, 0xDC, 0xDC, 0xDE, 0x20, 0x20, 0x20, 0x20};

void put_char(int row, int column, std::uint8_t ch, int n) {
  bios_set_cursor(row, column);
  bios_write_char(ch, n);
}

void clear_row(int row, std::uint8_t attr) {
  bios_set_cursor(row, 0);
  bios_write_char_attr(0x20, attr, kScreenColumns);
}
}  // namespace

void draw_card_stack(int n) {
  cursor_shape_for_mode();
  // With n = -1 the last row is -1, so the clearing loop does not run at all.
  int last_row = n == 0 ? 24 : (n > 0 ? 13 : -1);
  for (int row = 0; row <= last_row; ++row) clear_row(row, row <= 14 ? 0x07 : attr_lower_area());

  bool mono = !screen_color();
  // Frames run from front to rear, each 76 columns wide. The fifth starts at row 0, column 4 and
  // ends at column 79, so a sixth would need row -2.
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* set = mono ? kFrameMono : (i == n - 1 ? kFrameColorRear : kFrameColorOther);
    int row = 8 - 2 * i;
    int column = i;
    // A rear frame shows only this one cell of its left edge, because the next frame's top edge
    // lies two rows below its own.
    put_char(row + 1, column, set[7], 1);
    put_char(row, column, set[0], 1);
    put_char(row, column + 1, set[1], 74);
    put_char(row, column + 75, set[2], 1);
    for (int r = row + 1; r <= row + 4; ++r) put_char(r, column + 75, set[3], 1);
    put_char(row + 5, column + 75, set[4], 1);
    // Only the front frame gets a bottom edge. The second frame's would fall on row 11, across the
    // front card's text.
    if (i == 0) {
      put_char(row + 5, column + 1, set[5], 74);
      put_char(row + 5, column, set[6], 1);
      for (int r = row + 2; r <= row + 4; ++r) put_char(r, column, set[7], 1);
    }
  }

  if (n <= 0) {
    clear_row(kRowMessage, attr_message());
    clear_row(kRowStatus, attr_status());
    // Follows clear_row, which sets the whole row's attribute and would otherwise remove the blink
    // bit added here.
    screen_fill_attr(kRowStatus, 0, static_cast<std::uint8_t>(attr_status() + 0x80), 5);
    indicators_force_redraw();
  }
}
