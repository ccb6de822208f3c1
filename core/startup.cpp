/*
 * Fills the start-up directories from the DOS-style command line. All three first get the current
 * directory; then an argument with a slash may replace the card or speech directory, or switch on
 * an option. A replacement goes through the normalizer, which adds a missing drive and leading
 * backslash.
 */
#include "core/startup.h"

#include <cstring>

#include "core/loop_state.h"
#include "system/dos.h"
#include "system/var_cnf.h"

StartState g_start;

void start_reset() { g_start = StartState{}; }

void current_directory(char* buffer) {
  int drive = current_drive();
  buffer[0] = static_cast<char>('A' + drive);
  buffer[1] = ':';
  buffer[2] = '\\';
  if (dos_get_current_dir(drive, buffer + 3) != 0) buffer[3] = '\0';
}

// `length` counts the NUL, so 3 is the shortest text with a drive. With C current, CARDS becomes
// C:\CARDS and D:X becomes D:\X; a leading dot gives an empty buffer, an empty text the root.
void normalize_directory(const char* text, char* buffer, int length) {
  if (text[0] == '.') {
    buffer[0] = '\0';
    return;
  }
  int out = 0;
  int in = 0;
  if (length >= 3 && text[0] != '\0' && text[1] == ':') {
    buffer[out++] = text[0];
    buffer[out++] = ':';
    in = 2;
  } else {
    buffer[out++] = static_cast<char>('A' + current_drive());
    buffer[out++] = ':';
  }
  if (text[in] != '\\') buffer[out++] = '\\';
  while (text[in] != '\0' && out < kDirectoryBuffer - 1) buffer[out++] = text[in++];
  buffer[out] = '\0';
}

void start_read_arguments(int argc, char** argv, int first) {
  g_loop.line_event_injection = false;
  current_directory(g_start.start_directory);
  std::memcpy(g_start.card_directory, g_start.start_directory, kDirectoryBuffer);
  std::memcpy(g_start.speech_directory, g_start.start_directory, kDirectoryBuffer);
  g_start.compression_high = 0;
  g_start.compression_low = 4;
  for (int i = first; i < argc; ++i) {
    const char* argument = argv[i];
    const char* slash = std::strchr(argument, '/');
    if (slash == nullptr) continue;
    char directory[256];
    auto length = static_cast<int>(slash - argument);
    char letter = static_cast<char>(slash[1] | 0x20);
    // 58 characters plus drive, colon, backslash and NUL make 62, within the 64-byte buffer. A
    // longer text is ignored, but its o or d switch still counts.
    if (length <= kMaxDirectoryArgument) {
      std::memcpy(directory, argument, static_cast<std::size_t>(length));
      directory[length] = '\0';
      if (letter == 'c') normalize_directory(directory, g_start.card_directory, length + 1);
      if (letter == 's') normalize_directory(directory, g_start.speech_directory, length + 1);
    }
    if (letter == 'o') {
      g_start.read_customization = true;
      var_cnf_read();
    }
    if (letter == 'd') g_loop.line_event_injection = true;
  }
}
