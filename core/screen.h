// Screen layout, attributes and the direct-write primitives shared by every
// part of the program.
//
// Layout (rows and columns from 0): rows 0-13 the card stack (front frame
// rows 8-13, columns 0-75, its text rows 9-12); row 14 the status line
// (0-4 WAIT/mute, 6-9 indicators L C N S, 11-30 date and time or call timer,
// 33-44 card file title, 47-79 speech status); row 15 the message line;
// rows 16-24 the help area.
#pragma once
#include <cstdint>

inline constexpr int kRowStatus = 14;
inline constexpr int kRowMessage = 15;
inline constexpr int kRowHelpTop = 16;

// Display flags: bit 0 set when the adapter is monochrome.
inline constexpr std::uint16_t kMonochrome = 0x0001;

struct ScreenState {
  std::uint16_t display_flags = 0;  // kMonochrome
  bool use_color = true;            // colour setting (configuration record)
  int wait_level = 0;
  bool insert_mode = false;         // card editor: insert (block) or overwrite (underline)
};

extern ScreenState g_screen;

void screen_reset();

// Attribute sets chosen by the colour setting.
std::uint8_t attr_lower_area();   // rows 15-24 when cleared, help area: 0x07 / 0x17
std::uint8_t attr_message();      // row 15: 0x0F / 0x1E
std::uint8_t attr_status();       // row 14: 0x70 / 0x30
std::uint8_t attr_autoredial();   // 0x8F / 0x9E
bool screen_color();              // colour attributes in use

void screen_write_chars(int row, int column, std::uint16_t display_flags, const void* text, int count);
// Shorthands with the program's display flags.
void screen_write(int row, int column, const char* text, int count);
void screen_write(int row, int column, const char* text);
void screen_fill_attr(int row, int column, std::uint8_t attr, int count);

void show_wait();
void clear_wait();
void wait_enter();
void wait_leave();

// Cursor shape of the card editor's insert or overwrite mode.
void cursor_shape_for_mode();

// Writes the digits of value (0..32767) at the cursor, which advances.
void format_decimal(char*& cursor, int value, int width);
void copy_nth_word(char*& cursor, int n, const char* list);
char* make_file_name(const char* name, const char* extension, char* out);
