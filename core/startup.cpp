/*
 * Turns the command-line arguments into the card and speech directories of g_start. Both begin as
 * copies of the current directory. Each argument is tried first as a host path, which is given a
 * drive letter with that path as its root, and only otherwise by the DOS rule, which cuts at the
 * first slash. A later argument can replace what an earlier one set. start_host_path goes the
 * other way, from a directory buffer back to the host.
 */
#include "core/startup.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "core/loop_state.h"
#include "pc/drives.h"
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

// `length` counts the terminating NUL, so 3 is the least that leaves room for a drive prefix. With
// C: current, "CARDS" becomes "C:\CARDS" and "D:X" becomes "D:\X"; a text that starts with a dot
// gives the empty string.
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
  for (int i = first; i < argc; ++i) {
    const char* argument = argv[i];
    HostDirectoryArgument host = start_host_directory_argument(argument);
    if (host.letter != 0) {
      if (start_use_host_directory(host.letter, host.path.c_str()) != 0) {
        // Never the start directory in its place: a directory that is not
        // there fails the start-up check of the card or speech directory.
        char* buffer = host.letter == 'c' ? g_start.card_directory : g_start.speech_directory;
        std::memcpy(buffer, "?:\\", 4);
      }
      continue;
    }
    const char* slash = std::strchr(argument, '/');
    if (slash == nullptr) continue;
    char directory[256];
    auto length = static_cast<int>(slash - argument);
    char letter = static_cast<char>(slash[1] | 0x20);
    // At most 58 characters plus a drive letter, colon, backslash and NUL make 62, which fits the
    // 64-byte buffer; a longer directory is ignored.
    if (length <= kMaxDirectoryArgument) {
      std::memcpy(directory, argument, static_cast<std::size_t>(length));
      directory[length] = '\0';
      if (letter == 'c') normalize_directory(directory, g_start.card_directory, length + 1);
      if (letter == 's') normalize_directory(directory, g_start.speech_directory, length + 1);
    }
    if (letter == 'o') var_cnf_read();
    if (letter == 'd') g_loop.line_event_injection = true;
  }
}

namespace {
bool is_host_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

HostDirectoryArgument start_host_directory_argument(const char* argument) {
  HostDirectoryArgument result;
  const char* first = std::strchr(argument, '/');
  const char* last = std::strrchr(argument, '/');
  if (first == nullptr) return result;
  char letter = static_cast<char>(last[1] | 0x20);
  if (first != last && (letter == 'c' || letter == 's') && last[2] == '\0') {
    result.letter = letter;
    result.path.assign(argument, static_cast<std::size_t>(last - argument));
    return result;
  }
  // One-letter options such as "/o" are left to the DOS rule because nothing follows their letter.
  // "/tmp", with its single slash, counts as a path only if that directory exists.
  if (first == argument && argument[1] != '\0' && argument[2] != '\0' &&
      (first != last || is_host_directory(argument))) {
    result.letter = 'c';
    result.path = argument;
  }
  return result;
}

int start_use_host_directory(char letter, const char* path) {
  // Resolving links and relative parts gives one spelling per directory, so the comparison with
  // the mapped roots finds a drive that already has it. realpath allocates its result, hence the
  // free after the copy.
  char* real = ::realpath(path, nullptr);
  if (real == nullptr) return kHostDirectoryMissing;
  std::string root(real);
  std::free(real);
  if (!is_host_directory(root)) return kHostDirectoryMissing;
  int drive = -1;
  for (int d = 0; d < kDriveCount && drive < 0; ++d) {
    const Drive& mapped = g_drives.drive[static_cast<std::size_t>(d)];
    if (mapped.mapped && mapped.root == root) drive = d;
  }
  // Index 3 is D:. A letter that drives_map refuses is passed over for the next unmapped one.
  for (int d = 3; d < kDriveCount && drive < 0; ++d) {
    if (g_drives.drive[static_cast<std::size_t>(d)].mapped) continue;
    if (drives_map(static_cast<char>('A' + d), root.c_str()) == 0) drive = d;
  }
  if (drive < 0) return kHostDirectoryNoDrive;
  char* buffer = letter == 'c' ? g_start.card_directory : g_start.speech_directory;
  buffer[0] = static_cast<char>('A' + drive);
  buffer[1] = ':';
  buffer[2] = '\\';
  buffer[3] = '\0';
  return 0;
}

std::string start_host_path(const char* directory) {
  std::string host;
  if (drives_resolve(directory, DriveLookup::kDirectory, host) != 0) return {};
  return host;
}
