/*
 * Ends the run on a fatal error by throwing ProgramExit. Both system_error forms store the error
 * in g_system_error, run the clean-up and then write one line on row 0. The report has to come
 * last, because the clean-up sets a text mode that clears the screen.
 */
#include "core/system_error.h"

#include <cstring>

#include "core/screen.h"
#include "pc/video.h"

SystemErrorState g_system_error;

namespace {
[[noreturn]] void report_and_end() {
  char line[81];
  int length = 0;
  // Only these three codes show the caller's text; any other code shows its number and the detail,
  // even when a text was stored.
  if (g_system_error.code >= 0x8000 && g_system_error.code <= 0x8002) {
    length = g_system_error.length;
    std::memcpy(line, g_system_error.text, static_cast<std::size_t>(length));
  } else {
    char* cursor = line;
    std::memcpy(cursor, "System Error ", 13);
    cursor += 13;
    int code = g_system_error.code;
    format_decimal(cursor, code < 0 ? -code : code, 0);
    *cursor++ = ',';
    *cursor++ = ' ';
    int detail = g_system_error.detail;
    if (detail < 0) *cursor++ = '-';
    // The detail's absolute value; values past 32767 keep all their digits.
    long magnitude = detail < 0 ? -static_cast<long>(detail) : detail;
    char digits[12];
    int n = 0;
    // Digits come out lowest first and are copied back reversed: 305 is collected as 5, 0, 3.
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude > 0);
    while (n > 0) *cursor++ = digits[--n];
    length = static_cast<int>(cursor - line);
  }
  bios_set_cursor(0, 0);
  screen_write_chars(0, 0, g_screen.display_flags, line, length);
  bios_set_cursor(1, 0);
  throw ProgramExit{kExitSystemError};
}

void run_cleanup_once() {
  // Set before the call, so that a system_error raised inside the clean-up goes straight to the
  // report instead of starting the clean-up again.
  g_system_error.in_cleanup = true;
  if (g_system_error.cleanup) g_system_error.cleanup();
  // The clean-up ends in an 80 x 25 text mode with a cleared screen.
  bios_set_mode(video_is_monochrome_adapter() ? 7 : 3);
}
}  // namespace

void system_error(int code, int detail) {
  if (g_system_error.in_cleanup) report_and_end();  // report the first error
  g_system_error.code = code;
  g_system_error.detail = detail;
  run_cleanup_once();
  report_and_end();
}

void system_error(int code, int length, const char* text) {
  if (g_system_error.in_cleanup) report_and_end();
  g_system_error.code = code;
  g_system_error.detail = 0;
  if (length < 0) length = 0;
  if (length > 80) length = 80;
  g_system_error.length = length;
  std::memcpy(g_system_error.text, text, static_cast<std::size_t>(length));
  g_system_error.text[length] = '\0';
  run_cleanup_once();
  report_and_end();
}

// Runs no clean-up and shows nothing itself.
void program_exit(int status) { throw ProgramExit{status}; }
