// The terminal renderer, checked by playing its output into a small model of
// a terminal (cursor movement, SGR, UTF-8, pending wrap at the right edge)
// and comparing the model's cells with the video memory.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "pc/term_screen.h"
#include "pc/video.h"

namespace {

// What a terminal shows in one cell.
struct VtCell {
  char32_t code = U' ';
  TermSgr sgr{};
};

// A terminal of `columns` x `rows` that understands exactly the sequences
// the renderer may send; anything else, a raw control byte, bad UTF-8 or a
// scroll is recorded in `error`.
struct Vt {
  int columns;
  int rows;
  std::vector<VtCell> cells;
  int row = 0;
  int column = 0;
  // Set when a character lands in the last column. The cursor then stays on that column, and the
  // wrap to the next row happens only if another character is printed. A cursor move, CR, LF or
  // backspace cancels it.
  bool wrap_pending = false;
  TermSgr sgr{};
  bool cursor_visible = true;
  int cursor_shape = 0;
  // Holds the first failure only, since what follows a misread sequence means nothing. feed()
  // stops as soon as this is set, so tests must check it before they trust the cells.
  std::string error;

  Vt(int c, int r) : columns(c), rows(r), cells(static_cast<std::size_t>(c * r)) {}

  VtCell& at(int r, int c) { return cells[static_cast<std::size_t>(r * columns + c)]; }

  void fail(const std::string& what) {
    if (error.empty()) error = what;
  }

  // Finds the exact palette entry for a truecolor triple and returns its CGA number. A triple
  // outside the palette gives -2, which stays apart from the -1 that SGR 39 and 49 store for the
  // default colour.
  static int cga_of_rgb(int r, int g, int b) {
    static const int kRgb[16][3] = {{0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
                                    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
                                    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
                                    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255}};
    for (int i = 0; i < 16; ++i)
      if (kRgb[i][0] == r && kRgb[i][1] == g && kRgb[i][2] == b) return i;
    return -2;
  }

  // ANSI colour number (red 1, green 2, blue 4) to CGA (blue 1, green 2, red 4).
  static int cga_of_ansi(int n) {
    // Swaps the red and blue bits and keeps green. ANSI 3 is red plus green (1 + 2), which is 4 +
    // 2 = 6 in CGA; ANSI 4 is blue, which is 1 in CGA.
    static const int kCga[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kCga[n];
  }

  void sgr_params(const std::vector<int>& p) {
    // CSI m without parameters is a full reset, the same as CSI 0 m.
    if (p.empty()) sgr = TermSgr{};
    for (std::size_t i = 0; i < p.size(); ++i) {
      int n = p[i];
      if (n == 0) {
        sgr = TermSgr{};
      } else if (n == 1) {
        sgr.bold = true;
      } else if (n == 22) {
        sgr.bold = false;
      } else if (n == 4 || n == 24) {
        sgr.underline = n == 4;
      } else if (n == 5 || n == 25) {
        sgr.blink = n == 5;
      } else if (n == 7 || n == 27) {
        sgr.reverse = n == 7;
      } else if (n >= 30 && n <= 37) {
        sgr.fg = static_cast<std::int8_t>(cga_of_ansi(n - 30));
      } else if (n >= 90 && n <= 97) {
        // The bright half of the palette: 93 gives 8 + cga_of_ansi(3) = 8 + 6 = 14, yellow. There
        // is no matching branch for bright backgrounds 100 to 107, so those end in the failure
        // below; a CGA background has only three bits.
        sgr.fg = static_cast<std::int8_t>(8 + cga_of_ansi(n - 90));
      } else if (n >= 40 && n <= 47) {
        sgr.bg = static_cast<std::int8_t>(cga_of_ansi(n - 40));
      } else if (n == 39) {
        sgr.fg = -1;
      } else if (n == 49) {
        sgr.bg = -1;
      } else if ((n == 38 || n == 48) && i + 4 < p.size() && p[i + 1] == 2) {
        // The truecolor form is five parameters, 38 or 48, then 2, then red, green and blue. A
        // background above 7 is refused as well, because bit 7 of the attribute byte means blink
        // and not a bright background.
        int colour = cga_of_rgb(p[i + 2], p[i + 3], p[i + 4]);
        if (colour < 0 || (n == 48 && colour > 7)) fail("colour not of the CGA set");
        (n == 38 ? sgr.fg : sgr.bg) = static_cast<std::int8_t>(colour);
        // Skips the 2 and the three components; the loop's own increment then steps past the 38 or
        // 48, so parameters after the colour in the same sequence are still read.
        i += 4;
      } else {
        fail("SGR " + std::to_string(n));
      }
    }
  }

  // Keeps the cursor on the screen after a move. Moves past an edge stop there and are not errors,
  // as on a real terminal; only line feeds and wrapped characters can scroll.
  void clamp() {
    if (row < 0) row = 0;
    if (row >= rows) row = rows - 1;
    if (column < 0) column = 0;
    if (column >= columns) column = columns - 1;
  }

  // Carries out one control sequence. params is everything between the bracket and the final byte:
  // a leading question mark marks a private sequence, a trailing space is the intermediate byte of
  // the cursor shape command, and what remains is a list of numbers split at semicolons.
  void csi(const std::string& params, char final) {
    std::string body = params;
    bool question = !body.empty() && body[0] == '?';
    if (question) body.erase(0, 1);
    bool space = !body.empty() && body.back() == ' ';
    if (space) body.pop_back();
    std::vector<int> p;
    std::string number;
    bool any = false;
    for (char ch : body) {
      if (ch == ';') {
        p.push_back(number.empty() ? 0 : std::stoi(number));
        number.clear();
      } else if (ch >= '0' && ch <= '9') {
        number.push_back(ch);
        any = true;
      } else {
        fail("parameter byte");
        return;
      }
    }
    // The last number has no semicolon behind it, so it is pushed here: for 11;5 the loop pushes
    // 11 and this line pushes 5. An empty body leaves the list empty, which sgr_params and arg
    // both read as no parameters given.
    if (any || !body.empty()) p.push_back(number.empty() ? 0 : std::stoi(number));
    // A parameter that is missing or zero takes the default, so CSI H means row 1, column 1 and
    // CSI C means one column, the same as CSI 1 C.
    auto arg = [&](std::size_t i, int def) { return i < p.size() && p[i] != 0 ? p[i] : def; };
    if (space) {
      if (final != 'q' || question) return fail("CSI ... SP");
      // The number is kept as sent: 2 is a steady block and 4 a steady underline, the two shapes
      // expect_shows looks for.
      cursor_shape = arg(0, 0);
      return;
    }
    if (question) {
      if (final == 'h' || final == 'l') {
        // Mode 25, cursor visibility, is the one private mode accepted, and it must stand alone in
        // its sequence.
        if (p.size() != 1 || p[0] != 25) return fail("private mode");
        cursor_visible = final == 'h';
      } else if (final == 'c') {
        // The Linux console numbers its shapes differently. Its 2, an underline, is stored as 4
        // and anything else as a block, so that one comparison in expect_shows serves both kinds
        // of terminal.
        cursor_shape = arg(0, 0) == 2 ? 4 : 2;
      } else {
        fail("private CSI");
      }
      return;
    }
    switch (final) {
      case 'H':
        // Positions are sent counting from 1 and stored counting from 0: CSI 11;5 H puts the
        // cursor at row 10, column 4.
        row = arg(0, 1) - 1;
        column = arg(1, 1) - 1;
        break;
      case 'A': row -= arg(0, 1); break;
      case 'B': row += arg(0, 1); break;
      case 'C': column += arg(0, 1); break;
      case 'D': column -= arg(0, 1); break;
      case 'J':
        if (arg(0, 0) != 2) return fail("ED");
        // Cleared cells take the rendition in force, not the default one. A renderer that cleared
        // the screen without resetting first would leave coloured blanks here and fail the
        // comparison. The cursor does not move.
        for (auto& cell : cells) cell = VtCell{U' ', sgr};
        return;
      case 'm': sgr_params(p); return;
      default: return fail(std::string("CSI ") + final);
    }
    // Only the cursor moves get this far, since the other commands return from the switch. A move
    // drops the pending wrap, so the next character goes where the cursor was put.
    wrap_pending = false;
    clamp();
  }

  void print(char32_t code) {
    // The wrap is carried out before the next character and not after the last one. The bottom
    // right cell can therefore be written without scrolling, while one more character after it is
    // an error.
    if (wrap_pending) {
      column = 0;
      if (++row >= rows) return fail("scrolled");
      wrap_pending = false;
    }
    at(row, column) = VtCell{code, sgr};
    if (column == columns - 1) {
      wrap_pending = true;
    } else {
      ++column;
    }
  }

  // Plays a piece of output. No partial sequence is kept between calls, so each call must end on a
  // sequence or character boundary; a CSI or UTF-8 character cut off at the end is reported as an
  // error.
  void feed(const std::string& bytes) {
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    while (i < bytes.size() && error.empty()) {
      std::uint8_t b = byte(i);
      if (b == 0x1B) {
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return fail("ESC not CSI");
        // The sequence runs to the first byte from 0x40 to 0x7E, which is its final byte.
        // Parameters and intermediates all lie below that range.
        std::size_t j = i + 2;
        while (j < bytes.size() && (byte(j) < 0x40 || byte(j) > 0x7E)) ++j;
        if (j >= bytes.size()) return fail("cut CSI");
        csi(bytes.substr(i + 2, j - i - 2), bytes[j]);
        i = j + 1;
      } else if (b == '\r') {
        column = 0;
        wrap_pending = false;
        ++i;
      } else if (b == '\n') {
        // A line feed moves down and keeps the column. On the last row it would scroll the picture
        // away, so it counts as an error.
        if (++row >= rows) return fail("scrolled");
        wrap_pending = false;
        ++i;
      } else if (b == '\b') {
        // With a wrap pending, backspace only cancels the wrap and the cursor stays on the last
        // column.
        if (column > 0 && !wrap_pending) --column;
        wrap_pending = false;
        ++i;
      } else if (b < 0x20 || b == 0x7F) {
        // Many character codes in video memory are also control codes. A cell byte sent as it is,
        // instead of as its glyph, ends up here.
        return fail("raw control byte");
      } else if (b < 0x80) {
        print(b);
        ++i;
      } else {
        // The number of continuation bytes follows from the lead byte: 0xE2 needs two. A byte from
        // 0x80 to 0xBF cannot start a character and gives -1.
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= bytes.size()) return fail("bad UTF-8");
        // Keeps the payload bits of the lead byte. For E2 86 90 the mask is 0x0F and leaves 2;
        // adding 6 gives 0x86 and adding 0x10 gives 0x2190, the left arrow. Each continuation byte
        // brings six bits.
        char32_t code = b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
          std::uint8_t c = byte(i + static_cast<std::size_t>(k));
          if ((c & 0xC0) != 0x80) return fail("bad UTF-8");
          code = code << 6 | (c & 0x3F);
        }
        // U+0080 to U+009F are well formed UTF-8, but a terminal may act on them: U+009B is a one
        // character form of ESC [.
        if (code >= 0x80 && code < 0xA0) return fail("C1 control");
        print(code);
        i += static_cast<std::size_t>(extra) + 1;
      }
    }
  }
};

void blank(VideoState& video, std::uint8_t attr) {
  for (int i = 0; i < kTextCells; ++i) {
    // Each cell is two bytes, the character at the even offset and its attribute at the odd one.
    // The tests compute offsets this way throughout.
    video.text[i * 2] = 0x20;
    video.text[i * 2 + 1] = attr;
  }
}

// Writes a string into text memory from a given cell. Nothing checks the bounds: text that passes
// column 79 runs on into the next row, and the caller must keep it inside the screen. The string
// ends at its NUL, so character 0 cannot be written with it.
void put(VideoState& video, int row, int column, const char* text, std::uint8_t attr) {
  for (int i = 0; text[i] != '\0'; ++i) {
    video.text[(row * 80 + column + i) * 2] = static_cast<std::uint8_t>(text[i]);
    video.text[(row * 80 + column + i) * 2 + 1] = attr;
  }
}

// The card screen with its status line, as the program first shows it.
VideoState status_screen() {
  VideoState video;
  blank(video, 0x07);
  // Only the attributes change here, so these rows hold spaces on blue. The renderer still has to
  // send them, because a blank cell with another background looks different.
  for (int row = 15; row < 25; ++row)
    for (int column = 0; column < 80; ++column) video.text[(row * 80 + column) * 2 + 1] = row == 15 ? 0x1E : 0x17;
  // The first five cells have attribute 0xB0: bit 7 is blink, the background is 3 and the
  // foreground 0. The rest of the row has the same colours without blink.
  for (int column = 0; column < 80; ++column) video.text[(14 * 80 + column) * 2 + 1] = column < 5 ? 0xB0 : 0x30;
  put(video, 14, 11, "Wed  5-15-85 10:00am", 0x30);
  put(video, 14, 33, "Phone Book", 0x30);
  put(video, 14, 49, "Stopped:", 0x30);
  video.cursor_start = 0x20;  // hidden
  return video;
}

// Colour rule, written out independently of the renderer.
TermSgr colour_expected(std::uint8_t attr) {
  TermSgr s;
  // The low four bits are the foreground, the next three the background and the top bit is blink.
  // 0x9E gives foreground 14, background 1 and blink.
  s.fg = static_cast<std::int8_t>(attr & 15);
  s.bg = static_cast<std::int8_t>((attr >> 4) & 7);
  s.blink = (attr & 0x80) != 0;
  return s;
}

// The monochrome attributes the program uses and how an MDA shows them.
struct MonoCase {
  std::uint8_t attr;
  bool visible, bold, underline, reverse, blink;
};
constexpr MonoCase kMonoCases[] = {
    {0x07, true, false, false, false, false},  // normal
    {0x0F, true, true, false, false, false},   // bright
    {0x70, true, false, false, true, false},   // reverse
    {0x01, true, false, true, false, false},   // underline
    {0x09, true, true, true, false, false},    // bright underline
    {0xF0, true, false, false, true, true},    // blinking reverse
    {0x87, true, false, false, false, true},   // blinking
    {0x8F, true, true, false, false, true},    // bright blinking (AutoRedial)
    {0x00, false, false, false, false, false}, // invisible
};

// Looks up the expected rendition in kMonoCases and leaves the colours at their defaults, so a
// colour code on a monochrome screen shows up as a difference. An attribute missing from the table
// is reported as a failure, and then visible keeps the caller's value.
TermSgr mono_expected(std::uint8_t attr, bool& visible) {
  for (const MonoCase& c : kMonoCases) {
    if (c.attr != attr) continue;
    visible = c.visible;
    TermSgr s;
    s.bold = c.bold;
    s.underline = c.underline;
    s.reverse = c.reverse;
    s.blink = c.blink;
    return s;
  }
  ADD_FAILURE() << "attribute outside the monochrome table";
  return {};
}

char32_t braille_expected(const VideoState& video, int row, int column) {
  // Unicode braille: dot n is bit n-1; dots 1,2,3,7 left column top down,
  // 4,5,6,8 right column.
  static const int kBit[4][2] = {{0, 3}, {1, 4}, {2, 5}, {6, 7}};
  // A cell is 8 x 8 pixels but has only 2 x 4 dots, so each dot stands for a block 4 pixels wide
  // and 2 high. The dot is raised if at least one of the eight pixels is set, so thin lines do not
  // vanish.
  int pattern = 0;
  for (int dy = 0; dy < 4; ++dy)
    for (int dx = 0; dx < 2; ++dx)
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
          int px = column * 8 + dx * 4 + x;
          int py = row * 8 + dy * 2 + y;
          int bit = py * 640 + px;
          // The plane packs eight pixels to a byte with the leftmost in bit 7, 80 bytes to a row.
          if ((video.graphics[static_cast<std::size_t>(bit / 8)] >> (7 - bit % 8)) & 1) pattern |= 1 << kBit[dy][dx];
        }
  // A cell without a raised dot is a plain blank.
  return pattern == 0 ? U' ' : static_cast<char32_t>(0x2800 + pattern);
}

// Compare the model terminal with the video memory: every cell, the cursor.
// With `pictures`, the graphics mode's pixels are an image (KittyVt below)
// and its cells without a character are blanks.
void expect_shows(Vt& vt, const VideoState& video, bool pictures = false) {
  // A fatal assertion leaves only this function, not the test that called it. Callers that go on
  // in a loop have to ask HasFatalFailure themselves.
  ASSERT_EQ(vt.error, "");
  bool mono = (video.equipment & kEquipmentVideoMask) == kEquipmentMonochrome;
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      const VtCell& cell = vt.at(row, column);
      std::uint8_t ch = video.text[(row * 80 + column) * 2];
      std::uint8_t attr = video.text[(row * 80 + column) * 2 + 1];
      char32_t code = kCp437[ch];
      TermSgr want;
      if (video.mode == 6) {
        // In graphics mode the text memory is ignored. A non-zero byte in graphics_text is a
        // character drawn over the pixels, in its own foreground on black; a zero byte means the
        // cell shows its pixels, bright white on black.
        std::uint8_t written = video.graphics_text[(row * 80 + column) * 2];
        code = written != 0 ? kCp437[written] : pictures ? U' ' : braille_expected(video, row, column);
        attr = written != 0 ? video.graphics_text[(row * 80 + column) * 2 + 1] & 0x0F : 0x0F;
      }
      if (mono) {
        bool visible = true;
        want = mono_expected(attr, visible);
        // An invisible cell must look blank, so a space is expected whatever character the memory
        // holds.
        if (!visible) code = U' ';
      } else {
        want = colour_expected(attr);
      }
      // Blanks are compared with their full rendition too, so a space in the wrong foreground
      // counts as a difference even though nobody could see it.
      if (cell.code != code || !(cell.sgr == want)) {
        FAIL() << "row " << row << " column " << column << ": shows U+" << std::hex
               << static_cast<std::uint32_t>(cell.code) << ", memory U+" << static_cast<std::uint32_t>(code)
               << " attr " << int(attr) << (cell.sgr == want ? "" : " (rendition differs)");
      }
    }
  }
  int start = video.cursor_start;
  // The cursor is hidden in graphics mode, when bit 5 of the start line is set, or when the start
  // line lies below the end line.
  bool visible = video.mode != 6 && !(start & 0x20) && (start & 0x1F) <= (video.cursor_end & 0x1F);
  ASSERT_EQ(vt.cursor_visible, visible);
  // Position and shape are compared only for a visible cursor; where a hidden one was left after
  // drawing is not checked.
  if (visible) {
    EXPECT_EQ(vt.row, video.cursor_row);
    EXPECT_EQ(vt.column, video.cursor_column);
    EXPECT_EQ(vt.wrap_pending, false);
    EXPECT_EQ(vt.cursor_shape, (start & 0x1F) >= 5 ? 4 : 2);
  }
}

// Every parameter of every SGR sequence in `out`.
std::vector<int> sgr_parameters(const std::string& out) {
  std::vector<int> params;
  for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    std::size_t end = out.find_first_not_of("0123456789;", at + 2);
    // Sequences that do not end in m are passed over. In CSI ?25l the search already stops at the
    // question mark, so private sequences drop out here too.
    if (end == std::string::npos || out[end] != 'm') continue;
    std::string body = out.substr(at + 2, end - at - 2);
    std::size_t from = 0;
    // The test includes the end of the string, so that an empty body still yields one parameter,
    // 0, the value a reset stands for. For 37;40 the passes start at 0 and 3, and the next start,
    // 6, ends the loop.
    while (from <= body.size()) {
      std::size_t semi = body.find(';', from);
      if (semi == std::string::npos) semi = body.size();
      params.push_back(semi > from ? std::stoi(body.substr(from, semi - from)) : 0);
      from = semi + 1;
    }
  }
  return params;
}

// A terminal that shows kitty images: the APC strings of the renderer's
// output are taken as image commands at the model's cursor, the rest goes to
// the character model. It holds image 7001 as the commands leave it, checks
// every command's keys, and counts what it was sent.
struct KittyVt {
  Vt vt{80, 25};
  bool has_image = false;
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  bool receiving = false;  // a chunked transmission is open
  std::string data;
  int data_width = 0, data_height = 0;
  bool placed = false;
  // The place of the image on the screen, counted in cells. It means something only while placed
  // is true.
  int row = 0, column = 0, columns = 0, rows = 0;
  // chunks counts the pieces of the latest transmission alone and starts again at 1 with each new
  // one; the other three count over the life of the model.
  int transmissions = 0, chunks = 0, placements = 0, deletes = 0;
  // Separate from vt.error: expect_picture checks this one and expect_shows checks the other, so a
  // test of images needs both calls.
  std::string error;

  void fail(const std::string& what) {
    if (error.empty()) error = what;
  }

  void feed(const std::string& bytes) {
    std::size_t at = 0;
    for (;;) {
      std::size_t apc = bytes.find("\x1b_", at);
      // The characters before an image command are played first, because a placement takes its
      // position from the cursor as it stands at that moment.
      vt.feed(bytes.substr(at, apc == std::string::npos ? std::string::npos : apc - at));
      if (apc == std::string::npos) return;
      std::size_t end = bytes.find("\x1b\\", apc);
      if (end == std::string::npos) return fail("APC without its end");
      command(bytes.substr(apc + 2, end - apc - 2));
      at = end + 2;
    }
  }

  // Collects six bits per character and gives out a byte whenever eight are there. For TQ== the
  // values 19 and 16 make 1232, twelve bits; shifting out the low four leaves 77, the letter M.
  // Bits already given out drop off the top of v and are not read again.
  static std::vector<std::uint8_t> base64_decode(const std::string& text, bool& ok) {
    std::vector<std::uint8_t> bytes;
    ok = text.size() % 4 == 0;
    std::uint32_t v = 0;
    int bits = 0;
    for (std::size_t i = 0; i < text.size() && ok; ++i) {
      char ch = text[i];
      // An equals sign is padding (-2) only as one of the last two characters; anywhere else it is
      // as wrong as a character outside the alphabet (-1).
      int d = ch >= 'A' && ch <= 'Z' ? ch - 'A' : ch >= 'a' && ch <= 'z' ? ch - 'a' + 26 : ch >= '0' && ch <= '9' ? ch - '0' + 52
              : ch == '+' ? 62 : ch == '/' ? 63 : ch == '=' && i + 2 >= text.size() ? -2 : -1;
      if (d == -1) ok = false;
      if (d < 0) continue;
      v = v << 6 | static_cast<std::uint32_t>(d);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        bytes.push_back(static_cast<std::uint8_t>(v >> bits));
      }
    }
    return bytes;
  }

  // Takes one command of the form G, key=value pairs split at commas, then optionally a semicolon
  // and the payload. An empty key list is an error, since the loop runs once even then and finds
  // no equals sign.
  void command(const std::string& body) {
    if (body.empty() || body[0] != 'G') return fail("APC not a graphics command");
    std::size_t semi = body.find(';');
    std::string keys = body.substr(1, semi == std::string::npos ? std::string::npos : semi - 1);
    std::string payload = semi == std::string::npos ? "" : body.substr(semi + 1);
    std::vector<std::pair<std::string, std::string>> k;
    for (std::size_t from = 0; from <= keys.size();) {
      std::size_t comma = keys.find(',', from);
      if (comma == std::string::npos) comma = keys.size();
      std::string kv = keys.substr(from, comma - from);
      std::size_t eq = kv.find('=');
      if (eq == std::string::npos) return fail("key without value: " + kv);
      k.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
      from = comma + 1;
    }
    auto get = [&](const std::string& name) -> std::string {
      for (auto& [key, value] : k)
        if (key == name) return value;
      return "";
    };
    // A missing key reads as -1, so the comparisons below fail for it without a separate test.
    auto number = [&](const std::string& name) { return get(name).empty() ? -1 : std::stoi(get(name)); };
    // With q=2 the terminal sends no reply. A reply would arrive on the program's input and look
    // like typed keys.
    if (get("q") != "2") return fail("a command that is not quiet");
    if (payload.size() > 4096) return fail("chunk longer than 4096");
    if (receiving) {
      // While a transmission is open, a command may carry only m and q. Any other command in
      // between, a placement or a delete for instance, is an error. The chunk with m=0 closes the
      // transmission.
      if (k.size() != 2 || get("m").empty()) return fail("a following chunk with other keys");
      data += payload;
      ++chunks;
      if (get("m") == "0") finish();
      return;
    }
    std::string action = get("a");
    if (action != "d" && number("i") != 7001) return fail("another image id");
    if (action == "t") {
      if (get("f") != "32") return fail("not RGBA");
      data_width = number("s");
      data_height = number("v");
      data = payload;
      chunks = 1;
      if (get("m") == "1") receiving = true;
      else finish();
    } else if (action == "p") {
      if (!has_image) return fail("placement without an image");
      // Placement number 1 is used every time, so a new placement replaces the old one instead of
      // adding a second. z=1 puts the image above the text, and C=1 leaves the cursor where it
      // was, which is why the model does not move it.
      if (number("p") != 1 || get("z") != "1" || get("C") != "1") return fail("placement keys");
      placed = true;
      row = vt.row;
      column = vt.column;
      columns = number("c");
      rows = number("r");
      ++placements;
    } else if (action == "d") {
      if (get("d") != "I" || number("i") != 7001) return fail("delete keys");
      has_image = placed = false;
      ++deletes;
    } else {
      fail("action " + action);
    }
  }

  // Ends a transmission. The decoded data must be exactly four bytes for each pixel of the
  // announced size, so a lost or doubled chunk is noticed.
  void finish() {
    receiving = false;
    bool ok = false;
    rgba = base64_decode(data, ok);
    if (!ok || rgba.size() != static_cast<std::size_t>(data_width * data_height * 4)) return fail("image data");
    width = data_width;
    height = data_height;
    has_image = true;
    placed = false;  // a new image has no placement
    ++transmissions;
  }

  // Whether the image covers pixel (x, y) of the 640 x 200 area with an
  // opaque bright white pixel.
  bool lit(int x, int y) {
    // The placement is counted in cells of 8 x 8 pixels. Points outside it, and every point while
    // nothing is placed, are not lit.
    if (!placed || x < column * 8 || y < row * 8 || x >= (column + columns) * 8 || y >= (row + rows) * 8) return false;
    // The image starts at the placement's corner, so the corner is subtracted first. The index
    // stays in range only if the image is as large as its placement, and expect_picture asserts
    // that before it calls this method.
    const std::uint8_t* p = &rgba[static_cast<std::size_t>(((y - row * 8) * width + (x - column * 8)) * 4)];
    if (p[3] == 0) return false;
    if (p[3] != 0xFF || p[0] != 0xFF || p[1] != 0xFF || p[2] != 0xFF) fail("a pixel neither clear nor bright white");
    return true;
  }
};

// The model shows exactly the plane's set pixels outside the cells that
// hold a character, as an image of one pixel per pixel; nothing outside
// graphics mode.
void expect_picture(KittyVt& k, const VideoState& video) {
  ASSERT_EQ(k.error, "");
  ASSERT_FALSE(k.receiving);
  if (video.mode != 6) {
    ASSERT_FALSE(k.placed);
    return;
  }
  if (k.placed) {
    // Equal sizes mean the terminal does not have to scale the image, and one image pixel falls on
    // one pixel of the plane.
    ASSERT_EQ(k.width, k.columns * 8);
    ASSERT_EQ(k.height, k.rows * 8);
  }
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 640; ++x) {
      bool set = (video.graphics[static_cast<std::size_t>(y * 80 + x / 8)] >> (7 - x % 8)) & 1;
      // The image lies above the text, so a pixel lit over a character's cell would cover the
      // character. The glyph's own pixels in the plane must therefore not appear in the image.
      if (video.graphics_text[((y / 8) * 80 + x / 8) * 2] != 0) set = false;
      if (k.lit(x, y) != set) FAIL() << "pixel " << x << "," << y << (set ? " not shown" : " shown");
    }
  }
  // Checked a second time because lit() itself records an error when it meets a pixel of another
  // colour.
  ASSERT_EQ(k.error, "");
}

// Returns only the bytes that bring the terminal from what state remembers to what video holds.
// Each result has to be played into the same model in order, because later output builds on it.
std::string render(TermScreenState& state, const VideoState& video) {
  std::string out;
  term_screen_render(state, video, out);
  return out;
}

}  // namespace

TEST(TermScreen, Cp437MapsEveryByteToOnePrintableCharacter) {
  for (int b = 0; b < 256; ++b) {
    char32_t code = kCp437[static_cast<std::size_t>(b)];
    // Excludes the control codes below 0x20, DEL and the C1 range, so that no byte in video memory
    // can turn into a terminal command.
    EXPECT_FALSE(code < 0x20 || (code >= 0x7F && code < 0xA0)) << "byte " << b;
    std::string utf8;
    cp437_append(utf8, static_cast<std::uint8_t>(b));
    for (char ch : utf8) {
      auto u = static_cast<std::uint8_t>(ch);
      EXPECT_FALSE(u < 0x20 || u == 0x7F) << "byte " << b;
    }
  }
  // The printable ASCII range is itself; a few of the PC glyphs.
  for (int b = 0x20; b < 0x7F; ++b) EXPECT_EQ(kCp437[static_cast<std::size_t>(b)], static_cast<char32_t>(b));
  EXPECT_EQ(kCp437[0x00], U' ');
  EXPECT_EQ(kCp437[0x01], U'\u263A');
  EXPECT_EQ(kCp437[0x03], U'\u2665');
  EXPECT_EQ(kCp437[0x1B], U'\u2190');
  EXPECT_EQ(kCp437[0x7F], U'\u2302');
  EXPECT_EQ(kCp437[0xB1], U'\u2592');
  EXPECT_EQ(kCp437[0xC4], U'\u2500');
  EXPECT_EQ(kCp437[0xDB], U'\u2588');
  EXPECT_EQ(kCp437[0xFF], U'\u00A0');
}

TEST(TermScreen, Cp437UpperHalfAgreesWithTheSystemConverter) {
  iconv_t cd = iconv_open("UTF-8", "IBM437");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM437 converter on this system";
  // Only the upper half is compared, because a converter treats the codes below 0x20 as control
  // characters, while the PC shows glyphs for them.
  for (int b = 0x80; b < 0x100; ++b) {
    char in[1] = {static_cast<char>(b)};
    char outbuf[8] = {};
    char* inp = in;
    char* outp = outbuf;
    std::size_t inleft = 1, outleft = sizeof outbuf;
    ASSERT_NE(iconv(cd, &inp, &inleft, &outp, &outleft), static_cast<std::size_t>(-1));
    std::string ours;
    cp437_append(ours, static_cast<std::uint8_t>(b));
    // iconv moves outp past what it wrote, so the distance from outbuf is the length of the
    // converted character.
    EXPECT_EQ(ours, std::string(outbuf, static_cast<std::size_t>(outp - outbuf))) << "byte " << b;
  }
  iconv_close(cd);
}

TEST(TermScreen, EscapeByteInMemoryIsShownAsArrowNotSent) {
  VideoState video;
  blank(video, 0x07);
  // A clear screen sequence, a bell and 0x9B, the one byte form of ESC [, all placed in memory as
  // ordinary characters.
  put(video, 3, 10, "\x1b[2J\x07\x9b", 0x07);
  TermScreenState state;
  std::string out = render(state, video);
  EXPECT_NE(out.find("\xe2\x86\x90"), std::string::npos);  // ←
  // The renderer's opening reset, home and clear take 4 + 3 + 4 = 11 bytes, so a search from 11
  // starts just behind its own clear.
  EXPECT_EQ(out.find("\x1b[2J", 11), std::string::npos);      // only the renderer's own clear
  EXPECT_EQ(out.find('\a'), std::string::npos);
  Vt vt(80, 25);
  vt.feed(out);
  expect_shows(vt, video);
}

TEST(TermScreen, ColourAttributesAsSgr) {
  struct Case {
    std::uint8_t attr;
    bool truecolor;
    const char* sgr;  // from the terminal's default rendition
  };
  const Case cases[] = {
      {0x07, false, "\x1b[37;40m"},
      {0x1E, false, "\x1b[93;44m"},  // yellow on blue: CGA blue 1 is ANSI 4
      {0x30, false, "\x1b[30;46m"},
      {0x06, false, "\x1b[33;40m"},  // brown
      {0x4C, false, "\x1b[91;41m"},
      {0xB0, false, "\x1b[5;30;46m"},
      {0x1E, true, "\x1b[38;2;255;255;85;48;2;0;0;170m"},
      {0x06, true, "\x1b[38;2;170;85;0;48;2;0;0;0m"},
      {0x9E, true, "\x1b[5;38;2;255;255;85;48;2;0;0;170m"},
  };
  for (const Case& c : cases) {
    VideoState video;
    blank(video, 0x07);
    put(video, 0, 0, "A", c.attr);
    video.cursor_start = 0x20;
    TermScreenState state;
    state.truecolor = c.truecolor;
    std::string out = render(state, video);
    // The state of the terminal is unknown at first, so the output opens with a reset, home, clear
    // and cursor off. The A belongs in the home cell, so its rendition follows at once with no
    // move in between.
    EXPECT_EQ(out.substr(0, out.find('A')), std::string("\x1b[0m\x1b[H\x1b[2J\x1b[?25l") + c.sgr)
        << "attr " << int(c.attr);
    Vt vt(80, 25);
    vt.feed(out);
    expect_shows(vt, video);
  }
}

TEST(TermScreen, MonochromeAttributesFollowTheMda) {
  VideoState video;
  video.equipment = kEquipmentMonochrome;
  video.mode = 7;
  blank(video, 0x07);
  int column = 0;
  for (const MonoCase& c : kMonoCases) put(video, 2, column++, "X", c.attr);
  TermScreenState state;
  std::string out = render(state, video);
  // No colour codes at all.
  for (int p : sgr_parameters(out)) EXPECT_FALSE((p >= 30 && p <= 49) || (p >= 90 && p <= 107)) << p;
  Vt vt(80, 25);
  vt.feed(out);
  expect_shows(vt, video);
}

TEST(TermScreen, SecondRenderSendsNothingAndChangesOnlyChangedCells) {
  VideoState video = status_screen();
  TermScreenState state;
  std::string first = render(state, video);
  EXPECT_EQ(render(state, video), "");
  // A five-cell change on the status line.
  put(video, 14, 33, "Dicta", 0x30);
  std::string change = render(state, video);
  // A move to row 15, column 34 takes 8 bytes, the rendition 30;46 another 8 and the letters 5,
  // which makes 21 and fits the limit.
  EXPECT_LE(change.size(), 24u) << change;  // a move, a rendition, five characters
  EXPECT_NE(change.find("Dicta"), std::string::npos);
  Vt vt(80, 25);
  vt.feed(first);
  vt.feed(change);
  expect_shows(vt, video);
  // Only the cursor moved.
  video.cursor_start = 6;
  video.cursor_end = 7;
  video.cursor_row = 10;
  video.cursor_column = 4;
  std::string cursor = render(state, video);
  // The position and the shape come before the command that shows the cursor, so it never appears
  // in its old place or form.
  EXPECT_EQ(cursor, "\x1b[11;5H\x1b[4 q\x1b[?25h");
  vt.feed(cursor);
  expect_shows(vt, video);
  video.cursor_column = 5;
  // For one step to the right the short relative move, three bytes, is expected in place of a full
  // position.
  EXPECT_EQ(render(state, video), "\x1b[C");
}

TEST(TermScreen, CursorShapeAndVisibility) {
  struct Case {
    std::uint8_t start, end;
    const char* sent;
  };
  const Case cases[] = {
      {6, 7, "\x1b[6;6H\x1b[4 q\x1b[?25h"},    // overwrite: underline
      {1, 7, "\x1b[6;6H\x1b[2 q\x1b[?25h"},    // insert: block
      {11, 12, "\x1b[6;6H\x1b[4 q\x1b[?25h"},  // monochrome underline lines
      {0x26, 7, ""},                          // bit 5: stays hidden
      {7, 6, ""},                             // start below end: stays hidden
  };
  for (const Case& c : cases) {
    VideoState video;
    blank(video, 0x07);
    video.cursor_start = 0x20;
    video.cursor_row = 5;
    video.cursor_column = 5;
    TermScreenState state;
    // The first render draws the screen with the cursor hidden, so the second one can hold nothing
    // but the cursor change. For a cursor that stays hidden even the new position is not sent.
    render(state, video);
    video.cursor_start = c.start;
    video.cursor_end = c.end;
    EXPECT_EQ(render(state, video), c.sent) << int(c.start);
  }
  // The shape is sent only when it changes.
  VideoState video;
  blank(video, 0x07);
  video.cursor_start = 1;
  TermScreenState state;
  std::string out = render(state, video);
  EXPECT_NE(out.find("\x1b[2 q"), std::string::npos);
  video.cursor_start = 6;
  EXPECT_EQ(render(state, video), "\x1b[4 q");
  video.cursor_start = 1;
  EXPECT_EQ(render(state, video), "\x1b[2 q");
  // The Linux console's own forms.
  state.linux_console = true;
  video.cursor_start = 6;
  EXPECT_EQ(render(state, video), "\x1b[?2c");
}

TEST(TermScreen, GraphicsModeAsBraille) {
  VideoState video;
  blank(video, 0x07);
  video.mode = 6;
  // A frame around the picture and a diagonal.
  auto set = [&](int x, int y) {
    int bit = y * 640 + x;
    video.graphics[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
  };
  for (int x = 0; x < 640; ++x) set(x, 0), set(x, 199);
  for (int y = 0; y < 200; ++y) set(0, y), set(639, y), set(y * 3, y);
  TermScreenState state;
  Vt vt(80, 25);
  vt.feed(render(state, video));
  expect_shows(vt, video);
  // The top edge raises dots 1 and 4, the left edge dots 1, 2, 3 and 7, and the diagonal reaches
  // dot 5 at pixel (6, 2). These are bits 0, 1, 2, 3, 4 and 6, together 0x5F.
  EXPECT_EQ(vt.at(0, 0).code, U'\u285F');   // left and top edge, the diagonal's start
  EXPECT_EQ(vt.at(12, 40).code, U' ');  // an empty cell is a plain blank
  // A character written in graphics mode shows as itself in its colour.
  video.graphics_text[(5 * 80 + 10) * 2] = 'O';
  video.graphics_text[(5 * 80 + 10) * 2 + 1] = 14;
  vt.feed(render(state, video));
  EXPECT_EQ(vt.at(5, 10).code, U'O');
  EXPECT_EQ(vt.at(5, 11).code, U' ');
  // Back to text: the text memory reappears.
  video.mode = 3;
  vt.feed(render(state, video));
  expect_shows(vt, video);
}

namespace {
// A frame of the banner at cell (top, left): a logo of 36 x 4 cells, a
// character in the middle of it and the box's top two lines below it, each
// character over its glyph's pixels as the BIOS leaves them.
void banner_frame(VideoState& video, int top, int left) {
  video.mode = 6;
  video.graphics.fill(0);
  video.graphics_text.fill(0);
  auto set = [&](int x, int y) {
    video.graphics[static_cast<std::size_t>(y * 80 + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  };
  for (int y = 1; y < 31; ++y)
    for (int x = 2; x < 283; ++x)
      if ((x / 4 + y / 4) % 3 == 0 || y == 1) set(8 * left + x, 8 * top + y);
  auto character = [&](int row, int column, std::uint8_t ch) {
    video.graphics_text[static_cast<std::size_t>((row * 80 + column) * 2)] = ch;
    video.graphics_text[static_cast<std::size_t>((row * 80 + column) * 2 + 1)] = 14;
    // Stripes under each character. If the renderer left a character's pixels in the image, they
    // would be found at once. The spaces in the box count as characters as well, since their code
    // is not zero.
    for (int line = 0; line < 8; ++line) video.graphics[static_cast<std::size_t>((row * 8 + line) * 80 + column)] = 0xAA;
  };
  character(top + 1, left + 10, 'X');
  for (int column = left; column < left + 38; ++column) {
    character(top + 4, column, 0xCD);
    character(top + 5, column, column == left ? 0xBA : ' ');
  }
  ++video.generation;
}
}  // namespace

// On a terminal that shows kitty images the graphics mode's pixels are one
// image over the cells they cover, sent once and then only moved while the
// picture stays the same; elsewhere they stay braille.
TEST(TermScreen, GraphicsModeAsKittyImage) {
  VideoState video;
  blank(video, 0x07);
  banner_frame(video, 3, 20);
  {
    // Without the terminal's answer: braille, and no image command at all.
    TermScreenState state;
    Vt vt(80, 25);
    std::string out = render(state, video);
    EXPECT_EQ(out.find("\x1b_"), std::string::npos);
    vt.feed(out);
    expect_shows(vt, video);
    EXPECT_NE(vt.at(3, 20).code, U' ');
  }
  TermScreenState state;
  state.graphics.enabled = true;
  KittyVt k;
  k.feed(render(state, video));
  expect_shows(k.vt, video, true);
  expect_picture(k, video);
  EXPECT_EQ(k.transmissions, 1);
  EXPECT_EQ(k.chunks, 12);  // 288 x 32 pixels of 4 bytes: 49152 bytes of base64
  EXPECT_EQ(k.placements, 1);
  EXPECT_EQ(k.row, 3);
  EXPECT_EQ(k.column, 20);
  EXPECT_EQ(k.columns, 36);
  EXPECT_EQ(k.rows, 4);
  EXPECT_EQ(k.deletes, 1);  // a full redraw, the first one too, starts clean
  EXPECT_EQ(render(state, video), "");

  // The next frame, one cell down and right: the same picture, moved.
  banner_frame(video, 4, 21);
  // The shift is by whole cells, so the pixels relative to the image's corner stay the same and a
  // new placement is enough.
  std::string moved = render(state, video);
  k.feed(moved);
  expect_shows(k.vt, video, true);
  expect_picture(k, video);
  EXPECT_EQ(k.transmissions, 1);
  EXPECT_EQ(k.placements, 2);
  EXPECT_EQ(k.row, 4);
  EXPECT_EQ(k.column, 21);
  std::size_t command = moved.find("\x1b_");
  ASSERT_NE(command, std::string::npos);
  // Measured from the first image command to the end of the output, which leaves room for a
  // placement but not for pixel data.
  EXPECT_LT(moved.size() - command, 60u);

  // A changed picture is sent again.
  video.graphics[static_cast<std::size_t>((4 * 8 + 20) * 80 + 30)] ^= 0x10;
  k.feed(render(state, video));
  expect_picture(k, video);
  EXPECT_EQ(k.transmissions, 2);

  // A full redraw deletes the image before the screen is cleared, then
  // sends it again.
  term_screen_invalidate(state);
  std::string full = render(state, video);
  EXPECT_LT(full.find("\x1b_Ga=d,d=I,i=7001,q=2\x1b\\"), full.find("\x1b[2J"));
  k.feed(full);
  expect_picture(k, video);
  EXPECT_EQ(k.deletes, 2);
  EXPECT_EQ(k.transmissions, 3);

  // The plane emptied, and the mode left: the image goes.
  video.graphics.fill(0);
  // The characters of the banner are still in graphics_text here; only the pixels are gone, and
  // without pixels there is nothing to place.
  k.feed(render(state, video));
  expect_picture(k, video);
  EXPECT_EQ(k.deletes, 3);
  banner_frame(video, 3, 20);
  k.feed(render(state, video));
  EXPECT_TRUE(k.placed);
  video.mode = 3;
  std::string text = render(state, video);
  EXPECT_EQ(text.find("\x1b_Ga=d,d=I,i=7001,q=2\x1b\\"), 0u);
  k.feed(text);
  expect_picture(k, video);
  expect_shows(k.vt, video);
  EXPECT_EQ(k.deletes, 4);
}

TEST(TermScreen, RandomIncrementalFramesReproduceMemory) {
  struct Setup {
    bool truecolor;
    bool monochrome;
    int columns, rows;
    bool pictures = false;  // a terminal with kitty images; characters written in graphics mode
  };
  const Setup setups[] = {{false, false, 80, 25},
                          {true, false, 80, 25},
                          {false, true, 80, 25},
                          {false, false, 100, 30},
                          {false, false, 80, 25, true}};
  // The seed is fixed and pick uses a plain remainder, not a library distribution, so the same
  // frames come up on each run and the frame number in a failure message can be used to find it
  // again.
  std::mt19937 rng(1985);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (const Setup& setup : setups) {
    VideoState video;
    if (setup.monochrome) {
      video.equipment = kEquipmentMonochrome;
      video.mode = 7;
    }
    auto random_attr = [&]() -> std::uint8_t {
      // Only attributes from the table may be drawn, because mono_expected reports a failure for
      // others.
      if (setup.monochrome) return kMonoCases[pick(std::size(kMonoCases))].attr;
      return static_cast<std::uint8_t>(pick(256));
    };
    blank(video, 0x07);
    TermScreenState state;
    state.truecolor = setup.truecolor;
    state.graphics.enabled = setup.pictures;
    KittyVt kitty;
    kitty.vt = Vt(setup.columns, setup.rows);
    Vt& vt = kitty.vt;
    for (int frame = 0; frame < 400; ++frame) {
      int kind = pick(20);
      if (kind == 0) {
        // A whole row rewritten, as a message line.
        int row = pick(25);
        std::uint8_t attr = random_attr();
        for (int column = 0; column < 80; ++column) {
          video.text[(row * 80 + column) * 2] = static_cast<std::uint8_t>(pick(256));
          video.text[(row * 80 + column) * 2 + 1] = attr;
        }
      } else if (kind == 1 || (video.mode == 6 && kind < 6)) {  // short spells of graphics
        video.mode = video.mode == 6 ? (setup.monochrome ? 7 : 3) : 6;
      } else if (kind == 2) {
        term_screen_invalidate(state);
        // Both sides must forget together: the renderer redraws in full, and the model starts
        // empty. vt refers to kitty.vt, so the assignment replaces the model's terminal in place.
        vt = Vt(setup.columns, setup.rows);  // the terminal was cleared
      } else if (video.mode == 6 && setup.pictures && kind == 3) {
        // Characters written in graphics mode, or a cell emptied.
        for (int i = pick(6); i > 0; --i) {
          auto cell = static_cast<std::size_t>(pick(kTextCells));
          video.graphics_text[cell * 2] = static_cast<std::uint8_t>(pick(3) == 0 ? 0 : 0x21 + pick(90));
          video.graphics_text[cell * 2 + 1] = static_cast<std::uint8_t>(pick(16));
        }
      } else if (video.mode == 6 && setup.pictures && kind == 4) {
        video.graphics.fill(0);
      } else if (video.mode == 6) {
        for (int i = pick(200); i > 0; --i) video.graphics[static_cast<std::size_t>(pick(16000))] ^= static_cast<std::uint8_t>(1 << pick(8));
      } else {
        for (int i = pick(12); i > 0; --i) {
          int cell = pick(kTextCells);
          int run = 1 + pick(6);
          std::uint8_t attr = random_attr();
          // A run may pass the end of a row, which also tries output across the right edge, but it
          // stops at the last cell of the screen.
          for (int k = 0; k < run && cell + k < kTextCells; ++k) {
            video.text[(cell + k) * 2] = static_cast<std::uint8_t>(pick(256));
            if (pick(3) == 0) video.text[(cell + k) * 2 + 1] = attr;
          }
        }
      }
      if (pick(3) == 0) {
        video.cursor_row = static_cast<std::uint8_t>(pick(25));
        video.cursor_column = static_cast<std::uint8_t>(pick(80));
        const std::uint8_t shapes[][2] = {{6, 7}, {1, 7}, {0x20, 7}, {11, 12}};
        int s = pick(4);
        video.cursor_start = shapes[s][0];
        video.cursor_end = shapes[s][1];
      }
      std::string out = render(state, video);
      kitty.feed(out);
      expect_shows(vt, video, setup.pictures);
      if (setup.pictures) expect_picture(kitty, video);
      if (HasFatalFailure()) {
        ADD_FAILURE() << "frame " << frame << " setup " << setup.columns << " mono " << setup.monochrome;
        return;
      }
      // The state must have taken in everything it just sent; a second render of unchanged memory
      // has to be empty, whatever the frame did.
      ASSERT_EQ(render(state, video), "") << "frame " << frame;
    }
    if (setup.pictures) {  // the run went through every kind of image command
      EXPECT_GT(kitty.transmissions, 10);
      EXPECT_GT(kitty.deletes, 5);
    }
  }
}

TEST(TermScreen, FullScreenAndSmallChangeStayCompact) {
  VideoState video = status_screen();
  TermScreenState state;
  std::string first = render(state, video);
  // 2000 cells of one byte each, a short move per row, a handful of SGR.
  EXPECT_LT(first.size(), 2200u);
  put(video, 14, 11, "Thu", 0x30);
  // Column 16 already holds a 5, so this write changes nothing and must cost nothing. The real
  // changes are the three letters at column 11 and the cell at column 20.
  put(video, 14, 16, "5", 0x30);
  put(video, 14, 20, "6", 0x30);
  std::string change = render(state, video);
  EXPECT_LE(change.size(), 30u) << change;
}

TEST(TermScreen, NoticeForSmallTerminalIsCentredAndForcesRedraw) {
  EXPECT_EQ(term_screen_notice_text(60, 20),
            "Ombrel needs a terminal of at least 80 x 25 characters; this one is 60 x 20. Please enlarge it. Resize "
            "the window, start the terminal as xterm -geometry 80x25, or run printf '\\e[8;25;80t' in its shell "
            "before Ombrel.");
  // The request to grow asks for 80 x 25 at least and never shrinks.
  EXPECT_EQ(term_screen_resize_request(80, 24), "\x1b[8;25;80t");
  EXPECT_EQ(term_screen_resize_request(60, 40), "\x1b[8;40;80t");
  EXPECT_EQ(term_screen_resize_request(132, 20), "\x1b[8;25;132t");
  VideoState video = status_screen();
  TermScreenState state;
  render(state, video);
  for (auto [columns, rows] : {std::pair{60, 20}, std::pair{20, 4}, std::pair{8, 2}}) {
    std::string out;
    term_screen_notice(state, columns, rows, out);
    // Play it into a terminal of that size: every word of the text shows,
    // in order, each line centred.
    std::string notice = term_screen_notice_text(columns, rows);
    Vt vt(columns, rows);
    vt.feed(out);
    ASSERT_EQ(vt.error, "");
    std::string seen;
    int lines = 0;
    for (int r = 0; r < rows; ++r) {
      std::string line;
      for (int c = 0; c < columns; ++c) line.push_back(static_cast<char>(vt.at(r, c).code));
      std::size_t first = line.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      std::size_t last = line.find_last_not_of(' ');
      // Left margin minus right margin. With an odd number of spare columns the extra one goes to
      // the right: 17 characters in 20 columns leave 1 and 2, which gives -1.
      int margins = static_cast<int>(first) - static_cast<int>(columns - 1 - last);
      EXPECT_TRUE(margins == 0 || margins == -1) << line;
      if (!seen.empty()) seen.push_back(' ');
      // Lines are joined with one space, the one lost at the line break, so the complete notice
      // can be compared with the original text.
      seen.append(line, first, last - first + 1);
      ++lines;
    }
    if (rows == 20) {
      EXPECT_EQ(seen, notice);
    } else {
      EXPECT_EQ(lines, rows);  // as much as fits
      // On a small terminal the notice is cut off, so what is seen must be the beginning of the
      // text, found at position 0.
      EXPECT_EQ(notice.rfind(seen, 0), 0u) << seen;
    }
    EXPECT_FALSE(vt.cursor_visible);
    // Afterwards the screen is drawn again in full.
    std::string redraw = render(state, video);
    EXPECT_EQ(redraw.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
    Vt big(80, 25);
    big.cursor_visible = false;  // the notice hid it
    big.feed(redraw);
    expect_shows(big, video);
  }
}

TEST(TermScreen, EnvironmentPicksMonochromeAndTruecolor) {
  struct Case {
    const char* no_color;
    const char* term;
    bool monochrome;
  };
  // An empty first value counts as unset, while any other text in it asks for monochrome. The
  // terminal name is matched without regard to case, as VT102 shows, and a missing, empty or
  // unknown name gives monochrome.
  const Case cases[] = {
      {nullptr, "xterm-256color", false}, {nullptr, "tmux-256color", false}, {nullptr, "screen", false},
      {nullptr, "linux", false},          {nullptr, "xterm-kitty", false},   {"", "xterm", false},
      {"1", "xterm-256color", true},      {"yes", "linux", true},            {nullptr, "dumb", true},
      {nullptr, "vt100", true},           {nullptr, "vt220", true},          {nullptr, "VT102", true},
      {nullptr, "linux-m", true},         {nullptr, "xterm-mono", true},     {nullptr, "linux-m1", true},
      {nullptr, "", true},                {nullptr, nullptr, true},          {nullptr, "unknown", true},
      {nullptr, "rxvt-unicode-256color", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(term_screen_env_monochrome(c.no_color, c.term), c.monochrome)
        << (c.no_color ? c.no_color : "(unset)") << " " << (c.term ? c.term : "(unset)");
  EXPECT_TRUE(term_screen_env_truecolor("truecolor"));
  EXPECT_TRUE(term_screen_env_truecolor("24bit"));
  EXPECT_FALSE(term_screen_env_truecolor(nullptr));
  EXPECT_FALSE(term_screen_env_truecolor(""));
  EXPECT_FALSE(term_screen_env_truecolor("yes"));
  EXPECT_TRUE(term_screen_env_linux_console("linux"));
  EXPECT_FALSE(term_screen_env_linux_console("xterm"));
  // The graphics query goes to neither tmux, GNU screen nor the console.
  struct Query {
    const char* term;
    const char* tmux;
    const char* sty;
    bool may;
  };
  // The second and third values matter even when the terminal name looks suitable, since a
  // multiplexer may run under an xterm name. Empty strings count as unset.
  const Query queries[] = {
      {"xterm-kitty", nullptr, nullptr, true},  {"xterm-256color", nullptr, nullptr, true},
      {nullptr, nullptr, nullptr, true},        {"xterm-256color", "", "", true},
      {"tmux-256color", nullptr, nullptr, false}, {"screen.xterm-256color", nullptr, nullptr, false},
      {"linux", nullptr, nullptr, false},       {"xterm-256color", "/tmp/tmux-0/default,1,0", nullptr, false},
      {"xterm-256color", nullptr, "1234.pts-0.host", false},
  };
  for (const Query& q : queries)
    EXPECT_EQ(term_graphics_env_may_query(q.term, q.tmux, q.sty), q.may)
        << (q.term ? q.term : "(unset)") << " " << (q.tmux ? q.tmux : "(unset)") << " " << (q.sty ? q.sty : "(unset)");
}

TEST(TermScreen, LinuxConsoleEndsBrightColoursWithSgr22) {
  // The console makes 90-97 bold as well; plain 30-37 would stay bright.
  VideoState video;
  blank(video, 0x07);
  put(video, 0, 0, "A", 0x0F);
  put(video, 0, 1, "B", 0x07);
  video.cursor_start = 0x20;
  for (bool console : {false, true}) {
    TermScreenState state;
    state.linux_console = console;
    std::string out = render(state, video);
    // Cuts out what is sent between the two letters. Both cells have a black background, so only
    // the foreground has to change and no background code is expected.
    std::string between = out.substr(out.find('A') + 1, out.find('B') - out.find('A') - 1);
    EXPECT_EQ(between, console ? "\x1b[22;37m" : "\x1b[37m");
  }
}
