// Another program on a pseudo-terminal of ours: see pc/pty_program.h.
#include "pc/pty_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "pc/clock.h"
#include "pc/cp437.h"
#include "pc/drives.h"
#include "pc/keyboard.h"
#include "pc/term_screen.h"
#include "pc/terminal.h"
#include "pc/video.h"
#include "pc/window.h"
#include "pc/window_render.h"

namespace {

constexpr int kReportFd = 9;
// Output is drawn at most this often while the program keeps writing, and
// at once when it pauses.
constexpr std::int64_t kFrameUs = 16'000;
// Keys kept for a program that does not read them.
constexpr std::size_t kInputLimit = 64 * 1024;
constexpr std::uint16_t kHotKeyWord = 0x1C0A;        // Ctrl-Enter
// Ctrl-\: the other way back, for terminals that take the hot key and its
// fallback for themselves; no terminal keeps it, and it types nothing.
constexpr std::uint16_t kWayBackWord = 0x2B1C;

// What a cell of the real terminal was last drawn with.
struct DrawnCell {
  std::uint32_t ch = 0xFFFFFFFFu;  // first character; 0xFFFFFFFF unknown
  std::uint32_t ch2 = 0;           // a combining character
  std::uint32_t fg = 0;
  std::uint32_t bg = 0;
  std::uint16_t attrs = 0;
  std::uint8_t width = 1;
  bool operator==(const DrawnCell&) const = default;
};

struct PtyProgramState {
  pid_t pid = -1;
  volatile std::sig_atomic_t group = 0;  // process group while in the foreground, else 0
  int master = -1;
  int report = -1;
  bool suspended = false;
  bool enter_on_resume = false;  // suspended by the hot key, whose Enter it gets
  std::string directory;
  VTerm* vt = nullptr;
  VTermState* state = nullptr;
  // The program's screen: the main and the alternate screen, rows of
  // cells (a row is its own vector, so a scroll moves rows, not cells).
  std::vector<std::vector<DrawnCell>> grid[2];
  int active = 0;
  DrawnCell pen{};  // the attributes and colours of new characters
  bool plain = false;    // the program has sent only text and colours so far (feed)
  int escape_state = 0;  // where its output stopped inside a colour change (feed)
  int rows = 0;
  int columns = 0;
  bool cursor_visible = true;
  int cursor_shape = VTERM_PROP_CURSORSHAPE_BLOCK;
  bool cursor_blink = true;
  std::vector<DrawnCell> drawn;
  std::string input;  // bytes for the program, not yet written to the master
  std::string out;
  bool dirty = false;
  std::int64_t last_frame_us = 0;
  bool sigchld_installed = false;
  struct sigaction old_chld {};
  // The program's screen as a text memory, for the window front end.
  VideoState window_screen{};
};

PtyProgramState g_pty_program;

void on_chld(int) { terminal_wake_async(); }

// A failed start: the file errors as every DOS call gives them; a fork or
// exec that finds no memory or process left is DOS's "not enough memory".
int dos_error_of(int error) {
  if (error == ENOMEM || error == EAGAIN) return kDosErrNotEnoughMemory;
  return drives_dos_error(error);
}

void output_callback(const char* s, std::size_t len, void*) {
  if (g_pty_program.input.size() + len <= kInputLimit) g_pty_program.input.append(s, len);
}

std::uint32_t colour_key(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return 0;
  if (VTERM_COLOR_IS_INDEXED(&c)) return 0x1000000u | c.indexed.idx;
  return 0x2000000u | (std::uint32_t{c.rgb.red} << 16) | (std::uint32_t{c.rgb.green} << 8) | c.rgb.blue;
}

void append_colour(std::string& out, std::uint32_t key, bool foreground) {
  char buffer[32];
  if (key == 0) return;
  if (key & 0x1000000u) {
    unsigned idx = key & 0xFF;
    if (idx < 8) std::snprintf(buffer, sizeof buffer, ";%u", (foreground ? 30 : 40) + idx);
    else if (idx < 16) std::snprintf(buffer, sizeof buffer, ";%u", (foreground ? 90 : 100) + idx - 8);
    else std::snprintf(buffer, sizeof buffer, ";%u;5;%u", foreground ? 38 : 48, idx);
  } else {
    std::snprintf(buffer, sizeof buffer, ";%u;2;%u;%u;%u", foreground ? 38 : 48, (key >> 16) & 0xFF,
                  (key >> 8) & 0xFF, key & 0xFF);
  }
  out += buffer;
}


void append_sgr(std::string& out, const DrawnCell& cell) {
  out += "\x1b[0";
  if (cell.attrs & 1) out += ";1";
  if (cell.attrs & 2) out += ";4";
  if (cell.attrs & 4) out += ";3";
  if (cell.attrs & 8) out += ";5";
  if (cell.attrs & 16) out += ";7";
  if (cell.attrs & 32) out += ";9";
  append_colour(out, cell.fg, true);
  append_colour(out, cell.bg, false);
  out += 'm';
}

void append_move(std::string& out, int row, int column) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "\x1b[%d;%dH", row + 1, column + 1);
  out += buffer;
}


// A blank cell as an erase leaves it: the background of the pen.
DrawnCell blank_cell() {
  DrawnCell blank{};
  blank.ch = U' ';
  blank.bg = g_pty_program.pen.bg;
  return blank;
}

std::vector<DrawnCell>& row_of(int row) {
  return g_pty_program.grid[g_pty_program.active][static_cast<std::size_t>(row)];
}

void fill(VTermRect rect, const DrawnCell& cell) {
  for (int row = rect.start_row; row < rect.end_row; ++row) {
    std::vector<DrawnCell>& line = row_of(row);
    for (int column = rect.start_col; column < rect.end_col; ++column) line[static_cast<std::size_t>(column)] = cell;
  }
  g_pty_program.dirty = true;
}

void set_screen(int which) {
  if (which == g_pty_program.active) return;
  g_pty_program.active = which;
  if (which == 1) {
    // The alternate screen starts blank each time it is entered.
    DrawnCell blank{};
    blank.ch = U' ';
    for (std::vector<DrawnCell>& line : g_pty_program.grid[1]) std::fill(line.begin(), line.end(), blank);
  }
  g_pty_program.dirty = true;
}

void resize_grids(int rows, int columns) {
  DrawnCell blank{};
  blank.ch = U' ';
  for (auto& grid : g_pty_program.grid) {
    grid.resize(static_cast<std::size_t>(rows));
    for (std::vector<DrawnCell>& line : grid) line.resize(static_cast<std::size_t>(columns), blank);
  }
}

int on_putglyph(VTermGlyphInfo* info, VTermPos pos, void*) {
  if (pos.row < 0 || pos.row >= g_pty_program.rows || pos.col < 0 || pos.col >= g_pty_program.columns) return 1;
  std::vector<DrawnCell>& line = row_of(pos.row);
  DrawnCell cell = g_pty_program.pen;
  cell.ch = info->chars[0] == 0 ? U' ' : info->chars[0];
  cell.ch2 = info->chars[0] != 0 ? info->chars[1] : 0;
  cell.width = static_cast<std::uint8_t>(info->width < 1 ? 1 : info->width);
  line[static_cast<std::size_t>(pos.col)] = cell;
  if (cell.width > 1 && pos.col + 1 < g_pty_program.columns) {
    DrawnCell rest = cell;
    rest.ch = 0;  // the second half of a wide character
    rest.ch2 = 0;
    rest.width = 0;
    line[static_cast<std::size_t>(pos.col + 1)] = rest;
  }
  g_pty_program.dirty = true;
  return 1;
}

int on_movecursor(VTermPos, VTermPos, int, void*) {
  g_pty_program.dirty = true;
  return 1;
}

int on_moverect(VTermRect dest, VTermRect src, void*) {
  int height = src.end_row - src.start_row;
  int width = src.end_col - src.start_col;
  std::vector<std::vector<DrawnCell>> copy(static_cast<std::size_t>(height));
  for (int r = 0; r < height; ++r) {
    const std::vector<DrawnCell>& line = row_of(src.start_row + r);
    copy[static_cast<std::size_t>(r)].assign(line.begin() + src.start_col, line.begin() + src.start_col + width);
  }
  for (int r = 0; r < height; ++r) {
    std::vector<DrawnCell>& line = row_of(dest.start_row + r);
    std::copy(copy[static_cast<std::size_t>(r)].begin(), copy[static_cast<std::size_t>(r)].end(),
              line.begin() + dest.start_col);
  }
  g_pty_program.dirty = true;
  return 1;
}

int on_erase(VTermRect rect, int, void*) {
  fill(rect, blank_cell());
  return 1;
}

int on_scrollrect(VTermRect rect, int downward, int rightward, void*) {
  // Whole rows scroll by moving the rows themselves; anything else falls
  // back to moving and erasing cells.
  if (rightward != 0 || rect.start_col != 0 || rect.end_col != g_pty_program.columns) return 0;
  int height = rect.end_row - rect.start_row;
  auto& grid = g_pty_program.grid[g_pty_program.active];
  auto first = grid.begin() + rect.start_row;
  auto last = grid.begin() + rect.end_row;
  DrawnCell blank = blank_cell();
  if (downward >= height || -downward >= height) {
    fill(rect, blank);
    return 1;
  }
  if (downward > 0) {
    std::rotate(first, first + downward, last);
    fill(VTermRect{rect.end_row - downward, rect.end_row, 0, g_pty_program.columns}, blank);
  } else if (downward < 0) {
    std::rotate(first, last + downward, last);
    fill(VTermRect{rect.start_row, rect.start_row - downward, 0, g_pty_program.columns}, blank);
  }
  g_pty_program.dirty = true;
  return 1;
}

int on_initpen(void*) {
  g_pty_program.pen = DrawnCell{};
  g_pty_program.pen.ch = U' ';
  return 1;
}

int on_setpenattr(VTermAttr attr, VTermValue* val, void*) {
  DrawnCell& pen = g_pty_program.pen;
  auto flag = [&](std::uint16_t bit, bool on) {
    pen.attrs = static_cast<std::uint16_t>(on ? (pen.attrs | bit) : (pen.attrs & ~bit));
  };
  switch (attr) {
    case VTERM_ATTR_BOLD: flag(1, val->boolean != 0); break;
    case VTERM_ATTR_UNDERLINE: flag(2, val->number != 0); break;
    case VTERM_ATTR_ITALIC: flag(4, val->boolean != 0); break;
    case VTERM_ATTR_BLINK: flag(8, val->boolean != 0); break;
    case VTERM_ATTR_REVERSE: flag(16, val->boolean != 0); break;
    case VTERM_ATTR_STRIKE: flag(32, val->boolean != 0); break;
    case VTERM_ATTR_FOREGROUND: pen.fg = colour_key(val->color, true); break;
    case VTERM_ATTR_BACKGROUND: pen.bg = colour_key(val->color, false); break;
    default: break;
  }
  return 1;
}

int on_resize(int rows, int columns, VTermPos*, void*) {
  resize_grids(rows, columns);
  return 1;
}

int on_setlineinfo(int, const VTermLineInfo*, const VTermLineInfo*, void*) { return 1; }

int on_settermprop(VTermProp prop, VTermValue* val, void*) {
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE: g_pty_program.cursor_visible = val->boolean != 0; break;
    case VTERM_PROP_CURSORSHAPE: g_pty_program.cursor_shape = val->number; break;
    case VTERM_PROP_CURSORBLINK: g_pty_program.cursor_blink = val->boolean != 0; break;
    case VTERM_PROP_ALTSCREEN: set_screen(val->boolean ? 1 : 0); break;
    default: break;
  }
  return 1;
}

int on_bell(void*) {
  terminal_bell(1);
  return 1;
}


VTermStateCallbacks g_state_callbacks = {
    on_putglyph, on_movecursor, on_scrollrect, on_moverect, on_erase, on_initpen,
    on_setpenattr, on_settermprop, on_bell, on_resize, on_setlineinfo,
};

// A terminal colour of a cell as a CGA colour.
int cga_of(std::uint32_t key, int default_colour) {
  if (key == 0) return default_colour;
  if (key & 0x1000000u) return window_cga_of(static_cast<int>(key & 0xFF), 0);
  return window_cga_of(-1, key & 0xFFFFFF);
}

// The window front end shows the emulator's screen as a text memory of
// its own: characters in code page 437, colours as CGA attributes (bold
// brightens, reverse swaps, blink is bit 7), the cursor as the program
// has it.
void draw_window() {
  VideoState& screen = g_pty_program.window_screen;
  screen.mode = 3;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      std::uint8_t ch = ' ';
      std::uint8_t attr = 0x07;
      if (row < g_pty_program.rows && column < g_pty_program.columns) {
        const DrawnCell& cell = row_of(row)[static_cast<std::size_t>(column)];
        ch = cell.width == 0 ? static_cast<std::uint8_t>(' ') : window_cp437_of(static_cast<char32_t>(cell.ch));
        int fg = cga_of(cell.fg, 7);
        int bg = cga_of(cell.bg, 0);
        if ((cell.attrs & 1) && fg < 8) fg += 8;
        if (cell.attrs & 16) std::swap(fg, bg);
        attr = static_cast<std::uint8_t>((fg & 0x0F) | (bg & 0x07) << 4 | ((cell.attrs & 8) ? 0x80 : 0));
      }
      std::size_t at = static_cast<std::size_t>((row * kScreenColumns + column) * 2);
      screen.text[at] = ch;
      screen.text[at + 1] = attr;
    }
  }
  VTermPos pos{};
  vterm_state_get_cursorpos(g_pty_program.state, &pos);
  screen.cursor_row = static_cast<std::uint8_t>(std::clamp(pos.row, 0, kScreenRows - 1));
  screen.cursor_column = static_cast<std::uint8_t>(std::clamp(pos.col, 0, kScreenColumns - 1));
  bool underline = g_pty_program.cursor_shape == VTERM_PROP_CURSORSHAPE_UNDERLINE;
  screen.cursor_start = static_cast<std::uint8_t>((underline ? 6 : 0) | (g_pty_program.cursor_visible ? 0 : 0x20));
  screen.cursor_end = 7;
  ++screen.generation;
  window_show_program(&screen);
}

// Draws on the real terminal what differs between the emulator's screen
// and what was drawn last, then the cursor as the program has it.
void draw() {
  g_pty_program.dirty = false;
  g_pty_program.last_frame_us = clock_monotonic_us();
  if (window_active()) {
    draw_window();
    return;
  }
  std::string& out = g_pty_program.out;
  out.clear();
  int cursor_row = -1, cursor_column = -1;
  bool sgr_known = false;
  DrawnCell sgr{};
  out += "\x1b[?25l";
  for (int row = 0; row < g_pty_program.rows; ++row) {
    for (int column = 0; column < g_pty_program.columns; ++column) {
      DrawnCell now = row_of(row)[static_cast<std::size_t>(column)];
      if (now.width == 0) {
        now.ch = U' ';  // half of a wide character whose first half is gone
        now.width = 1;
      }
      if (now.width > 1 && column + 1 >= g_pty_program.columns) now.width = 1;
      DrawnCell& was = g_pty_program.drawn[static_cast<std::size_t>(row * g_pty_program.columns + column)];
      if (!(was == now)) {
        if (cursor_row != row || cursor_column != column) append_move(out, row, column);
        DrawnCell look = now;
        look.ch = look.ch2 = 0;
        look.width = 1;
        if (!sgr_known || !(look == sgr)) {
          append_sgr(out, look);
          sgr = look;
          sgr_known = true;
        }
        cp437_append_utf8(out, static_cast<char32_t>(now.ch));
        if (now.ch2 != 0) cp437_append_utf8(out, static_cast<char32_t>(now.ch2));
        was = now;
        cursor_row = row;
        cursor_column = column + now.width;
        // Past the last column the terminals differ on the pending wrap.
        if (cursor_column >= g_pty_program.columns) cursor_row = -1;
      }
      if (now.width > 1) {
        ++column;  // the second half of a wide character
        g_pty_program.drawn[static_cast<std::size_t>(row * g_pty_program.columns + column)] = DrawnCell{0, 0, 0, 0, 0, 0};
      }
    }
  }
  out += "\x1b[0m";
  VTermPos pos{};
  vterm_state_get_cursorpos(g_pty_program.state, &pos);
  append_move(out, pos.row, pos.col);
  int shape = g_pty_program.cursor_shape == VTERM_PROP_CURSORSHAPE_UNDERLINE ? 3
              : g_pty_program.cursor_shape == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? 5
                                                                      : 1;
  if (!g_pty_program.cursor_blink) ++shape;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\x1b[%d q", shape);
  out += buffer;
  if (g_pty_program.cursor_visible) out += "\x1b[?25h";
  terminal_write(out.data(), out.size());
}

void forget_drawn() {
  g_pty_program.drawn.assign(static_cast<std::size_t>(g_pty_program.rows * g_pty_program.columns), DrawnCell{});
  g_pty_program.dirty = true;
}

// Follows a change of our terminal's size: the emulator and the program's
// window get the new size (the kernel tells the program with SIGWINCH).
void follow_size() {
  int columns = 0, rows = 0;
  terminal_size(columns, rows);
  if (columns == g_pty_program.columns && rows == g_pty_program.rows) return;
  g_pty_program.columns = columns;
  g_pty_program.rows = rows;
  vterm_set_size(g_pty_program.vt, rows, columns);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  if (g_pty_program.master >= 0) ioctl(g_pty_program.master, TIOCSWINSZ, &ws);
  forget_drawn();
}

// Gives the emulator what the program wrote. While the program has sent
// nothing but text (printable ASCII, CR, LF, tab) and colour changes (SGR,
// ESC [ digits m), so that no scroll region, origin mode or other mode can
// be set, lines that scroll away before the screen is drawn are not set at
// all: when the output holds a CR LF with at least `rows` line feeds before
// it and at least `rows` after it, everything up to it is replaced by CR,
// `rows` line feeds and its colour changes. From any row both end on the
// bottom row at column 0, with the wrap cleared and the same colours, and
// the line feeds after it scroll away whatever was on the screen, so the
// screen comes out exactly as with the whole output. (`cat` of a large file
// costs far less so.)
void feed(const char* data, std::size_t length) {
  PtyProgramState& p = g_pty_program;
  if (p.plain) {
    auto rows = static_cast<std::size_t>(p.rows);
    std::size_t line_feeds = 0;
    std::size_t first_safe = 0;  // where a sequence begun before this output ends
    int state = p.escape_state;  // 0 text, 1 after ESC, 2 in ESC [ ...
    for (std::size_t i = 0; i < length && p.plain; ++i) {
      auto b = static_cast<unsigned char>(data[i]);
      if (state == 0) {
        if (b == 0x1B) {
          state = 1;
        } else if (b == '\n') {
          ++line_feeds;
        } else if (!((b >= 0x20 && b < 0x7F) || b == '\r' || b == '\t')) {
          p.plain = false;
        }
      } else if (state == 1) {
        if (b == '[') state = 2;
        else p.plain = false;
      } else if (b == 'm') {
        state = 0;
        if (first_safe == 0 && p.escape_state != 0 && line_feeds == 0) first_safe = i + 1;
      } else if (!((b >= '0' && b <= '9') || b == ';' || b == ':')) {
        p.plain = false;
      }
    }
    if (p.escape_state != 0 && first_safe == 0) first_safe = length;  // not ended yet
    p.escape_state = state;
    if (p.plain && rows > 0 && line_feeds >= 2 * rows + 1) {
      // The latest CR LF that leaves `rows` line feeds after it.
      std::size_t after = 0;
      std::size_t cut = 0;
      for (std::size_t i = length; i-- > first_safe;) {
        if (data[i] != '\n') continue;
        if (after >= rows && line_feeds - after >= rows && i > first_safe && data[i - 1] == '\r') {
          cut = i + 1;
          break;
        }
        ++after;
        if (line_feeds - after < rows) break;
      }
      if (cut > 0) {
        if (first_safe > 0) vterm_input_write(p.vt, data, first_safe);
        std::string skip(1, '\r');
        skip.append(rows, '\n');
        // The colour changes of the part skipped, in their order.
        for (std::size_t i = first_safe; i < cut; ++i) {
          if (data[i] != 0x1B) continue;
          std::size_t end = i + 2;
          while (end < cut && data[end] != 'm') ++end;
          skip.append(data + i, end + 1 - i);
          i = end;
        }
        vterm_input_write(p.vt, skip.data(), skip.size());
        data += cut;
        length -= cut;
      }
    }
  }
  vterm_input_write(p.vt, data, length);
  p.dirty = true;
}

// Reads what the program wrote (into the emulator). True at end of file:
// the slave side is closed (EIO on Linux).
bool read_output() {
  static char buffer[256 * 1024];
  std::size_t have = 0;
  bool ended = false;
  while (have < sizeof buffer) {
    ssize_t n = read(g_pty_program.master, buffer + have, sizeof buffer - have);
    if (n > 0) {
      have += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    ended = !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    break;
  }
  if (have > 0) feed(buffer, have);
  return ended;
}

void write_input() {
  while (!g_pty_program.input.empty() && g_pty_program.master >= 0) {
    ssize_t n = write(g_pty_program.master, g_pty_program.input.data(), g_pty_program.input.size());
    if (n > 0) {
      g_pty_program.input.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) g_pty_program.input.clear();
    return;
  }
}

VTermModifier modifiers(std::uint8_t shift) {
  int mod = 0;
  if (shift & (kShiftLeft | kShiftRight)) mod |= VTERM_MOD_SHIFT;
  if (shift & kShiftAlt) mod |= VTERM_MOD_ALT;
  if (shift & kShiftCtrl) mod |= VTERM_MOD_CTRL;
  return static_cast<VTermModifier>(mod);
}

struct ScanKey {
  std::uint8_t scan;
  VTermKey key;
  int mod;
};

// Extended key words (character 0 or 0xE0) by scan code.
constexpr ScanKey kScanKeys[] = {
    {0x48, VTERM_KEY_UP, 0},     {0x50, VTERM_KEY_DOWN, 0},        {0x4B, VTERM_KEY_LEFT, 0},
    {0x4D, VTERM_KEY_RIGHT, 0},  {0x47, VTERM_KEY_HOME, 0},        {0x4F, VTERM_KEY_END, 0},
    {0x49, VTERM_KEY_PAGEUP, 0}, {0x51, VTERM_KEY_PAGEDOWN, 0},    {0x52, VTERM_KEY_INS, 0},
    {0x53, VTERM_KEY_DEL, 0},    {0x8D, VTERM_KEY_UP, VTERM_MOD_CTRL}, {0x91, VTERM_KEY_DOWN, VTERM_MOD_CTRL},
    {0x73, VTERM_KEY_LEFT, VTERM_MOD_CTRL}, {0x74, VTERM_KEY_RIGHT, VTERM_MOD_CTRL},
    {0x77, VTERM_KEY_HOME, VTERM_MOD_CTRL}, {0x75, VTERM_KEY_END, VTERM_MOD_CTRL},
    {0x84, VTERM_KEY_PAGEUP, VTERM_MOD_CTRL}, {0x76, VTERM_KEY_PAGEDOWN, VTERM_MOD_CTRL},
    {0x92, VTERM_KEY_INS, VTERM_MOD_CTRL}, {0x93, VTERM_KEY_DEL, VTERM_MOD_CTRL},
    {0x98, VTERM_KEY_UP, VTERM_MOD_ALT}, {0xA0, VTERM_KEY_DOWN, VTERM_MOD_ALT},
    {0x9B, VTERM_KEY_LEFT, VTERM_MOD_ALT}, {0x9D, VTERM_KEY_RIGHT, VTERM_MOD_ALT},
    {0x97, VTERM_KEY_HOME, VTERM_MOD_ALT}, {0x9F, VTERM_KEY_END, VTERM_MOD_ALT},
    {0x99, VTERM_KEY_PAGEUP, VTERM_MOD_ALT}, {0xA1, VTERM_KEY_PAGEDOWN, VTERM_MOD_ALT},
    {0xA2, VTERM_KEY_INS, VTERM_MOD_ALT}, {0xA3, VTERM_KEY_DEL, VTERM_MOD_ALT},
    {0x0F, VTERM_KEY_TAB, VTERM_MOD_SHIFT}, {0x94, VTERM_KEY_TAB, VTERM_MOD_CTRL},
    {0xA5, VTERM_KEY_TAB, VTERM_MOD_ALT}, {0x01, VTERM_KEY_ESCAPE, VTERM_MOD_ALT},
    {0x0E, VTERM_KEY_BACKSPACE, VTERM_MOD_ALT}, {0x1C, VTERM_KEY_ENTER, VTERM_MOD_ALT},
    {0xA6, VTERM_KEY_ENTER, VTERM_MOD_ALT},
};

// Alt + letter, digit or punctuation: the scan codes of the PC keyboard.
constexpr char kAltRow1[] = "qwertyuiop[]";     // 0x10-0x1B
constexpr char kAltRow2[] = "asdfghjkl;'`";     // 0x1E-0x29
constexpr char kAltRow3[] = "\\zxcvbnm,./";     // 0x2B-0x35
constexpr char kAltDigits[] = "1234567890-=";   // 0x78-0x83

char alt_character(std::uint8_t scan) {
  if (scan >= 0x10 && scan <= 0x1B) return kAltRow1[scan - 0x10];
  if (scan >= 0x1E && scan <= 0x29) return kAltRow2[scan - 0x1E];
  if (scan >= 0x2B && scan <= 0x35) return kAltRow3[scan - 0x2B];
  if (scan >= 0x78 && scan <= 0x83) return kAltDigits[scan - 0x78];
  return 0;
}

// One BIOS key word, as the program's terminal would send it.
void send_key(std::uint16_t word, std::uint8_t shift) {
  std::uint8_t ch = static_cast<std::uint8_t>(word & 0xFF);
  std::uint8_t scan = static_cast<std::uint8_t>(word >> 8);
  VTermModifier shifted = static_cast<VTermModifier>(modifiers(shift) & VTERM_MOD_SHIFT);
  if (ch != 0 && ch != 0xE0) {
    if (scan == 0x1C || scan == 0xE0) {
      vterm_keyboard_key(g_pty_program.vt, VTERM_KEY_ENTER, VTERM_MOD_NONE);  // Enter, Ctrl-Enter
    } else if (ch == 0x08 && scan == 0x0E) {
      vterm_keyboard_key(g_pty_program.vt, VTERM_KEY_BACKSPACE, VTERM_MOD_NONE);
    } else if (ch == 0x7F && scan == 0x0E) {
      vterm_keyboard_unichar(g_pty_program.vt, 0x08, VTERM_MOD_NONE);  // Ctrl-Backspace
    } else if (ch == 0x09) {
      vterm_keyboard_key(g_pty_program.vt, VTERM_KEY_TAB, VTERM_MOD_NONE);
    } else if (ch == 0x1B && scan == 0x01) {
      vterm_keyboard_key(g_pty_program.vt, VTERM_KEY_ESCAPE, VTERM_MOD_NONE);
    } else if (ch < 0x20 || ch == 0x7F) {
      char byte = static_cast<char>(ch);
      output_callback(&byte, 1, nullptr);
    } else {
      vterm_keyboard_unichar(g_pty_program.vt, static_cast<std::uint32_t>(cp437_to_unicode(ch)), VTERM_MOD_NONE);
    }
    return;
  }
  if (scan >= 0x3B && scan <= 0x44) {
    vterm_keyboard_key(g_pty_program.vt, static_cast<VTermKey>(VTERM_KEY_FUNCTION(scan - 0x3B + 1)), VTERM_MOD_NONE);
    return;
  }
  if (scan >= 0x54 && scan <= 0x71) {
    static constexpr VTermModifier kMods[] = {VTERM_MOD_SHIFT, VTERM_MOD_CTRL, VTERM_MOD_ALT};
    int n = scan - 0x54;
    vterm_keyboard_key(g_pty_program.vt, static_cast<VTermKey>(VTERM_KEY_FUNCTION(n % 10 + 1)), kMods[n / 10]);
    return;
  }
  if (scan >= 0x85 && scan <= 0x8C) {
    static constexpr VTermModifier kMods[] = {VTERM_MOD_NONE, VTERM_MOD_SHIFT, VTERM_MOD_CTRL, VTERM_MOD_ALT};
    int n = scan - 0x85;
    vterm_keyboard_key(g_pty_program.vt, static_cast<VTermKey>(VTERM_KEY_FUNCTION(11 + n % 2)), kMods[n / 2]);
    return;
  }
  for (const ScanKey& k : kScanKeys) {
    if (k.scan == scan) {
      int mod = k.mod;
      if (mod == 0) mod = shifted;
      vterm_keyboard_key(g_pty_program.vt, k.key, static_cast<VTermModifier>(mod));
      return;
    }
  }
  if (char c = alt_character(scan); c != 0) vterm_keyboard_unichar(g_pty_program.vt, static_cast<unsigned char>(c), VTERM_MOD_ALT);
}

void signal_groups(int sig) {
  if (g_pty_program.pid <= 0) return;
  kill(-g_pty_program.pid, sig);
  if (g_pty_program.master >= 0) {
    pid_t foreground = tcgetpgrp(g_pty_program.master);
    if (foreground > 0 && foreground != g_pty_program.pid) kill(-foreground, sig);
  }
}

void free_all() {
  if (g_pty_program.master >= 0) close(g_pty_program.master);
  if (g_pty_program.report >= 0) close(g_pty_program.report);
  g_pty_program.master = g_pty_program.report = -1;
  if (g_pty_program.vt != nullptr) vterm_free(g_pty_program.vt);
  g_pty_program.vt = nullptr;
  g_pty_program.state = nullptr;
  for (auto& grid : g_pty_program.grid) grid.clear();
  g_pty_program.pid = -1;
  g_pty_program.group = 0;
  g_pty_program.suspended = false;
  g_pty_program.input.clear();
  if (g_pty_program.sigchld_installed) {
    sigaction(SIGCHLD, &g_pty_program.old_chld, nullptr);
    g_pty_program.sigchld_installed = false;
  }
}

void read_report() {
  g_pty_program.directory.clear();
  if (g_pty_program.report < 0) return;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(g_pty_program.report, buffer, sizeof buffer);
    if (n > 0) {
      g_pty_program.directory.append(buffer, static_cast<std::size_t>(n));
      if (g_pty_program.directory.size() > 8192) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  // The last complete line is the directory.
  while (!g_pty_program.directory.empty() && g_pty_program.directory.back() == '\n') g_pty_program.directory.pop_back();
  std::size_t line = g_pty_program.directory.rfind('\n');
  if (line != std::string::npos) g_pty_program.directory.erase(0, line + 1);
}

// The program ended: what it still wrote is taken in and drawn (it is on
// the screen until ours is drawn again), and everything is freed.
void finish() {
  g_pty_program.group = 0;
  for (int i = 0; i < 64 && !read_output(); ++i) {
    pollfd p{g_pty_program.master, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
  }
  if (g_pty_program.dirty) draw();
  read_report();
  free_all();
  terminal_redraw();
}

// Stops the program for the hot key; output it sent up to the stop is kept.
void suspend() {
  g_pty_program.group = 0;
  signal_groups(SIGSTOP);
  int status = 0;
  while (waitpid(g_pty_program.pid, &status, WUNTRACED) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) || WIFSIGNALED(status)) {
    finish();
    return;
  }
  read_output();
  g_pty_program.suspended = true;
  terminal_redraw();
}

int run_foreground(const PtyProgramOptions& options) {
  g_pty_program.group = g_pty_program.pid;
  for (;;) {
    follow_size();
    std::int64_t now = clock_monotonic_us();
    if (g_pty_program.dirty && now - g_pty_program.last_frame_us >= kFrameUs) draw();
    std::int64_t timeout = -1;
    if (g_pty_program.dirty) timeout = g_pty_program.last_frame_us + kFrameUs - now;
    std::int64_t decoder = terminal_deadline_us();
    if (decoder != INT64_MAX) {
      std::int64_t wait = decoder > now ? decoder - now : 0;
      if (timeout < 0 || wait < timeout) timeout = wait;
    }
    if (timeout < -1) timeout = 0;
    short events = POLLIN;
    if (!g_pty_program.input.empty()) events = static_cast<short>(events | POLLOUT);
    short ready = terminal_wait_with(g_pty_program.master, events, timeout);
    bool ended_output = false;
    if (ready & (POLLIN | POLLHUP | POLLERR)) ended_output = read_output();
    // Keys typed on our terminal.
    std::uint16_t word = 0;
    std::uint32_t press = keyboard_next_press();
    while ((word = bios_key_take()) != 0) {
      bool hot = g_keyboard.hot_key_press != 0 && press == g_keyboard.hot_key_press;
      if (hot) g_keyboard.hot_key_press = 0;
      ++press;
      if (options.hot_key && ((hot && word == kHotKeyWord) || word == kWayBackWord)) {
        // The key words that follow the hot key stay for this program.
        g_pty_program.enter_on_resume = word == kHotKeyWord;
        suspend();
        return g_pty_program.suspended ? kPtySuspended : kPtyEnded;
      }
      send_key(word, g_keyboard.shift);
    }
    // Characters our keyboard refused are not the other program's: no
    // beep for them waits for our screen's return.
    keyboard_take_refused();
    // A hot key whose word was lost (a full buffer) is forgotten.
    if (g_keyboard.hot_key_press != 0 && g_keyboard.hot_key_press < press) g_keyboard.hot_key_press = 0;
    write_input();
    int status = 0;
    pid_t got = waitpid(g_pty_program.pid, &status, WNOHANG | WUNTRACED);
    if (got == g_pty_program.pid) {
      if (WIFSTOPPED(status)) {
        // Stopped by itself (a typed Ctrl-Z with no job control to take
        // it): it would wait for ever; it goes on.
        signal_groups(SIGCONT);
      } else {
        finish();
        return kPtyEnded;
      }
    } else if (ended_output) {
      // The terminal side is closed but the program has not ended yet (it
      // gets its hang-up now): wait for it.
      while (waitpid(g_pty_program.pid, &status, 0) < 0 && errno == EINTR) {
      }
      finish();
      return kPtyEnded;
    }
    if (terminal_hangup()) {
      signal_groups(SIGHUP);
      signal_groups(SIGCONT);
      g_pty_program.group = 0;
      terminal_redraw();
      return kPtyStopRequest;
    }
    if (options.stop_requested != nullptr && options.stop_requested()) {
      g_pty_program.group = 0;
      terminal_redraw();
      return kPtyStopRequest;
    }
  }
}

// A start that failed: kPtyNotStarted, with the DOS error code in `out`.
int not_started(int error, int& out) {
  out = error;
  return kPtyNotStarted;
}

// A descriptor of the start, closed when the start gives up; released
// into the record when the program runs.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  void reset() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int release() {
    int taken = fd;
    fd = -1;
    return taken;
  }
};

// Both ends of a pipe (close-on-exec), -1 each when it cannot be made.
int open_pipe(Descriptor& read_end, Descriptor& write_end) {
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  read_end.fd = ends[0];
  write_end.fd = ends[1];
  return 0;
}

// The child after fork: a session of its own with the slave as its
// terminal, the directory pipe as descriptor 9, default signals, then the
// program. What fails is written to `exec_error` as errno.
[[noreturn]] void run_child(const char* slave_name, const winsize& ws, int report, int exec_error,
                            const char* const* argv, const char* host_dir) {
  setsid();
  int slave = open(slave_name, O_RDWR);
  int error = errno;
  if (slave >= 0) {
    ioctl(slave, TIOCSCTTY, 0);
    ioctl(slave, TIOCSWINSZ, &ws);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    if (report >= 0) {
      if (report != kReportFd) dup2(report, kReportFd);
      else fcntl(kReportFd, F_SETFD, 0);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    if (host_dir == nullptr || chdir(host_dir) == 0) {
      execvp(argv[0], const_cast<char* const*>(argv));
    }
    error = errno;
  }
  ssize_t ignored = write(exec_error, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

// The child's report on its exec: 0 when the program runs (the pipe closed
// on exec), else the errno of what failed. A failed child is waited for.
int child_exec_error(pid_t pid, Descriptor& exec_error) {
  int child_error = 0;
  ssize_t got = 0;
  do {
    got = read(exec_error.fd, &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof child_error)) return 0;
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return child_error;
}

// The emulator of a program just started, `rows` x `columns`, with our
// screen as the terminal shows it now as its first picture and the cursor
// below the message line in the terminal's default colours.
void start_emulator(int rows, int columns) {
  g_pty_program.suspended = false;
  g_pty_program.directory.clear();
  g_pty_program.input.clear();
  g_pty_program.rows = rows;
  g_pty_program.columns = columns;
  g_pty_program.cursor_visible = true;
  g_pty_program.cursor_shape = VTERM_PROP_CURSORSHAPE_BLOCK;
  g_pty_program.cursor_blink = true;
  g_pty_program.vt = vterm_new(rows, columns);
  vterm_set_utf8(g_pty_program.vt, 1);
  vterm_output_set_callback(g_pty_program.vt, output_callback, nullptr);
  g_pty_program.active = 0;
  resize_grids(rows, columns);
  on_initpen(nullptr);
  g_pty_program.state = vterm_obtain_state(g_pty_program.vt);
  vterm_state_set_callbacks(g_pty_program.state, &g_state_callbacks, nullptr);
  vterm_state_reset(g_pty_program.state, 1);
  for (auto& grid : g_pty_program.grid) {
    for (std::vector<DrawnCell>& line : grid) std::fill(line.begin(), line.end(), g_pty_program.pen);
  }
  TermScreenState picture{};
  picture.truecolor = terminal_truecolor();
  term_screen_invalidate(picture);
  std::string bytes;
  term_screen_render(picture, g_video, bytes);
  bytes += "\x1b[0m\x1b[17;1H\x1b[?25h\x1b[1 q";
  vterm_input_write(g_pty_program.vt, bytes.data(), bytes.size());
  g_pty_program.input.clear();  // nothing answers our own picture's queries
  g_pty_program.plain = true;
  g_pty_program.escape_state = 0;
  forget_drawn();
}

void install_sigchld() {
  if (g_pty_program.sigchld_installed) return;
  struct sigaction action {};
  action.sa_handler = on_chld;
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigemptyset(&action.sa_mask);
  sigaction(SIGCHLD, &action, &g_pty_program.old_chld);
  g_pty_program.sigchld_installed = true;
}

}  // namespace

int pty_program_start(const char* const* argv, const char* host_dir, const PtyProgramOptions& options,
                      int& dos_error) {
  dos_error = 0;
  // Another program started from the DOS prompt does not outlive a crash.
  terminal_set_crash_cleanup(pty_program_end_async);
  if (g_pty_program.pid > 0) return not_started(kDosErrGeneralFailure, dos_error);
  Descriptor master;
  master.fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master.fd < 0) return not_started(dos_error_of(errno), dos_error);
  if (grantpt(master.fd) != 0 || unlockpt(master.fd) != 0) return not_started(dos_error_of(errno), dos_error);
  char slave_name[128] = {};
  if (ptsname_r(master.fd, slave_name, sizeof slave_name) != 0) return not_started(kDosErrGeneralFailure, dos_error);
  int columns = 0, rows = 0;
  terminal_size(columns, rows);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);

  // Without the directory pipe the program runs all the same.
  Descriptor report_read, report_write;
  if (options.report_directory) open_pipe(report_read, report_write);
  Descriptor exec_read, exec_write;
  if (open_pipe(exec_read, exec_write) != 0) return not_started(dos_error_of(errno), dos_error);

  pid_t pid = fork();
  if (pid == 0) run_child(slave_name, ws, report_write.fd, exec_write.fd, argv, host_dir);
  int fork_error = errno;
  exec_write.reset();
  report_write.reset();
  if (pid < 0) return not_started(dos_error_of(fork_error), dos_error);
  int child_error = child_exec_error(pid, exec_read);
  if (child_error != 0) return not_started(dos_error_of(child_error), dos_error);

  fcntl(master.fd, F_SETFL, fcntl(master.fd, F_GETFL) | O_NONBLOCK);
  if (report_read.fd >= 0) fcntl(report_read.fd, F_SETFL, fcntl(report_read.fd, F_GETFL) | O_NONBLOCK);
  g_pty_program.pid = pid;
  g_pty_program.master = master.release();
  g_pty_program.report = report_read.release();
  start_emulator(rows, columns);
  install_sigchld();
  return run_foreground(options);
}

int pty_program_resume(const PtyProgramOptions& options) {
  if (!g_pty_program.suspended) return kPtyEnded;
  g_pty_program.suspended = false;
  forget_drawn();
  follow_size();
  draw();
  signal_groups(SIGCONT);
  if (g_pty_program.enter_on_resume) vterm_keyboard_key(g_pty_program.vt, VTERM_KEY_ENTER, VTERM_MOD_NONE);
  return run_foreground(options);
}

bool pty_program_suspended() { return g_pty_program.suspended; }

const std::string& pty_program_directory() { return g_pty_program.directory; }

void pty_program_end() {
  if (g_pty_program.pid <= 0) return;
  g_pty_program.group = 0;
  signal_groups(SIGHUP);
  signal_groups(SIGCONT);
  std::int64_t until = clock_monotonic_us() + 500'000;
  for (;;) {
    pid_t got = waitpid(g_pty_program.pid, nullptr, WNOHANG);
    if (got == g_pty_program.pid || (got < 0 && errno != EINTR)) break;
    if (clock_monotonic_us() >= until) {
      signal_groups(SIGKILL);
      while (waitpid(g_pty_program.pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  free_all();
}

void pty_program_end_async() {
  const pid_t pid = g_pty_program.pid;
  if (pid <= 0) return;
  int saved = errno;
  signal_groups(SIGHUP);
  signal_groups(SIGCONT);
  for (int i = 0; i < 50; ++i) {
    pid_t got = waitpid(pid, nullptr, WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) {
      errno = saved;
      return;
    }
    timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  signal_groups(SIGKILL);
  errno = saved;
}

bool pty_program_signal_async(int sig) {
  pid_t group = static_cast<pid_t>(g_pty_program.group);
  if (group <= 0) return false;
  int saved = errno;
  kill(-group, sig);
  errno = saved;
  return true;
}
