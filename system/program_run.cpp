// Running another program to its end: see system/program_run.h.
#include "system/program_run.h"

#include <string>
#include <vector>

#include "pc/drives.h"
#include "pc/pty_program.h"
#include "system/console_hooks.h"

namespace {
bool stop_requested() { return console_termination_requested(); }
}  // namespace

int run_program(const char* name, const char* const* arguments, const char* directory) {
  std::string host;
  const char* dos_dir = directory != nullptr && directory[0] != '\0' ? directory : ".";
  int error = drives_resolve(dos_dir, DriveLookup::kDirectory, host);
  if (error != 0) return error;
  std::string file = name;
  // A DOS path (a drive letter or a backslash in it) names a file on a drive.
  if (file.find('\\') != std::string::npos || (file.size() >= 2 && file[1] == ':')) {
    std::string resolved;
    error = drives_resolve(name, DriveLookup::kExisting, resolved);
    if (error != 0) return error;
    file = resolved;
  }
  std::vector<const char*> argv{file.c_str()};
  for (const char* const* a = arguments; a != nullptr && *a != nullptr; ++a) argv.push_back(*a);
  argv.push_back(nullptr);
  PtyProgramOptions options;
  options.stop_requested = stop_requested;
  int result = pty_program_start(argv.data(), host.c_str(), options, error);
  if (result == kPtyNotStarted) return error;
  if (result == kPtyStopRequest) {
    // A termination request: the program has had the signal and ends now;
    // then this program saves and ends.
    pty_program_end();
    result = 0;
  }
  return result;
}
