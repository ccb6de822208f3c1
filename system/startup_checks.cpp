// The start-up checks: see system/startup_checks.h.
#include "system/startup_checks.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/next_alarm.h"
#include "cardui/card_file_hooks.h"
#include "cardui/line_input.h"
#include "core/help.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/screen.h"
#include "core/startup.h"
#include "core/system_error.h"
#include "dates/periodic.h"
#include "pc/drives.h"
#include "pc/speaker.h"
#include "pc/video.h"
#include "phone/billing.h"
#include "system/board.h"
#include "system/config.h"
#include "system/console_hooks.h"
#include "system/dos.h"
#include "system/shutdown.h"

// Takes the machine over step by step and records progress in `stage`, which the shutdown reads to
// decide whether o.cnf may be written. The checks on the card files and the speech directory
// either return, meaning passed, or end in start_failed, which never returns, so startup_checks
// tests no results itself.
StartupChecksState g_startup_checks;

namespace {
// The failed start: screen and hooks handed back, the message on row 0,
// the program ends.
[[noreturn]] void start_failed(const char* message, int length) {
  // Must come before the message: the shutdown blanks all rows and sets the video mode, which
  // would wipe text written earlier.
  shutdown(kExitStartFailed);
  bios_set_cursor(0, 0);
  screen_write(0, 0, message, length);
  bios_set_cursor(1, 0);
  program_exit(kExitStartFailed);
}

[[noreturn]] void start_failed(const char* message) {
  start_failed(message, static_cast<int>(std::strlen(message)));
}

void empty_input_queues() {
  LineEventQueue& events = g_queues.line_events;
  // Moving `read` up to `write` drops what is pending without touching the slots.
  events.read = events.write;
  KeyQueue& keys = g_queues.keys;
  keys.read = keys.write;
}

void set_start_values() {
  config_reset();
  g_loop.prompt_active = true;
  g_loop.typing_target = kNoTypingTarget;
  g_loop.recording_loaded = false;
  g_loop.call_start = -1;
  g_line_input.max_length = kInputMaxLength;
}

void open_card_files() {
  int result = card_files_open_all();
  if (result == 0) return;
  if (result == kCardFileCannotOpen) start_failed(kStartCardDirectoryMessage);
  if (result == kCardFileInUse) {
    char message[81];
    int length = card_file_in_use_message(message);
    start_failed(message, length);
  }
  // Every other non-zero result lands here, so a new result code of card_files_open_all needs its
  // own test above.
  start_failed(kStartTooManyCardsMessage);
}

void test_speech_directory() {
  if (g_start.speech_directory[0] == '\0') return;
  char here[kDirectoryBuffer];
  current_directory(here);
  if (change_directory(g_start.speech_directory) != 0) start_failed(kStartSpeechDirectoryMessage);
  change_directory(here);
}

// The files the program keeps, by the directory they live in: o.cnf,
// var.cnf and o.dif in the start directory, the card files in the card
// directory, the recordings (*.spc) in the speech directory, and o.msg
// wherever it is looked for.
enum OwnFiles : unsigned {
  kOwnStart = 1,
  kOwnCards = 2,
  kOwnSpeech = 4,
  kOwnHelp = 8,
};

bool ends_with_ignoring_case(const char* name, const char* end) {
  std::size_t n = std::strlen(name);
  std::size_t e = std::strlen(end);
  return n > e && strcasecmp(name + n - e, end) == 0;
}

// Whether `name` is one of the files `kinds` keeps in a directory. Without
// case, as DOS paths resolve.
bool own_name(unsigned kinds, const char* name) {
  if ((kinds & kOwnStart) != 0) {
    for (const char* own : {kConfigFileName, "var.cnf", kBillingFileName}) {
      if (strcasecmp(name, own) == 0) return true;
    }
  }
  if ((kinds & kOwnCards) != 0) {
    for (const char* own : kCardFileNames) {
      if (strcasecmp(name, own) == 0) return true;
    }
  }
  if ((kinds & kOwnSpeech) != 0 && ends_with_ignoring_case(name, ".spc")) return true;
  return strcasecmp(name, "o.msg") == 0;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

struct OwnDirectory {
  std::string host;
  unsigned kinds = 0;
};

// The host directory of a directory buffer ("X:\path", empty: the current
// directory); "" when it does not resolve.
std::string host_directory(const char* dos) {
  char here[kDirectoryBuffer];
  if (dos[0] == '\0') {
    current_directory(here);
    dos = here;
  }
  std::string host;
  return drives_resolve(dos, DriveLookup::kDirectory, host) == 0 ? host : std::string();
}

// The sound file opened as `fd` by `path` is one of the program's files:
// the same file as one of them (a link, another spelling), or a new name
// that one of them will take.
bool sound_file_is_own(int fd, const char* path) {
  struct stat file {};
  if (::fstat(fd, &file) != 0) return true;
  char* real = ::realpath(path, nullptr);
  if (real == nullptr) return true;
  std::string full = real;
  std::free(real);
  std::size_t slash = full.rfind('/');
  std::string parent = slash == 0 ? "/" : full.substr(0, slash);
  std::string base = full.substr(slash + 1);
  struct stat parent_stat {};
  if (::stat(parent.c_str(), &parent_stat) != 0) return true;

  const OwnDirectory directories[] = {
      {host_directory(g_start.start_directory), kOwnStart},
      {host_directory(g_start.card_directory), kOwnCards},
      {host_directory(g_start.speech_directory), kOwnSpeech},
      {g_help.program_directory, kOwnHelp},
      {g_help.data_directory, kOwnHelp},
  };
  for (const OwnDirectory& d : directories) {
    struct stat dir_stat {};
    if (d.host.empty() || ::stat(d.host.c_str(), &dir_stat) != 0) continue;
    if (same_file(parent_stat, dir_stat) && own_name(d.kinds, base.c_str())) return true;
    DIR* listing = ::opendir(d.host.c_str());
    if (listing == nullptr) continue;
    bool found = false;
    while (const dirent* entry = ::readdir(listing)) {
      if (!own_name(d.kinds, entry->d_name)) continue;
      struct stat own {};
      std::string own_path = d.host + "/" + entry->d_name;
      if (::stat(own_path.c_str(), &own) == 0 && S_ISREG(own.st_mode) && same_file(own, file)) {
        found = true;
        break;
      }
    }
    ::closedir(listing);
    if (found) return true;
  }
  return false;
}

// The sound file of the run, once every check has passed: a start that is
// refused never empties it. One that is a file of the program's own, or
// that cannot be written after all, ends the start; the card files, opened
// and checked by now, are closed cleanly first.
void open_sound_file() {
  if (g_start.wav_path == nullptr) return;
  int opened = speaker_open(g_start.wav_path, sound_file_is_own);
  if (opened == 0) return;
  std::string message;
  if (opened == kWavRefused) {
    message = std::string(kStartSoundFileOwnMessage) + g_start.wav_path;
  } else {
    message = std::string(kStartSoundFileMessage) + (opened == kWavNotAFile ? "not a regular file" : std::strerror(errno));
  }
  if (message.size() > static_cast<std::size_t>(kScreenColumns)) message.resize(static_cast<std::size_t>(kScreenColumns));
  speaker_open(nullptr);
  card_file_select(kSelectCloseAll);
  start_failed(message.c_str());
}
}  // namespace

void startup_checks_reset() { g_startup_checks = StartupChecksState{}; }

void startup_checks() {
  g_startup_checks.stage = StartupStage::kChecking;
  g_system_error.cleanup = shutdown_for_system_error;

  empty_input_queues();
  console_hooks_install();
  verify_save_off();
  if ((bios_equipment() & kEquipmentVideoMask) == kEquipmentMonochrome) {
    g_screen.display_flags |= kMonochrome;
  } else {
    g_screen.display_flags &= static_cast<std::uint16_t>(~kMonochrome);
  }
  set_start_values();

  config_load((g_screen.display_flags & kMonochrome) != 0);
  config_apply();
  g_startup_checks.stage = StartupStage::kConfigLoaded;

  board_reset();
  index_reset();
  card_file_hooks_register();
  open_card_files();
  test_speech_directory();
  open_sound_file();
  g_startup_checks.periodic_no_space = periodic_extend() == kPeriodicExtendNoSpace;
  next_alarm_refresh(kAlarmRefreshStartup);
  g_startup_checks.stage = StartupStage::kPassed;
}
