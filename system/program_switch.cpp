// Another program from the DOS command: see system/program_switch.h.
#include "system/program_switch.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/beep.h"
#include "pc/drives.h"
#include "pc/idle.h"
#include "pc/keyboard.h"
#include "pc/pty_program.h"
#include "pc/terminal.h"
#include "pc/video.h"
#include "system/console_hooks.h"
#include "system/dos.h"

SwitchState g_switch;

void switch_reset() { g_switch = SwitchState{}; }

namespace {

bool stop_requested() { return console_termination_requested(); }

// The host directory of the DOS directory `dos_dir` (nullptr or "": the
// current one). 0, or a DOS error code.
int host_directory(const char* dos_dir, std::string& host) {
  const char* path = dos_dir != nullptr && dos_dir[0] != '\0' ? dos_dir : ".";
  return drives_resolve(path, DriveLookup::kDirectory, host);
}

const char* command_processor() {
  for (const char* name : {"COMSPEC", "SHELL"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "/bin/sh";
}

bool sh_family(const char* processor) {
  const char* base = std::strrchr(processor, '/');
  base = base != nullptr ? base + 1 : processor;
  for (const char* name : {"sh", "bash", "dash", "ksh", "mksh", "zsh", "ash", "busybox"}) {
    if (std::strcmp(base, name) == 0) return true;
  }
  return false;
}

// The command's last directory becomes the DOS current directory when it
// lies on a drive: the drive with the longest host directory that holds it.
void follow_directory(const std::string& host) {
  if (host.empty() || host[0] != '/') return;
  int best = -1;
  std::size_t best_length = 0;
  for (int d = 0; d < kDriveCount; ++d) {
    const Drive& drive = g_drives.drive[static_cast<std::size_t>(d)];
    if (!drive.mapped) continue;
    const std::string& root = drive.root;
    bool inside = root == "/" || host == root ||
                  (host.compare(0, root.size(), root) == 0 && host.size() > root.size() && host[root.size()] == '/');
    if (inside && (best < 0 || root.size() > best_length)) {
      best = d;
      best_length = root.size();
    }
  }
  if (best < 0) return;
  std::string below = host.substr(best_length);
  std::string dos = std::string(1, static_cast<char>('A' + best)) + ":\\";
  for (char c : below) {
    if (c == '/') {
      if (dos.back() != '\\') dos += '\\';
    } else {
      dos += c;
    }
  }
  int drive_before = current_drive();
  dos_select_drive(best);
  if (drives_change_dir(dos.c_str()) != 0) dos_select_drive(drive_before);
}

// The command text of a DOS command tail: "/c " taken off the front, the
// carriage return and what follows it off the end.
std::string command_of(const char* tail) {
  std::string command = tail;
  if (command.size() >= 3 && command[0] == '/' && (command[1] == 'c' || command[1] == 'C') && command[2] == ' ') {
    command.erase(0, 3);
  }
  std::size_t end = command.find('\r');
  if (end != std::string::npos) command.erase(end);
  return command;
}

// What a run of the program gives the caller: kPtyEnded or kPtySuspended,
// or the DOS error code of a program that could not be started.
int finish_result(int result, int dos_error) {
  if (result == kPtyNotStarted) return dos_error;
  if (result == kPtyStopRequest) {
    // A termination request: the program has had the signal; it ends now,
    // then this program saves and ends.
    pty_program_end();
    return 0;
  }
  return result;
}

}  // namespace

bool program_switch_suspended() { return pty_program_suspended(); }

int program_switch(const char* tail, bool, bool, const char* argument) {
  PtyProgramOptions options;
  options.hot_key = true;
  options.stop_requested = stop_requested;
  if (pty_program_suspended()) {
    int result = finish_result(pty_program_resume(options), 0);
    if (result == kPtyEnded) follow_directory(pty_program_directory());
    return result;
  }
  std::string host;
  if (host_directory(nullptr, host) != 0) return kDosErrPathNotFound;
  const char* processor = command_processor();
  std::string command = command_of(tail);
  options.report_directory = sh_family(processor);
  if (argument != nullptr && !options.report_directory) {
    // No shell whose quoting is known: the command's word itself runs,
    // with the argument beside it.
    const char* direct[] = {command.c_str(), argument, nullptr};
    int error = 0;
    int result = pty_program_start(direct, host.c_str(), options, error);
    return finish_result(result, error);
  }
  if (argument != nullptr) command += " \"$1\"";
  if (options.report_directory) command += "\npwd -P >&9";
  // sh -c COMMAND NAME ARGUMENT: NAME is the command's $0, ARGUMENT its $1.
  const char* argv[] = {processor, "-c", command.c_str(), processor, argument, nullptr};
  if (argument == nullptr) argv[3] = nullptr;
  int error = 0;
  int result = pty_program_start(argv, host.c_str(), options, error);
  result = finish_result(result, error);
  if (result == kPtyEnded) follow_directory(pty_program_directory());
  return result;
}

void swap_prompt(int which) {
  beep_error();
  const char* text = which == 0 ? kSwapToOther : kSwapToOmbrel;
  bios_teletype('\r');
  bios_teletype('\n');
  for (const char* p = text; *p != '\0'; ++p) bios_teletype(static_cast<std::uint8_t>(*p));
  bios_teletype('\r');
  bios_teletype('\n');
  // Console input without echo: one key word.
  while (bios_key_take() == 0) {
    if (console_termination_requested() || terminal_hangup()) return;
    idle_sleep();
  }
}

void program_switch_end() { pty_program_end(); }
