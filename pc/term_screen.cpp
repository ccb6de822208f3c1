#include "pc/term_screen.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "pc/cp437.h"
#include "pc/term_graphics.h"
#include "pc/term_number.h"

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

// The 16 colours of the CGA, in attribute order.
constexpr std::array<Rgb, 16> kCgaRgb = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

// CGA colour bits are blue 1, green 2, red 4; ANSI colour numbers are red 1,
// green 2, blue 4.
constexpr int ansi_of_cga(int colour) { return ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2); }

}  // namespace

namespace {

// CSI n final, with n = 1 left out.
void append_csi_count(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) term_number_append(out, n);
  out.push_back(final);
}

void append_cup(std::string& out, int row, int column) {
  out += "\x1b[";
  if (row != 0 || column != 0) term_number_append(out, row + 1);
  if (column != 0) {
    out.push_back(';');
    term_number_append(out, column + 1);
  }
  out.push_back('H');
}

bool monochrome_of(const VideoState& video) {
  return (video.equipment & kEquipmentVideoMask) == kEquipmentMonochrome;
}

// Glyphs of the control range are emoji or of ambiguous width in some
// terminals; after one the cursor column is not trusted.
bool width_uncertain(std::uint32_t shown) {
  if (shown & kShownGraphics) return false;
  std::uint8_t ch = shown & 0xFF;
  return (ch >= 0x01 && ch < 0x20) || ch == 0x7F;
}

char32_t code_of(std::uint32_t shown, bool monochrome) { return term_screen_look(shown, monochrome).code; }

void append_param(std::string& params, std::string_view p) {
  if (!params.empty()) params.push_back(';');
  params += p;
}

void append_colour_param(std::string& params, int colour, bool background, bool truecolor) {
  // Written straight into `params` (a temporary string here trips a false
  // maybe-uninitialized warning of GCC 12 at -O3).
  if (!params.empty()) params.push_back(';');
  if (colour < 0) {
    params += background ? "49" : "39";
  } else if (truecolor) {
    const Rgb& rgb = kCgaRgb[colour];
    params += background ? "48;2;" : "38;2;";
    term_number_append(params, rgb.r);
    params.push_back(';');
    term_number_append(params, rgb.g);
    params.push_back(';');
    term_number_append(params, rgb.b);
  } else if (background) {
    term_number_append(params, 40 + ansi_of_cga(colour & 7));
  } else {
    term_number_append(params, colour < 8 ? 30 + ansi_of_cga(colour) : 90 + ansi_of_cga(colour - 8));
  }
}

// Parameters that take the terminal from `from` to `to`.
std::string sgr_difference(const TermSgr& from, const TermSgr& to, const TermScreenState& state) {
  std::string params;
  // The Linux console turns 90-97 into bold + colour; only SGR 22 ends the
  // brightness again.
  bool console_dim = state.linux_console && from.fg >= 8 && to.fg < 8;
  if ((from.bold && !to.bold) || (console_dim && !to.bold)) append_param(params, "22");
  if (!from.bold && to.bold) append_param(params, "1");
  if (from.underline != to.underline) append_param(params, to.underline ? "4" : "24");
  if (from.blink != to.blink) append_param(params, to.blink ? "5" : "25");
  if (from.reverse != to.reverse) append_param(params, to.reverse ? "7" : "27");
  if (from.fg != to.fg || console_dim) append_colour_param(params, to.fg, false, state.truecolor);
  if (from.bg != to.bg) append_colour_param(params, to.bg, true, state.truecolor);
  return params;
}

void set_sgr(TermScreenState& state, const TermSgr& want, std::string& out) {
  if (state.sgr_known && state.sgr == want) return;
  std::string params = sgr_difference(TermSgr{}, want, state);
  params = params.empty() ? std::string("0") : "0;" + params;
  if (state.sgr_known) {
    std::string step = sgr_difference(state.sgr, want, state);
    if (step.size() <= params.size()) params = step;
  }
  out += "\x1b[";
  out += params;
  out.push_back('m');
  state.sgr = want;
  state.sgr_known = true;
}

// What cell (row, column) is to show: its value, or a blank where the
// picture of the graphics mode stands for the pixels.
std::uint32_t shown_value(const TermScreenState& state, const VideoState& video, int row, int column) {
  std::uint32_t value = term_screen_cell(video, row, column);
  if ((value & kShownGraphics) && term_graphics_active(state.graphics, video)) return kShownGraphics | 0x0Fu << 8;
  return value;
}

// Shortest way from the terminal's cursor to (row, column). When the cursor
// is on the same row left of the target, re-sending the unchanged cells in
// between is a candidate too, if they need no change of rendition.
void move_to(TermScreenState& state, const VideoState& video, bool monochrome, int row, int column,
             std::string& out) {
  int cr = state.cursor_row;
  int cc = state.cursor_column;
  if (cr == row && cc == column) return;
  std::string best;
  append_cup(best, row, column);
  if (cr >= 0 && cc >= 0) {
    std::string vertical;
    int dr = row - cr;
    if (dr > 0 && dr <= 3) {
      vertical.assign(static_cast<std::size_t>(dr), '\n');
    } else if (dr > 0) {
      append_csi_count(vertical, dr, 'B');
    } else if (dr < 0) {
      append_csi_count(vertical, -dr, 'A');
    }
    // From column 80 (just past the edge) only a carriage return is safe.
    if (cc < kScreenColumns) {
      std::string candidate = vertical;
      int dc = column - cc;
      if (dc == -1) {
        candidate.push_back('\b');
      } else if (dc < 0) {
        append_csi_count(candidate, -dc, 'D');
      } else if (dc > 0) {
        append_csi_count(candidate, dc, 'C');
      }
      if (candidate.size() < best.size()) best = candidate;
      if (dr == 0 && dc > 0 && dc <= 8 && state.sgr_known) {
        std::string reprint;
        bool ok = true;
        for (int x = cc; x < column && ok; ++x) {
          std::uint32_t shown = state.shown[row * kScreenColumns + x];
          ok = shown != kShownUnknown && shown == shown_value(state, video, row, x) && !width_uncertain(shown) &&
               term_screen_look(shown, monochrome).sgr == state.sgr;
          if (ok) cp437_append_utf8(reprint, code_of(shown, monochrome));
        }
        if (ok && reprint.size() < best.size()) best = reprint;
      }
    }
    std::string from_left = "\r" + vertical;
    if (column > 0) append_csi_count(from_left, column, 'C');
    if (from_left.size() < best.size()) best = from_left;
  }
  out += best;
  state.cursor_row = row;
  state.cursor_column = column;
}

void put_cell(TermScreenState& state, bool monochrome, int row, int column, std::uint32_t value,
              std::string& out) {
  TermLook look = term_screen_look(value, monochrome);
  set_sgr(state, look.sgr, out);
  cp437_append_utf8(out, look.code);
  state.shown[row * kScreenColumns + column] = value;
  if (width_uncertain(value)) {
    state.cursor_row = -1;
    state.cursor_column = -1;
  } else {
    state.cursor_column = column + 1;  // 80: past the edge
  }
}

void set_cursor_visible(TermScreenState& state, bool visible, std::string& out) {
  if (state.cursor_visible == (visible ? 1 : 0)) return;
  out += visible ? "\x1b[?25h" : "\x1b[?25l";
  state.cursor_visible = visible ? 1 : 0;
}

void set_cursor_shape(TermScreenState& state, std::int8_t shape, std::string& out) {
  if (state.cursor_shape == shape) return;
  if (state.linux_console) {
    out += shape == 4 ? "\x1b[?2c" : "\x1b[?6c";
  } else {
    out += shape == 4 ? "\x1b[4 q" : "\x1b[2 q";
  }
  state.cursor_shape = shape;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

void term_screen_invalidate(TermScreenState& state) {
  state.full_redraw = true;
  state.shown.fill(kShownUnknown);
  state.cursor_row = -1;
  state.cursor_column = -1;
  state.sgr_known = false;
  state.cursor_visible = -1;
  state.cursor_shape = 0;
}

std::uint32_t term_screen_cell(const VideoState& video, int row, int column) {
  int offset = (row * kScreenColumns + column) * 2;
  if (video.mode != 6) {
    return static_cast<std::uint32_t>(video.text[offset]) | static_cast<std::uint32_t>(video.text[offset + 1]) << 8;
  }
  // A character written in graphics mode shows as itself, in its colour
  // value on black.
  std::uint8_t ch = video.graphics_text[offset];
  if (ch != 0) return static_cast<std::uint32_t>(ch) | static_cast<std::uint32_t>(video.graphics_text[offset + 1] & 0x0F) << 8;
  // Braille dots 1-2-3-7 are the left column top to bottom, 4-5-6-8 the
  // right one. Each dot covers 2 scan lines of 4 pixels, which is one nibble
  // of a graphics byte (bit 7 is the leftmost pixel).
  static constexpr std::uint8_t kLeftDot[4] = {0x01, 0x02, 0x04, 0x40};
  static constexpr std::uint8_t kRightDot[4] = {0x08, 0x10, 0x20, 0x80};
  constexpr int kBytesPerLine = kGraphicsWidth / 8;
  std::uint32_t pattern = 0;
  for (int dy = 0; dy < 4; ++dy) {
    for (int line = 0; line < 2; ++line) {
      int y = row * 8 + dy * 2 + line;
      std::uint8_t byte = video.graphics[y * kBytesPerLine + column];
      if (byte & 0xF0) pattern |= kLeftDot[dy];
      if (byte & 0x0F) pattern |= kRightDot[dy];
    }
  }
  return pattern | 0x0Fu << 8 | kShownGraphics;
}

TermLook term_screen_look(std::uint32_t shown, bool monochrome) {
  TermLook look;
  std::uint8_t ch = shown & 0xFF;
  std::uint8_t attr = (shown >> 8) & 0xFF;
  // A graphics cell without a raised dot is sent as a plain blank, which
  // every font has and which reads as a blank to anything that reads the
  // screen.
  look.code = !(shown & kShownGraphics) ? cp437_to_unicode(ch) : ch == 0 ? U' ' : static_cast<char32_t>(0x2800 + ch);
  if (!monochrome) {
    look.sgr.fg = static_cast<std::int8_t>(attr & 0x0F);
    look.sgr.bg = static_cast<std::int8_t>((attr >> 4) & 0x07);
    look.sgr.blink = (attr & 0x80) != 0;
    return look;
  }
  int fg = attr & 0x07;
  int bg = (attr >> 4) & 0x07;
  if (fg == 0 && bg == 0) {  // the MDA shows nothing
    look.code = U' ';
    return look;
  }
  look.sgr.bold = (attr & 0x08) != 0;
  look.sgr.blink = (attr & 0x80) != 0;
  if (fg == 0 && bg == 7) {
    look.sgr.reverse = true;
  } else {
    look.sgr.underline = fg == 1;
  }
  return look;
}

void term_screen_render(TermScreenState& state, const VideoState& video, std::string& out) {
  bool monochrome = monochrome_of(video);
  if (state.shown_monochrome != (monochrome ? 1 : 0)) state.full_redraw = true;
  if (state.full_redraw) {
    std::int8_t visible = state.cursor_visible;
    std::int8_t shape = state.cursor_shape;
    term_screen_invalidate(state);
    state.cursor_visible = visible;
    state.cursor_shape = shape;
    state.full_redraw = false;
    state.shown_monochrome = monochrome ? 1 : 0;
    term_graphics_forget(state.graphics, out, true);
    out += "\x1b[0m\x1b[H\x1b[2J";
    state.sgr = TermSgr{};
    state.sgr_known = true;
    state.cursor_row = 0;
    state.cursor_column = 0;
  }
  // Out of graphics mode the image goes before the text is drawn.
  if (!term_graphics_active(state.graphics, video)) term_graphics_forget(state.graphics, out);
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      std::uint32_t value = shown_value(state, video, row, column);
      if (state.shown[row * kScreenColumns + column] == value) continue;
      set_cursor_visible(state, false, out);  // no cursor dancing while drawing
      move_to(state, video, monochrome, row, column, out);
      put_cell(state, monochrome, row, column, value, out);
    }
  }
  std::string picture;
  if (term_graphics_render(state.graphics, video, picture)) {
    set_cursor_visible(state, false, out);  // the placement moves the cursor
    state.cursor_row = -1;
    state.cursor_column = -1;
  }
  out += picture;
  int start = video.cursor_start;
  bool visible = video.mode != 6 && (start & 0x20) == 0 && (start & 0x1F) <= (video.cursor_end & 0x1F);
  if (visible) {
    move_to(state, video, monochrome, video.cursor_row, video.cursor_column, out);
    set_cursor_shape(state, (start & 0x1F) >= 5 ? 4 : 2, out);
  }
  set_cursor_visible(state, visible, out);
}

std::string term_screen_notice_text(int columns, int rows) {
  std::string text = "Ombrel needs a terminal of at least 80 x 25 characters; this one is ";
  term_number_append(text, columns < 0 ? 0 : columns);
  text += " x ";
  term_number_append(text, rows < 0 ? 0 : rows);
  text += ". Please enlarge it. Resize the window, start the terminal as xterm -geometry 80x25, or run "
          "printf '\\e[8;25;80t' in its shell before Ombrel.";
  return text;
}

std::string term_screen_resize_request(int columns, int rows) {
  std::string request = "\x1b[8;";
  term_number_append(request, rows < kScreenRows ? kScreenRows : rows);
  request += ';';
  term_number_append(request, columns < kScreenColumns ? kScreenColumns : columns);
  request += 't';
  return request;
}

void term_screen_notice(TermScreenState& state, int columns, int rows, std::string& out) {
  term_screen_invalidate(state);
  term_graphics_forget(state.graphics, out, true);
  out += "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
  if (columns <= 0 || rows <= 0) return;
  // Greedy word wrap to the width; a word longer than a line is cut.
  std::string text = term_screen_notice_text(columns, rows);
  std::vector<std::string> lines;
  std::string line;
  std::size_t width = static_cast<std::size_t>(columns);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end + 1;
    while (word.size() > width) {
      if (!line.empty()) lines.push_back(line);
      line.clear();
      lines.push_back(word.substr(0, width));
      word.erase(0, width);
    }
    if (line.empty()) {
      line = word;
    } else if (line.size() + 1 + word.size() <= width) {
      line += ' ';
      line += word;
    } else {
      lines.push_back(line);
      line = word;
    }
  }
  if (!line.empty()) lines.push_back(line);
  int count = static_cast<int>(lines.size());
  int top = count < rows ? (rows - count) / 2 : 0;
  for (int i = 0; i < count && top + i < rows; ++i) {
    int left = (columns - static_cast<int>(lines[i].size())) / 2;
    append_cup(out, top + i, left);
    out += lines[i];
  }
  state.cursor_visible = 0;
}

bool term_screen_env_monochrome(const char* no_color, const char* term) {
  if (no_color != nullptr && no_color[0] != '\0') return true;
  if (term == nullptr || term[0] == '\0') return true;
  std::string name;
  for (const char* p = term; *p; ++p) name.push_back(*p >= 'A' && *p <= 'Z' ? static_cast<char>(*p + 32) : *p);
  if (name == "dumb" || name == "unknown") return true;
  if (name.size() >= 3 && name[0] == 'v' && name[1] == 't' && name[2] >= '0' && name[2] <= '9') return true;
  if (ends_with(name, "-m") || ends_with(name, "-mono")) return true;
  std::size_t m = name.rfind("-m");
  return m != std::string::npos && m + 2 < name.size() && name[m + 2] >= '0' && name[m + 2] <= '9';
}

bool term_screen_env_truecolor(const char* colorterm) {
  return colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0);
}

bool term_screen_env_linux_console(const char* term) {
  return term != nullptr && (std::strcmp(term, "linux") == 0 || std::strncmp(term, "linux-", 6) == 0);
}
