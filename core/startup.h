// Start-up: the directory buffers and the command line.
//
// Data model. `g_start` holds the three directory buffers (64 bytes each,
// NUL-terminated, "X:\path" form; empty means the current directory), the
// compression codes for new recordings and the options of the Linux command
// line that come before the DOS-style arguments.
#pragma once
#include <cstdint>

inline constexpr int kDirectoryBuffer = 64;
inline constexpr int kMaxDirectoryArgument = 58;

struct StartState {
  char start_directory[kDirectoryBuffer] = {};
  char card_directory[kDirectoryBuffer] = {};
  char speech_directory[kDirectoryBuffer] = {};
  int compression_high = 0;
  int compression_low = 4;
  bool read_customization = false;  // the /o switch
  // The banner and the introduction page at the start of the run: set by
  // the program's run unless --no-banner is given, so runs in-process (the
  // tests) start at the card screen unless they ask for them.
  bool greeting = false;
  // The sound file of --wav (or OMBREL_WAV), or none: set by the run, opened
  // only once the start-up checks have passed (system/startup_checks.h).
  const char* wav_path = nullptr;
};

extern StartState g_start;

void start_reset();
// "X:\dir" of the current drive and its current directory.
void current_directory(char* buffer);
void normalize_directory(const char* text, char* buffer, int length);
// The DOS-style arguments (argv[first..argc-1]); never rejects anything.
void start_read_arguments(int argc, char** argv, int first);
