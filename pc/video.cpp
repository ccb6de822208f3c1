/*
 * Carries out adapter and BIOS video calls by editing the single record `g_video`. Character
 * output goes through `cell_write`, which picks text memory or, in mode 6, the pixel and character
 * planes. Changes end in `touch`, whose counter tells a renderer that a new frame is needed.
 * Positions are clamped or rejected before they are stored or used as an index, so later calls can
 * rely on the cursor being on screen.
 */
#include "pc/video.h"

VideoState g_video;

namespace {
void touch() { ++g_video.generation; }

void clamp_cursor() {
  if (g_video.cursor_row >= kScreenRows) g_video.cursor_row = kScreenRows - 1;
  if (g_video.cursor_column >= kScreenColumns) g_video.cursor_column = kScreenColumns - 1;
}
}  // namespace

void video_reset(bool monochrome) {
  // The counter outlives the reset and moves on by one; starting again at 0 could match a value a
  // renderer has already seen and hide the blanked screen.
  std::uint32_t generation = g_video.generation;
  g_video = VideoState{};
  g_video.equipment = monochrome ? kEquipmentMonochrome : kEquipmentColor80;
  g_video.mode = monochrome ? 7 : 3;
  for (int i = 0; i < kTextCells; ++i) {
    g_video.text[i * 2] = 0x20;
    g_video.text[i * 2 + 1] = 0x07;
  }
  g_video.generation = generation + 1;
}

bool video_is_monochrome_adapter() {
  return (g_video.equipment & kEquipmentVideoMask) == kEquipmentMonochrome;
}

std::uint16_t bios_equipment() { return g_video.equipment; }

std::uint8_t video_peek(int offset) {
  if (offset < 0 || offset >= kTextCells * 2) return 0;
  return g_video.text[offset];
}

void video_poke(int offset, std::uint8_t value) {
  if (offset < 0 || offset >= kTextCells * 2) return;
  // Writing the value already there leaves the generation alone, so repeated identical pokes cost
  // no frame.
  if (g_video.text[offset] != value) {
    g_video.text[offset] = value;
    touch();
  }
}

void bios_set_cursor(int row, int column) {
  if (row < 0 || row >= kScreenRows || column < 0 || column >= kScreenColumns) {
    // The BIOS accepts any position; off-screen positions hide the cursor in
    // practice. Keep the record valid and park it at the last cell.
    row = row < 0 ? 0 : (row >= kScreenRows ? kScreenRows - 1 : row);
    // Each coordinate is clamped by itself: (30, 5) becomes (24, 5).
    column = column < 0 ? 0 : (column >= kScreenColumns ? kScreenColumns - 1 : column);
  }
  g_video.cursor_row = static_cast<std::uint8_t>(row);
  g_video.cursor_column = static_cast<std::uint8_t>(column);
  touch();
}

void bios_get_cursor(int& row, int& column) {
  row = g_video.cursor_row;
  column = g_video.cursor_column;
}

namespace {
// A character written in graphics mode replaces the cell's 8 x 8 pixels,
// as the glyph a PC draws there would. A blank leaves the cell to its
// (now clear) pixels; any other character is kept in the character plane.
void graphics_cell_write(int cell, std::uint8_t ch, const std::uint8_t* attr) {
  int row = cell / kScreenColumns;
  int column = cell % kScreenColumns;
  // One byte holds eight pixels, so a cell is one byte wide on eight successive lines. Cell 81 is
  // row 1, column 1, and its first byte is 8 * 80 + 1 = 641.
  for (int line = 0; line < 8; ++line) g_video.graphics[static_cast<std::size_t>((row * 8 + line) * (kGraphicsWidth / 8) + column)] = 0;
  g_video.graphics_text[static_cast<std::size_t>(cell * 2)] = ch == ' ' ? 0 : ch;
  // A null `attr` means the cell keeps the attribute it has, which is how `bios_write_char` and
  // teletype output work.
  if (attr != nullptr) g_video.graphics_text[static_cast<std::size_t>(cell * 2 + 1)] = *attr;
}

void cell_write(int cell, std::uint8_t ch, const std::uint8_t* attr) {
  if (g_video.mode == 6) {
    graphics_cell_write(cell, ch, attr);
    return;
  }
  g_video.text[static_cast<std::size_t>(cell * 2)] = ch;
  if (attr != nullptr) g_video.text[static_cast<std::size_t>(cell * 2 + 1)] = *attr;
}
}  // namespace

// The cursor stays where it is. A run longer than the row continues on the next one and stops at
// the last cell; n of 0 or less writes nothing.
void bios_write_char_attr(std::uint8_t ch, std::uint8_t attr, int n) {
  int cell = g_video.cursor_row * kScreenColumns + g_video.cursor_column;
  for (int i = 0; i < n && cell < kTextCells; ++i, ++cell) cell_write(cell, ch, &attr);
  touch();
}

void bios_write_char(std::uint8_t ch, int n) {
  int cell = g_video.cursor_row * kScreenColumns + g_video.cursor_column;
  for (int i = 0; i < n && cell < kTextCells; ++i, ++cell) cell_write(cell, ch, nullptr);
  touch();
}

void bios_set_mode(int mode) {
  g_video.mode = static_cast<std::uint8_t>(mode);
  // Entering mode 6 clears only the graphics planes, and entering another mode only the text
  // memory. Cursor type and border are kept in both cases.
  if (mode == 6) {
    g_video.graphics.fill(0);
    g_video.graphics_text.fill(0);
  } else {
    for (int i = 0; i < kTextCells; ++i) {
      g_video.text[i * 2] = 0x20;
      g_video.text[i * 2 + 1] = 0x07;
    }
  }
  g_video.cursor_row = 0;
  g_video.cursor_column = 0;
  clamp_cursor();
  touch();
}

void bios_set_cursor_type(int start_line, int end_line) {
  g_video.cursor_start = static_cast<std::uint8_t>(start_line);
  g_video.cursor_end = static_cast<std::uint8_t>(end_line);
  touch();
}

void bios_set_border(int colour) {
  g_video.border = static_cast<std::uint8_t>(colour & 0x1F);
  touch();
}

void bios_teletype(std::uint8_t ch) {
  int row = g_video.cursor_row;
  int column = g_video.cursor_column;
  switch (ch) {
    case 0x07:
      return;  // the bell is the speaker's business (core/beep.h)
    case 0x08:
      // Backspace only moves left, without erasing, and stops at column 0.
      if (column > 0) --column;
      break;
    case 0x0A:
      // Line feed keeps the column; a new line at the left edge needs a carriage return too.
      ++row;
      break;
    case 0x0D:
      column = 0;
      break;
    default:
      cell_write(row * kScreenColumns + column, ch, nullptr);
      if (++column >= kScreenColumns) {
        column = 0;
        ++row;
      }
  }
  if (row >= kScreenRows) {
    // The attribute of the bottom row's first cell is read before the scroll and colours the blank
    // row that appears.
    bios_scroll_up(1, video_attr_at(kScreenRows - 1, 0), 0, 0, kScreenRows - 1, kScreenColumns - 1);
    row = kScreenRows - 1;
  }
  g_video.cursor_row = static_cast<std::uint8_t>(row);
  g_video.cursor_column = static_cast<std::uint8_t>(column);
  touch();
}

void bios_scroll_up(int lines, std::uint8_t attr, int top, int left, int bottom, int right) {
  if (top < 0) top = 0;
  if (left < 0) left = 0;
  if (bottom >= kScreenRows) bottom = kScreenRows - 1;
  if (right >= kScreenColumns) right = kScreenColumns - 1;
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;  // 0 blanks the window
  // Going from top to bottom lets the copy work in place, since each source row lies below its
  // destination and is not yet overwritten. With lines = 1 on the full screen, row 0 takes row 1
  // and row 24 is blanked.
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      int dst = (row * kScreenColumns + column) * 2;
      int from = row + lines;
      if (from <= bottom) {
        int src = (from * kScreenColumns + column) * 2;
        g_video.text[dst] = g_video.text[src];
        g_video.text[dst + 1] = g_video.text[src + 1];
      } else {
        g_video.text[dst] = 0x20;
        g_video.text[dst + 1] = attr;
      }
    }
  }
  touch();
}

void bios_write_pixel(int x, int y, int colour) {
  if (x < 0 || x >= kGraphicsWidth || y < 0 || y >= kGraphicsHeight) return;
  int bit = y * kGraphicsWidth + x;
  auto& byte = g_video.graphics[bit / 8];
  // The leftmost pixel is the top bit: x = 10, y = 0 is bit 10, so byte 1 with mask 0x20.
  auto mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
  if (colour & 0x80) {
    byte ^= (colour & 1) ? mask : 0;  // BIOS: bit 7 set XORs the pixel
  } else if (colour & 1) {
    byte |= mask;
  } else {
    byte &= static_cast<std::uint8_t>(~mask);
  }
  touch();
}

int bios_read_pixel(int x, int y) {
  if (x < 0 || x >= kGraphicsWidth || y < 0 || y >= kGraphicsHeight) return 0;
  int bit = y * kGraphicsWidth + x;
  // Same bit order as in `bios_write_pixel`: bit 10 is shifted down by 5.
  return (g_video.graphics[bit / 8] >> (7 - bit % 8)) & 1;
}
