// The window front end's parts that need no display: the console font
// reader, the keyboard's translation and the picture.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "pc/keyboard.h"
#include "pc/psf_font.h"
#include "pc/video.h"
#include "pc/window_keys.h"
#include "pc/window_render.h"

namespace {

// A version 1 font of 256 glyphs of `height` rows: glyph g has every row
// equal to g, and with `table` each glyph lists the Unicode values given.
std::vector<std::uint8_t> psf1(int height, const std::vector<std::vector<std::uint16_t>>* table) {
  std::vector<std::uint8_t> b = {0x36, 0x04, static_cast<std::uint8_t>(table ? 0x02 : 0x00),
                                 static_cast<std::uint8_t>(height)};
  for (int g = 0; g < 256; ++g)
    for (int r = 0; r < height; ++r) b.push_back(static_cast<std::uint8_t>(g));
  if (table) {
    for (int g = 0; g < 256; ++g) {
      if (static_cast<std::size_t>(g) < table->size())
        for (std::uint16_t v : (*table)[static_cast<std::size_t>(g)]) {
          b.push_back(static_cast<std::uint8_t>(v));
          b.push_back(static_cast<std::uint8_t>(v >> 8));
        }
      b.push_back(0xFF);
      b.push_back(0xFF);
    }
  }
  return b;
}

std::vector<std::uint8_t> gzip(const std::vector<std::uint8_t>& plain) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> out(plain.size() + 1024);
  z.next_in = const_cast<Bytef*>(plain.data());
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(WindowFont, GlyphsFollowTheUnicodeTableOrCodePageOrder) {
  // Glyph 5 is the smiling face, glyph 9 the letter A, glyph 3 the blank.
  std::vector<std::vector<std::uint16_t>> table(256);
  table[5] = {0x263A};
  table[9] = {0x0041, 0xFFFE, 0x0041, 0x0301};  // a sequence after 0xFFFE is no single character
  table[3] = {0x0020};
  table[11] = {0x0041};  // a later glyph for the same character does not win
  PsfFont font;
  ASSERT_EQ(psf_parse(psf1(16, &table), font), kPsfOk);
  EXPECT_EQ(font.height, 16);
  EXPECT_EQ(font.glyphs[0x01][0], 5);
  EXPECT_EQ(font.glyphs['A'][15], 9);
  EXPECT_EQ(font.glyphs[0x00][0], 3);  // the PC's 0x00 is drawn as the blank
  EXPECT_EQ(font.glyphs[0xFF][0], 3);  // and the no-break space too
  EXPECT_EQ(font.missing, 256 - 5);  // 0x00, 0x01, A, space, 0xFF

  // Without a table the glyphs are in code page 437 order; gzip is read.
  ASSERT_EQ(psf_parse(gzip(psf1(8, nullptr)), font), kPsfOk);
  EXPECT_EQ(font.height, 8);
  EXPECT_EQ(font.glyphs[0xDB][7], 0xDB);
  EXPECT_EQ(font.missing, 0);
}

TEST(WindowFont, Version2WithUtf8Table) {
  std::vector<std::uint8_t> b = {0x72, 0xB5, 0x4A, 0x86, 0, 0, 0, 0, 32, 0, 0, 0, 1, 0, 0, 0,
                                 2, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0};
  for (int g = 0; g < 2; ++g)
    for (int r = 0; r < 8; ++r) b.push_back(static_cast<std::uint8_t>(0x10 + g));
  const std::uint8_t table[] = {0xE2, 0x94, 0x80, 0xFF,   // glyph 0: U+2500 (box line, 0xC4)
                                0xC3, 0xA9, 0xFF};        // glyph 1: U+00E9 (e acute, 0x82)
  b.insert(b.end(), table, table + sizeof table);
  PsfFont font;
  ASSERT_EQ(psf_parse(b, font), kPsfOk);
  EXPECT_EQ(font.glyphs[0xC4][0], 0x10);
  EXPECT_EQ(font.glyphs[0x82][0], 0x11);
  EXPECT_EQ(font.missing, 254);
}

TEST(WindowFont, DamagedFilesAreRefused) {
  std::vector<std::uint8_t> good = psf1(16, nullptr);
  std::vector<std::uint8_t> cut(good.begin(), good.end() - 1);
  std::vector<std::uint8_t> zip = gzip(good);
  std::vector<std::uint8_t> zip_cut(zip.begin(), zip.begin() + static_cast<long>(zip.size() / 2));
  std::vector<std::uint8_t> wide = {0x72, 0xB5, 0x4A, 0x86, 0, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0,
                                    1, 0, 0, 0, 32, 0, 0, 0, 16, 0, 0, 0, 9, 0, 0, 0};
  std::vector<std::uint8_t> past_end = {0x72, 0xB5, 0x4A, 0x86, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0,
                                        1, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    int result;
  } cases[] = {
      {"empty", {}, kPsfBadMagic},
      {"not a font", {'h', 'e', 'l', 'l', 'o'}, kPsfBadMagic},
      {"one glyph row short", cut, kPsfTruncated},
      {"gzip cut in half", zip_cut, kPsfBadGzip},
      {"9 pixels wide", wide, kPsfBadShape},
      {"header size past the end", past_end, kPsfTruncated},
      {"height 0", {0x36, 0x04, 0x00, 0x00}, kPsfBadShape},
  };
  for (const Case& c : cases) {
    PsfFont font;
    font.height = 99;
    EXPECT_EQ(psf_parse(c.bytes, font), c.result) << c.what;
    EXPECT_EQ(font.height, 0) << c.what;
  }
}

// The console fonts the window looks for, where the system has them: all
// of code page 437 is there.
TEST(WindowFont, DebianConsoleFontsHoldAllOfCodePage437) {
  PsfFont text, graphics;
  std::string text_path, graphics_path;
  if (psf_find(16, text, text_path) != 0 || psf_find(8, graphics, graphics_path) != 0)
    GTEST_SKIP() << "no console fonts installed (console-setup-linux)";
  EXPECT_EQ(text.missing, 0) << text_path;
  EXPECT_EQ(text.height, 16);
  EXPECT_EQ(graphics.height, 8);
  psf_fill_from_taller(graphics, text);
  EXPECT_EQ(graphics.missing, 0) << graphics_path;
  // The smiling face is drawn, not blank.
  int set = 0;
  for (int r = 0; r < 16; ++r) set += text.glyphs[0x01][static_cast<std::size_t>(r)] != 0;
  EXPECT_GT(set, 4);
}

struct KeyStep {
  int hid;
  bool down;
  std::uint8_t locks;
  KeyEvent::Kind kind;
  std::uint16_t word;
  std::uint8_t scan;
  std::uint8_t shift;
};

TEST(WindowKeys, ScanCodesWordsAndShiftStateAsThePcGivesThem) {
  using K = KeyEvent::Kind;
  constexpr int kA = 4, kF4 = 61, kKp7 = 95, kInsert = 73, kHome = 74;
  const KeyStep steps[] = {
      {kA, true, 0, K::Press, 0x1E61, 0x1E, 0},
      {kA, false, 0, K::Release, 0, 0x1E, 0},
      {kA, true, kShiftCapsLock, K::Press, 0x1E41, 0x1E, kShiftCapsLock},
      {kHidRightShift, true, 0, K::Press, 0, 0x36, kShiftRight},
      {kA, true, kShiftCapsLock, K::Press, 0x1E61, 0x1E, kShiftCapsLock | kShiftRight},  // Caps xor Shift
      {kHidRightShift, false, 0, K::Release, 0, 0x36, 0},
      {kHidLeftShift, true, 0, K::Press, 0, 0x2A, kShiftLeft},
      {kHidLeftShift, false, 0, K::Release, 0, 0x2A, 0},
      {kKp7, true, 0, K::Press, 0x4700, 0x47, 0},
      {kKp7, true, kShiftNumLock, K::Press, 0x4737, 0x47, kShiftNumLock},
      {kHome, true, kShiftNumLock, K::Press, 0x4700, 0x47, kShiftNumLock},  // the grey key ignores Num Lock
      {kHidLeftAlt, true, 0, K::Press, 0, 0x38, kShiftAlt},
      {kF4, true, 0, K::Press, 0x6B00, 0x3E, kShiftAlt},
      {kHidLeftAlt, false, 0, K::Release, 0, 0x38, 0},
      {kHidRightCtrl, true, 0, K::Press, 0, 0x1D, kShiftCtrl},
      {kHidRightShift, true, 0, K::Press, 0, 0x36, kShiftCtrl | kShiftRight},
      {kHidEnter, true, 0, K::Press, 0x1C0A, 0x1C, kShiftCtrl | kShiftRight},
      {kHidRightShift, false, 0, K::Release, 0, 0x36, kShiftCtrl},
      {kHidRightCtrl, false, 0, K::Release, 0, 0x1D, 0},
      {kInsert, true, 0, K::Press, 0x5200, 0x52, kShiftInsert},
      {kHidScrollLock, true, kShiftScrollLock, K::Press, 0, 0x46, kShiftInsert | kShiftScrollLock},
  };
  WindowKeysState state;
  int i = 0;
  for (const KeyStep& s : steps) {
    KeyEvent e = window_key_event(state, s.hid, s.down, false, s.locks);
    EXPECT_EQ(e.kind, s.kind) << "step " << i;
    EXPECT_EQ(e.word, s.word) << "step " << i;
    EXPECT_EQ(e.scan, s.scan) << "step " << i;
    EXPECT_EQ(e.shift, s.shift) << "step " << i;
    EXPECT_TRUE(e.shift_known);
    ++i;
  }
}

TEST(WindowKeys, HotKeyIsNotedOnlyWithExactlyCtrlAndRightShift) {
  struct Case {
    std::vector<int> held;
    bool hot;
  } cases[] = {
      {{kHidLeftCtrl, kHidRightShift}, true},
      {{kHidRightCtrl, kHidRightShift}, true},
      {{kHidLeftCtrl, kHidLeftShift}, false},
      {{kHidLeftCtrl, kHidRightShift, kHidLeftShift}, false},
      {{kHidLeftCtrl, kHidRightShift, kHidLeftAlt}, false},
      {{kHidLeftCtrl}, false},
  };
  for (const Case& c : cases) {
    keyboard_reset();
    WindowKeysState state;
    for (int hid : c.held) keyboard_deliver(window_key_event(state, hid, true, false, 0));
    keyboard_deliver(window_key_event(state, kHidEnter, true, false, 0));
    EXPECT_EQ(g_keyboard.hot_key_press != 0, c.hot) << c.held.size();
    // The release of every key reaches the scan-code ring as a break code.
    keyboard_deliver(window_key_event(state, kHidEnter, false, false, 0));
    int last = -1;
    for (int code = keyboard_take_scan(); code >= 0; code = keyboard_take_scan()) last = code;
    EXPECT_EQ(last, 0x9C);
  }
  keyboard_reset();
}

PsfFont test_font(int height) {
  // Glyph of byte b: row r is b when r is even, else 0.
  PsfFont f;
  f.height = height;
  for (int b = 0; b < 256; ++b)
    for (int r = 0; r < height; ++r) f.glyphs[static_cast<std::size_t>(b)][static_cast<std::size_t>(r)] = r % 2 ? 0 : static_cast<std::uint8_t>(b);
  return f;
}

std::uint32_t pixel(const WindowPixels& px, int x, int y) { return px[static_cast<std::size_t>(y * kWindowWidth + x)]; }

TEST(WindowPicture, CellsColoursBlinkAndCursor) {
  video_reset(false);
  WindowFonts fonts{test_font(16), test_font(8)};
  // Row 2, column 3: 0x81 (bits 1000 0001) yellow on blue, blinking.
  g_video.text[(2 * 80 + 3) * 2] = 0x81;
  g_video.text[(2 * 80 + 3) * 2 + 1] = 0x9E;
  bios_set_cursor(5, 7);
  bios_set_cursor_type(6, 7);
  auto px = std::make_unique<WindowPixels>();
  window_render(g_video, fonts, true, true, *px);
  int x = 3 * 8, y = 2 * 16;
  EXPECT_EQ(pixel(*px, x, y), 0xFFFF55u);      // set pixel: bright yellow
  EXPECT_EQ(pixel(*px, x + 1, y), 0x0000AAu);  // clear pixel: blue
  EXPECT_EQ(pixel(*px, x + 7, y), 0xFFFF55u);
  EXPECT_EQ(pixel(*px, x, y + 1), 0x0000AAu);
  // The cursor: scan lines 6-7 are pixel rows 12-15 of the cell, in the
  // cell's foreground (light grey on the blank screen).
  EXPECT_EQ(pixel(*px, 7 * 8, 5 * 16 + 11), 0u);
  EXPECT_EQ(pixel(*px, 7 * 8 + 4, 5 * 16 + 12), 0xAAAAAAu);
  EXPECT_EQ(pixel(*px, 7 * 8 + 4, 5 * 16 + 15), 0xAAAAAAu);
  // The other moment: blink off shows only the background, cursor off.
  window_render(g_video, fonts, false, false, *px);
  EXPECT_EQ(pixel(*px, x, y), 0x0000AAu);
  EXPECT_EQ(pixel(*px, 7 * 8 + 4, 5 * 16 + 12), 0u);
  // Hidden cursor (bit 5), and a block cursor.
  bios_set_cursor_type(0x20, 7);
  window_render(g_video, fonts, true, true, *px);
  EXPECT_EQ(pixel(*px, 7 * 8 + 4, 5 * 16 + 12), 0u);
  EXPECT_FALSE(window_cursor_visible(g_video));
  bios_set_cursor_type(0, 7);
  window_render(g_video, fonts, true, true, *px);
  EXPECT_EQ(pixel(*px, 7 * 8 + 4, 5 * 16 + 0), 0xAAAAAAu);
  EXPECT_TRUE(window_has_blink(g_video));
}

TEST(WindowPicture, GraphicsModeLinesTwiceAndCharactersFromTheSmallFont) {
  video_reset(false);
  WindowFonts fonts{test_font(16), test_font(8)};
  bios_set_mode(6);
  bios_write_pixel(639, 199, 1);
  bios_write_pixel(10, 0, 1);
  bios_set_cursor(1, 2);
  bios_write_char_attr(0x80, 1, 1);  // bits 1000 0000
  auto px = std::make_unique<WindowPixels>();
  window_render(g_video, fonts, true, true, *px);
  EXPECT_EQ(pixel(*px, 639, 398), 0xFFFFFFu);
  EXPECT_EQ(pixel(*px, 639, 399), 0xFFFFFFu);
  EXPECT_EQ(pixel(*px, 638, 399), 0u);
  EXPECT_EQ(pixel(*px, 10, 0), 0xFFFFFFu);
  EXPECT_EQ(pixel(*px, 10, 1), 0xFFFFFFu);
  EXPECT_EQ(pixel(*px, 10, 2), 0u);
  // Glyph row 0 (set) is screen rows 16-17 of cell row 1, row 1 (clear) 18-19.
  EXPECT_EQ(pixel(*px, 16, 16), 0xFFFFFFu);
  EXPECT_EQ(pixel(*px, 16, 17), 0xFFFFFFu);
  EXPECT_EQ(pixel(*px, 16, 18), 0u);
  EXPECT_EQ(pixel(*px, 17, 16), 0u);
  EXPECT_FALSE(window_cursor_visible(g_video));
  video_reset(false);
}

TEST(WindowPicture, OtherProgramsCharactersAndColours) {
  EXPECT_EQ(window_cp437_of(U'A'), 'A');
  EXPECT_EQ(window_cp437_of(U'─'), 0xC4);
  EXPECT_EQ(window_cp437_of(U'é'), 0x82);
  EXPECT_EQ(window_cp437_of(U'☺'), 0x01);
  EXPECT_EQ(window_cp437_of(U'€'), '?');
  EXPECT_EQ(window_cga_of(1, 0), 4);    // ANSI red is CGA 4
  EXPECT_EQ(window_cga_of(12, 0), 9);   // bright blue
  EXPECT_EQ(window_cga_of(-1, 0xAA5500), 6);
  EXPECT_EQ(window_cga_of(196, 0), 4);   // cube red: nearest is CGA red
  EXPECT_EQ(window_cga_of(231, 0), 15);  // cube white
}

}  // namespace
