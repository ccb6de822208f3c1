// Start-up: the directory buffers and the command line.
//
// Data model. `g_start` holds the three directory buffers (64 bytes each,
// NUL-terminated, "X:\path" form; empty means the current directory), the
// compression codes for new recordings and the options of the Linux command
// line that come before the DOS-style arguments.
#pragma once
#include <cstdint>
#include <string>

inline constexpr int kDirectoryBuffer = 64;
inline constexpr int kMaxDirectoryArgument = 58;

struct StartState {
  char start_directory[kDirectoryBuffer] = {};
  char card_directory[kDirectoryBuffer] = {};
  char speech_directory[kDirectoryBuffer] = {};
  // The banner and the introduction page at the start of the run: set by
  // the program's run unless --no-banner is given, so runs in-process (the
  // tests) start at the card screen unless they ask for them.
  bool greeting = false;
  // The first card screen names the card directory when this start created
  // a card file there: set by the program's run as `greeting` is.
  bool new_files_notice = false;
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
// An argument that names a host directory (start_host_directory_argument)
// sets the card or speech directory to it (start_use_host_directory).
void start_read_arguments(int argc, char** argv, int first);

// A command-line argument that names a host directory rather than a DOS
// one: "PATH/c" or "PATH/s" where PATH itself holds a '/' (an absolute
// path, "./cards", "cards/2024"), which the DOS rule would cut at its first
// '/'; and an absolute PATH alone ("/home/me/cards", the card directory)
// that holds a further '/' or is an existing directory. `letter` is 'c' or
// 's' with the host path, or 0 for an argument that the DOS rule reads
// ("CARDS/c", "/o", "/d").
struct HostDirectoryArgument {
  char letter = 0;
  std::string path;
};
HostDirectoryArgument start_host_directory_argument(const char* argument);

// Results of start_use_host_directory.
inline constexpr int kHostDirectoryMissing = -1;  // not an existing directory
inline constexpr int kHostDirectoryNoDrive = -2;  // every drive letter is taken

// Makes the host directory `path` (absolute, or relative to the start
// directory) the card ('c') or speech ('s') directory: the root of the
// drive that already has it as its root, else of the first unmapped drive
// from D: on. 0, or kHostDirectoryMissing / kHostDirectoryNoDrive with the
// directory unchanged.
int start_use_host_directory(char letter, const char* path);

// The host path of a directory buffer of g_start, "" when it does not
// resolve.
std::string start_host_path(const char* directory);
