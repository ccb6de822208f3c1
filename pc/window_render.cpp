// The window's picture: see pc/window_render.h.
#include "pc/window_render.h"

#include "pc/cp437.h"

const std::array<std::uint32_t, 16> kCgaColours = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kMonoNormal = 0xAAAAAA;
constexpr std::uint32_t kMonoBright = 0xFFFFFF;

bool monochrome_mode(const VideoState& video) { return video.mode == 7; }

void draw_glyph(WindowPixels& px, int x, int y, const PsfFont& font, std::uint8_t ch, int line_repeat,
                std::uint32_t fg, std::uint32_t bg, bool underline) {
  int rows = font.height;
  const auto& glyph = font.glyphs[ch];
  for (int r = 0; r < rows; ++r) {
    std::uint8_t bits = glyph[static_cast<std::size_t>(r)];
    for (int rep = 0; rep < line_repeat; ++rep) {
      int py = y + r * line_repeat + rep;
      std::uint32_t* out = &px[static_cast<std::size_t>(py * kWindowWidth + x)];
      bool line = underline && py - y == 14;
      for (int c = 0; c < kCellWidth; ++c) out[c] = (line || (bits & (0x80 >> c))) ? fg : bg;
    }
  }
}

bool cursor_hidden(const VideoState& video) {
  return (video.cursor_start & 0x20) != 0 || (video.cursor_start & 0x1F) > (video.cursor_end & 0x1F);
}

}  // namespace

WindowCellLook window_cell_look(std::uint8_t attr, bool monochrome, bool blink_on) {
  WindowCellLook look;
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  bool blink_off = (attr & 0x80) != 0 && !blink_on;
  if (monochrome) {
    std::uint32_t bright = (fg & 0x08) ? kMonoBright : kMonoNormal;
    if (bg == 7 && (fg & 0x07) == 0) {
      look.fg = 0;
      look.bg = kMonoNormal;
    } else if ((fg & 0x07) == 0) {
      look.fg = (fg & 0x08) ? 0x555555 : 0;  // dark grey, as on a PC's panel
      look.bg = 0;
    } else {
      look.fg = bright;
      look.bg = 0;
      look.underline = (fg & 0x07) == 1;
    }
  } else {
    look.fg = kCgaColours[static_cast<std::size_t>(fg)];
    look.bg = kCgaColours[static_cast<std::size_t>(bg)];
  }
  if (blink_off) {
    look.fg = look.bg;
    look.underline = false;
  }
  return look;
}

bool window_cursor_visible(const VideoState& video) { return video.mode != 6 && !cursor_hidden(video); }

bool window_has_blink(const VideoState& video) {
  if (video.mode == 6) return false;
  for (int cell = 0; cell < kTextCells; ++cell)
    if (video.text[static_cast<std::size_t>(cell * 2 + 1)] & 0x80) return true;
  return false;
}

void window_render(const VideoState& video, const WindowFonts& fonts, bool blink_on, bool cursor_on,
                   WindowPixels& px) {
  if (video.mode == 6) {
    for (int y = 0; y < kGraphicsHeight; ++y) {
      for (int x = 0; x < kGraphicsWidth; ++x) {
        int bit = y * kGraphicsWidth + x;
        bool set = (video.graphics[static_cast<std::size_t>(bit / 8)] >> (7 - bit % 8)) & 1;
        std::uint32_t colour = set ? kWhite : 0;
        px[static_cast<std::size_t>((2 * y) * kWindowWidth + x)] = colour;
        px[static_cast<std::size_t>((2 * y + 1) * kWindowWidth + x)] = colour;
      }
    }
    for (int cell = 0; cell < kTextCells; ++cell) {
      std::uint8_t ch = video.graphics_text[static_cast<std::size_t>(cell * 2)];
      if (ch == 0) continue;
      std::uint8_t colour = video.graphics_text[static_cast<std::size_t>(cell * 2 + 1)];
      int x = (cell % kScreenColumns) * kCellWidth;
      int y = (cell / kScreenColumns) * kCellHeight;
      draw_glyph(px, x, y, fonts.graphics, ch, 2, (colour & 1) ? kWhite : 0, 0, false);
    }
    return;
  }
  bool mono = monochrome_mode(video);
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      std::uint8_t ch = video_char_at(row, column);
      WindowCellLook look = window_cell_look(video.text[static_cast<std::size_t>((row * kScreenColumns + column) * 2 + 1)], mono, blink_on);
      draw_glyph(px, column * kCellWidth, row * kCellHeight, fonts.text, ch, 1, look.fg, look.bg, look.underline);
    }
  }
  if (cursor_on && window_cursor_visible(video)) {
    int row = video.cursor_row;
    int column = video.cursor_column;
    std::uint8_t attr = video_attr_at(row, column);
    WindowCellLook look = window_cell_look(static_cast<std::uint8_t>(attr & 0x7F), mono, true);
    int start = video.cursor_start & 0x1F;
    int end = video.cursor_end & 0x1F;
    int first = (start > 7 ? 7 : start) * 2;
    int last = (end > 7 ? 7 : end) * 2 + 1;
    for (int r = first; r <= last; ++r) {
      std::uint32_t* out = &px[static_cast<std::size_t>((row * kCellHeight + r) * kWindowWidth + column * kCellWidth)];
      for (int c = 0; c < kCellWidth; ++c) out[c] = look.fg;
    }
  }
}

std::uint8_t window_cp437_of(char32_t code) {
  if (code >= 0x20 && code < 0x7F) return static_cast<std::uint8_t>(code);
  for (int b = 1; b < 256; ++b)
    if (kCp437[static_cast<std::size_t>(b)] == code && b != 0x20) return static_cast<std::uint8_t>(b);
  switch (code) {
    case U'β': return 0xE1;
    case U'μ': return 0xE6;
    case U'Ω': return 0xEA;
    case 0: return ' ';
    default: return '?';
  }
}

int window_cga_of(int indexed, std::uint32_t rgb) {
  static constexpr int kAnsiToCga[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (indexed >= 0 && indexed < 16) return kAnsiToCga[indexed & 7] + (indexed & 8);
  if (indexed >= 16 && indexed < 232) {
    static constexpr int kLevel[6] = {0, 95, 135, 175, 215, 255};
    int i = indexed - 16;
    rgb = static_cast<std::uint32_t>(kLevel[i / 36] << 16 | kLevel[(i / 6) % 6] << 8 | kLevel[i % 6]);
  } else if (indexed >= 232 && indexed < 256) {
    auto g = static_cast<std::uint32_t>(8 + (indexed - 232) * 10);
    rgb = g << 16 | g << 8 | g;
  }
  int best = 0;
  long best_distance = -1;
  for (int c = 0; c < 16; ++c) {
    long d = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      long a = static_cast<long>((rgb >> shift) & 0xFF) - static_cast<long>((kCgaColours[static_cast<std::size_t>(c)] >> shift) & 0xFF);
      d += a * a;
    }
    if (best_distance < 0 || d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  return best;
}
