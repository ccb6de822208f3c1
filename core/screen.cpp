// Screen primitives: direct writes into the text video memory, the WAIT
// field and the small text helpers.
#include "core/screen.h"

#include <cstring>

#include "core/loop_state.h"
#include "pc/video.h"

ScreenState g_screen;

void screen_reset() { g_screen = ScreenState{}; }

bool screen_color() { return g_screen.use_color && !(g_screen.display_flags & kMonochrome); }

std::uint8_t attr_lower_area() { return screen_color() ? 0x17 : 0x07; }
std::uint8_t attr_message() { return screen_color() ? 0x1E : 0x0F; }
std::uint8_t attr_status() { return screen_color() ? 0x30 : 0x70; }
std::uint8_t attr_autoredial() { return screen_color() ? 0x9E : 0x8F; }

void screen_write_chars(int row, int column, std::uint16_t, const void* text, int count) {
  // The display flags chose the segment and the retrace wait on the PC; our
  // adapter has one memory and no snow, so only the offset matters.
  const auto* bytes = static_cast<const std::uint8_t*>(text);
  int offset = (row * kScreenColumns + column) * 2;
  for (int i = 0; i < count; ++i) video_poke(offset + i * 2, bytes[i]);
}

void screen_write(int row, int column, const char* text, int count) {
  screen_write_chars(row, column, g_screen.display_flags, text, count);
}

void screen_write(int row, int column, const char* text) {
  screen_write(row, column, text, static_cast<int>(std::strlen(text)));
}

void screen_fill_attr(int row, int column, std::uint8_t attr, int count) {
  int offset = (row * kScreenColumns + column) * 2 + 1;
  for (int i = 0; i < count; ++i) video_poke(offset + i * 2, attr);
}

void cursor_shape_for_mode() {
  if (g_screen.insert_mode) {
    bios_set_cursor_type(1, 7);
  } else {
    bios_set_cursor_type(6, 7);
  }
}

void show_wait() {
  g_screen.wait_level = 1;
  screen_write(kRowStatus, 0, " WAIT", 5);
}

void clear_wait() {
  screen_write(kRowStatus, 0, g_loop.muted ? " mute" : "     ", 5);
  g_screen.wait_level = 0;
}

// The nested forms keep their count: show_wait on its own sets the level
// to 1, which would make nesting deeper than one level end too early.
void wait_enter() {
  int level = g_screen.wait_level + 1;
  show_wait();
  g_screen.wait_level = level;
}

void wait_leave() {
  --g_screen.wait_level;
  if (g_screen.wait_level <= 0) clear_wait();
}

void format_decimal(char*& cursor, int value, int width) {
  char digits[6];
  int v = value;
  for (int i = 5; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  int first = 0;
  if (width > 0) {
    first = width > 6 ? 0 : 6 - width;
    for (int i = 6; i < width; ++i) *cursor++ = '0';
  } else {
    while (first < 5 && digits[first] == '0') ++first;
  }
  for (int i = first; i < 6; ++i) *cursor++ = digits[i];
}

void copy_nth_word(char*& cursor, int n, const char* list) {
  const char* p = list;
  for (int skipped = 1; skipped < n; ++skipped) {
    while (*p && *p != ' ') ++p;
    if (*p == ' ') ++p;
  }
  while (*p && *p != ' ') *cursor++ = *p++;
  *cursor++ = ' ';
}

char* make_file_name(const char* name, const char* extension, char* out) {
  char* o = out;
  for (const char* p = name; *p && *p != '.'; ++p) *o++ = *p;
  for (const char* p = extension; *p; ++p) *o++ = *p;
  *o = '\0';
  return out;
}
