// The display adapter of our PC: text video memory, cursor and video mode.
//
// Data model. One record, `g_video`, stands for the adapter. Text memory is
// 80 x 25 cells of two bytes each, character then attribute, exactly as at
// segment B800h (colour) or B000h (monochrome):
//
//   offset (row * 80 + column) * 2      character byte (code page 437)
//   offset (row * 80 + column) * 2 + 1  attribute byte (bits 0-3 foreground,
//                                       4-6 background, 7 blink)
//
// The cursor is a position plus the BIOS cursor type: start and end scan
// line; bit 5 of the start line hides it. A terminal front end renders the
// memory (pc/term_screen.h); nothing here knows about terminals.
//
// Invariants: cursor row < 25, column < 80; `generation` grows on every
// change of memory, cursor or mode, so a renderer can skip unchanged frames.
// The 640 x 200 two-colour graphics mode (mode 6) has its own bit plane so
// the text memory survives a trip into graphics. Characters that the BIOS
// writes while graphics mode is on (INT 10h 09h, 0Ah, 0Eh) replace the
// cell's 8 x 8 pixels, as the glyph a PC draws would, and go to a plane of
// their own, `graphics_text` (character, then the colour value given as
// the attribute; character 0 for none, which a blank also leaves), which
// setting mode 6 blanks: a terminal shows them as characters.
#pragma once
#include <array>
#include <cstdint>

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kTextCells = kScreenRows * kScreenColumns;
inline constexpr int kGraphicsWidth = 640;
inline constexpr int kGraphicsHeight = 200;

// BIOS equipment word bits 4-5: initial video mode. 3 = monochrome 80 x 25.
inline constexpr std::uint16_t kEquipmentVideoMask = 0x0030;
inline constexpr std::uint16_t kEquipmentColor80 = 0x0020;
inline constexpr std::uint16_t kEquipmentMonochrome = 0x0030;

struct VideoState {
  std::array<std::uint8_t, kTextCells * 2> text{};
  std::array<std::uint8_t, kGraphicsWidth * kGraphicsHeight / 8> graphics{};
  std::array<std::uint8_t, kTextCells * 2> graphics_text{};  // character 0: none
  std::uint8_t cursor_row = 0;
  std::uint8_t cursor_column = 0;
  std::uint8_t cursor_start = 6;  // scan lines; 6-7 underline, 1-7 block
  std::uint8_t cursor_end = 7;
  std::uint8_t mode = 3;          // 3 colour text, 7 monochrome text, 6 graphics
  std::uint8_t border = 0;
  std::uint16_t equipment = kEquipmentColor80;
  std::uint32_t generation = 0;
};

extern VideoState g_video;

// Back to the start-up state: blank memory (0x20 / 0x07), cursor home, the
// mode that the equipment word names.
void video_reset(bool monochrome);

bool video_is_monochrome_adapter();
std::uint16_t bios_equipment();

// Text memory, the adapter's own view (segment B800h or B000h).
std::uint8_t video_peek(int offset);
void video_poke(int offset, std::uint8_t value);

// BIOS video service, page 0.
void bios_set_cursor(int row, int column);                            // 02h
void bios_get_cursor(int& row, int& column);                          // 03h
void bios_write_char_attr(std::uint8_t ch, std::uint8_t attr, int n);  // 09h
void bios_write_char(std::uint8_t ch, int n);                          // 0Ah
void bios_set_mode(int mode);                                          // 00h
void bios_set_cursor_type(int start_line, int end_line);               // 01h
void bios_set_border(int colour);                                      // 0Bh
void bios_teletype(std::uint8_t ch);                                   // 0Eh
void bios_scroll_up(int lines, std::uint8_t attr, int top, int left, int bottom, int right);  // 06h
void bios_write_pixel(int x, int y, int colour);                       // 0Ch
int bios_read_pixel(int x, int y);                                     // 0Dh

// Convenience for tests and the renderer.
inline std::uint8_t video_char_at(int row, int column) {
  return g_video.text[(row * kScreenColumns + column) * 2];
}
inline std::uint8_t video_attr_at(int row, int column) {
  return g_video.text[(row * kScreenColumns + column) * 2 + 1];
}
