#include "core/run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "cardui/card_display.h"
#include "cardui/card_editor.h"
#include "cardui/card_file_hooks.h"
#include "cardui/card_operations.h"
#include "cardui/line_input.h"
#include "cardui/status_title.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "cards/managed_file.h"
#include "cards/next_alarm.h"
#include "core/beep.h"
#include "core/keys.h"
#include "core/loop_state.h"
#include "core/dos_command.h"
#include "core/find_command.h"
#include "core/help.h"
#include "core/main_loop.h"
#include "core/poll.h"
#include "core/screen.h"
#include "core/speech_commands.h"
#include "core/startup.h"
#include "core/system_error.h"
#include "dates/alarm.h"
#include "dates/calendar_page.h"
#include "exchange/exchange.h"
#include "pc/desktop_notify.h"
#include "pc/drives.h"
#include "pc/serial.h"
#include "pc/idle.h"
#include "pc/keyboard.h"
#include "pc/speaker.h"
#include "pc/terminal.h"
#include "pc/timer.h"
#include "pc/video.h"
#include "pc/wav_writer.h"
#include "phone/modem_dial.h"
#include "speech/prompts.h"
#include "speech/speech_file.h"
#include "speech/speech_player.h"
#include "speech/speech_tick.h"
#include "system/console_hooks.h"
#include "system/board.h"
#include "system/config.h"
#include "system/dos.h"
#include "system/program_switch.h"
#include "system/shell_screen.h"
#include "system/shutdown.h"
#include "system/startup_checks.h"
#include "system/tick_hook.h"
#include "system/var_cnf.h"

#ifndef OMBREL_VERSION
#define OMBREL_VERSION "0.1"
#endif

namespace {
struct LinuxOptions {
  const char* wav = nullptr;
  const char* cards = nullptr;   // --cards DIR
  const char* speech = nullptr;  // --speech DIR
  const char* com[kSerialPorts] = {nullptr, nullptr};
  int first_dos_argument = 1;
  bool help = false;
  bool version = false;
  bool no_banner = false;
  bool no_alarm_bell = false;
  bool no_alarm_notify = false;
  bool no_prompts = false;
  bool window = false;  // --window
  bool where = false;
  char error[160] = {};  // the first error of the command line, one line
};

// An environment switch: set and neither empty nor "0".
bool env_flag(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// GNU-style long options come first; everything from the first argument
// that is not one of them on is a DOS-style argument.
LinuxOptions read_linux_options(int argc, char** argv) {
  LinuxOptions o;
  int i = 1;
  for (; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--") == 0) {
      ++i;
      break;
    }
    if (std::strncmp(a, "--", 2) != 0) break;
    if (std::strcmp(a, "--help") == 0) {
      o.help = true;
    } else if (std::strcmp(a, "--version") == 0) {
      o.version = true;
    } else if (std::strcmp(a, "--no-banner") == 0) {
      o.no_banner = true;
    } else if (std::strcmp(a, "--no-alarm-bell") == 0) {
      o.no_alarm_bell = true;
    } else if (std::strcmp(a, "--no-alarm-notify") == 0) {
      o.no_alarm_notify = true;
    } else if (std::strcmp(a, "--no-prompts") == 0) {
      o.no_prompts = true;
    } else if (std::strcmp(a, "--window") == 0) {
      o.window = true;
    } else if (std::strcmp(a, "--where") == 0) {
      o.where = true;
    } else if (std::strncmp(a, "--cards", 7) == 0 || std::strncmp(a, "--speech", 8) == 0) {
      bool cards = a[2] == 'c';
      const char* rest = a + (cards ? 7 : 8);
      const char* directory = *rest == '=' ? rest + 1 : *rest == '\0' && i + 1 < argc ? argv[++i] : nullptr;
      if (o.error[0]) continue;
      if (*rest != '=' && *rest != '\0') {
        std::snprintf(o.error, sizeof o.error, "unknown option '%.80s'", a);
      } else if (directory == nullptr || *directory == '\0') {
        std::snprintf(o.error, sizeof o.error, "%s needs a value: the %s directory", cards ? "--cards" : "--speech",
                      cards ? "card file" : "recordings'");
      } else {
        (cards ? o.cards : o.speech) = directory;
      }
    } else if (std::strncmp(a, "--wav=", 6) == 0) {
      o.wav = a + 6;
    } else if (std::strcmp(a, "--wav") == 0) {
      if (i + 1 < argc) {
        o.wav = argv[++i];
      } else if (!o.error[0]) {
        std::snprintf(o.error, sizeof o.error, "--wav needs a value: the sound file");
      }
    } else if (std::strncmp(a, "--com1", 6) == 0 || std::strncmp(a, "--com2", 6) == 0) {
      int port = a[5] - '1';
      const char* device = a[6] == '=' ? a + 7 : a[6] == '\0' && i + 1 < argc ? argv[++i] : nullptr;
      if (o.error[0]) continue;
      if (a[6] != '=' && a[6] != '\0') {
        std::snprintf(o.error, sizeof o.error, "unknown option '%.80s'", a);
      } else if (device == nullptr || *device == '\0' || std::strlen(device) >= kSerialPathSize) {
        std::snprintf(o.error, sizeof o.error, "--com%d needs a value: the serial device", port + 1);
      } else {
        o.com[port] = device;
      }
    } else if (std::strncmp(a, "--drive=", 8) == 0 || std::strcmp(a, "--drive") == 0) {
      const char* mapping = a[7] == '=' ? a + 8 : (i + 1 < argc ? argv[++i] : nullptr);
      if (o.error[0]) continue;
      if (mapping == nullptr) {
        std::snprintf(o.error, sizeof o.error, "--drive needs a value: LETTER=DIRECTORY");
      } else if (std::strlen(mapping) < 3 || mapping[1] != '=' || drives_map(mapping[0], mapping + 2) != 0) {
        std::snprintf(o.error, sizeof o.error, "--drive needs LETTER=DIRECTORY with an existing directory, not '%.80s'",
                      mapping);
      }
    } else if (!o.error[0]) {
      std::snprintf(o.error, sizeof o.error, "unknown option '%.80s'", a);
    }
  }
  o.first_dos_argument = i;
  // A directory named as a host path must be there: the DOS forms are
  // checked by the start-up checks, but a host path that the user typed is
  // named back to them at once.
  auto check = [&o](const char* path, const char* from) {
    if (o.error[0]) return;
    char* real = ::realpath(path, nullptr);
    struct stat st {};
    bool directory = real != nullptr && ::stat(real, &st) == 0 && S_ISDIR(st.st_mode);
    std::free(real);
    if (!directory) std::snprintf(o.error, sizeof o.error, "no such directory '%.60s' (%.60s)", path, from);
  };
  if (o.cards) check(o.cards, "--cards");
  if (o.speech) check(o.speech, "--speech");
  for (int a = i; a < argc; ++a) {
    HostDirectoryArgument host = start_host_directory_argument(argv[a]);
    if (host.letter != 0) check(host.path.c_str(), argv[a]);
  }
  return o;
}

// --where: the directories this start would use, one a line.
int print_directories(const LinuxOptions& options, int argc, char** argv) {
  start_read_arguments(argc, argv, options.first_dos_argument);
  if (options.cards) start_use_host_directory('c', options.cards);
  if (options.speech) start_use_host_directory('s', options.speech);
  std::string cards = start_host_path(g_start.card_directory);
  std::string speech = start_host_path(g_start.speech_directory);
  std::string start = start_host_path(g_start.start_directory);
  std::printf("card files: %s\nrecordings: %s\no.cnf, o.dif: %s\n", cards.empty() ? "(not found)" : cards.c_str(),
              speech.empty() ? "(not found)" : speech.c_str(), start.c_str());
  return cards.empty() || speech.empty() ? kExitStartFailed : kExitOk;
}
}  // namespace

namespace {
// The hooks through which lower layers reach the card editor and the
// shutdown. Registered with every reset, so a test that starts from the
// program's reset runs the program as it is wired.
void program_hooks_register() {
  g_poll_hooks.edit_key = card_edit_key;
  g_poll_hooks.termination = shutdown_on_termination_request;
  g_speech.esc_waiting = esc_pending;
  g_tick_hook.speech = speech_tick;
  g_prompts.play_list = speech_play_list;
  g_next_alarm.ring_due = alarm_ring_due;
  g_shell_screen.redraw = dos_screen_redraw;
  g_break_hooks.termination_save = shutdown_on_termination_request;
}
}  // namespace

void program_reset(bool monochrome) {
  video_reset(monochrome);
  keyboard_reset();
  key_queues_reset();
  loop_globals_reset();
  poll_reset();
  screen_reset();
  if (video_is_monochrome_adapter()) g_screen.display_flags |= kMonochrome;
  start_reset();
  line_input_reset();
  status_title_reset();
  g_system_error = SystemErrorState{};
  timer_reset();
  idle_reset();
  dos_reset();
  critical_error_reset();
  managed_reset();
  index_reset();
  card_files_reset();
  undo_reset();
  config_reset();
  startup_checks_reset();
  shutdown_reset();
  g_tick_hook = TickHookState{};
  g_board = BoardState{};
  card_stack_reset();
  calendar_page_reset();
  card_file_notice_reset();
  command_loop_reset();
  find_reset();
  help_reset();
  next_alarm_reset();
  speech_reset();
  serial_reset();
  dial_reset();
  speech_tick_reset();
  prompts_reset();
  speech_clipboard_reset();
  alarm_reset();
  desktop_notify_reset();
  switch_reset();
  g_shell_screen = ShellScreenHooks{};
  custom_text_reset();
  poll_hooks_reset();
  g_break_hooks = BreakHooks{};
  program_hooks_register();
}

void run_print_usage(const char* program) {
  std::printf(
      "Usage: %s [--cards DIR] [--speech DIR] [--where] [--drive X=DIR]... [--wav FILE] [--no-banner] [--no-prompts] [--window] [--com1 DEVICE] [--com2 DEVICE] [--no-alarm-bell] [--no-alarm-notify] [DIR/c] [DIR/s] [/o] [/d]\n"
      "Telephone manager with five card files, on an 80 x 25 terminal.\n"
      "The card files (*.cds) and recordings (*.spc) are kept in the directory\n"
      "Ombrel is started in unless one of the forms below names another.\n\n"
      "  --cards DIR    the card file directory (a host path)\n"
      "  --speech DIR   the directory of the recordings (a host path)\n"
      "  DIR/c          card file directory: a host path (/home/me/cards/c, ./cards/c)\n"
      "                 or the DOS form (CARDS/c, \\WORK\\CARDS/c); an absolute path\n"
      "                 alone (/home/me/cards) names the card file directory too\n"
      "  DIR/s          speech file directory, in the same forms\n"
      "  --where        print the directories this start would use, and end\n"
      "  /o             read the customization file var.cnf\n"
      "  /d             Shift- and Ctrl-function keys simulate telephone line events\n"
      "  --drive X=DIR  make DIR the DOS drive X: (drive C: is the start directory)\n"
      "  --wav FILE     write the speaker's sound to FILE (WAV) instead of the audio device\n"
      "  --no-banner    start at the card screen, without the banner and the introduction\n"
      "                 (also OMBREL_NO_BANNER=1)\n"
      "  --no-prompts   no spoken prompts (the tunes of messages and questions)\n"
      "                 (also OMBREL_NO_PROMPTS=1)\n"
      "  --window       show the screen and take the keys in a window of its own\n"
      "                 (SDL2; also OMBREL_WINDOW=1)\n"
      "  --com1 DEVICE  the serial device of the modem port COM1 (default /dev/ttyS0;\n"
      "                 also OMBREL_COM1), e.g. /dev/ttyACM0 for a USB modem\n"
      "  --com2 DEVICE  the same for COM2 (default /dev/ttyS1; also OMBREL_COM2)\n"
      "  --no-alarm-bell\n"
      "                 a ringing alarm sends no terminal bell (also OMBREL_NO_ALARM_BELL=1)\n"
      "  --no-alarm-notify\n"
      "                 a ringing alarm raises no desktop notification\n"
      "                 (also OMBREL_NO_ALARM_NOTIFY=1)\n"
      "  --help, --version\n",
      program);
}

int run_program_main(int argc, char** argv) {
  if (drives_init_from_cwd() != 0) {
    std::fprintf(stderr, "ombrel: cannot read the current directory\n");
    return kExitStartFailed;
  }
  LinuxOptions options = read_linux_options(argc, argv);
  if (options.help) {
    run_print_usage(argv[0]);
    return 0;
  }
  if (options.version) {
    std::printf("ombrel %s\n", OMBREL_VERSION);
    return 0;
  }
  if (options.error[0]) {
    std::fprintf(stderr, "ombrel: %s (see --help)\n", options.error);
    return kExitStartFailed;
  }

  terminal_use_window(options.window || env_flag("OMBREL_WINDOW"));
  program_reset(terminal_wants_monochrome());
  help_use_host_directories();
  if (options.where) return print_directories(options, argc, argv);
  // export and import work on the card files without the screen.
  if (options.first_dos_argument < argc && exchange_command(argv[options.first_dos_argument])) {
    return exchange_main(argc, argv, options.first_dos_argument, options.cards, options.speech);
  }
  for (int port = 0; port < kSerialPorts; ++port) {
    const char* device = options.com[port] ? options.com[port] : std::getenv(port == 0 ? "OMBREL_COM1" : "OMBREL_COM2");
    if (device && *device && serial_set_device(port, device) != 0) {
      std::fprintf(stderr, "ombrel: the serial device name '%.80s' is too long\n", device);
      return kExitStartFailed;
    }
  }
  // Beyond the speaker's reminder, a ringing alarm flags the terminal and
  // the desktop unless the options or the environment say no.
  g_alarm.bell = !options.no_alarm_bell && !env_flag("OMBREL_NO_ALARM_BELL");
  g_desktop_notify.enabled = !options.no_alarm_notify && !env_flag("OMBREL_NO_ALARM_NOTIFY");
  g_prompts.quiet = options.no_prompts || env_flag("OMBREL_NO_PROMPTS");
  // The sound file is only looked at here: it is emptied once the start-up
  // checks have passed and shown it is none of the program's own files.
  const char* wav = options.wav ? options.wav : std::getenv("OMBREL_WAV");
  if (wav && *wav) {
    int usable = wav_writer_check(wav);
    if (usable != 0) {
      const char* why = usable == kWavNotAFile ? "not a regular file" : std::strerror(errno);
      std::fprintf(stderr, "ombrel: cannot write the sound file '%s': %s\n", wav, why);
      return kExitStartFailed;
    }
  } else {
    wav = nullptr;
    speaker_open(nullptr);
  }

  // A file size limit then acts as a full disk (a short write), which the
  // card files handle, instead of killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  // The signal handlers are in place before the terminal is taken and stay
  // until it is given back, so no signal finds the terminal in our modes
  // without a handler.
  console_signals_install();
  if (terminal_start() != 0) {
    console_signals_remove();
    speaker_close();
    return kExitNotTerminal;
  }

  int status = kExitOk;
  try {
    start_read_arguments(argc, argv, options.first_dos_argument);
    // The long options were checked above; they win over the DOS forms.
    if (options.cards) start_use_host_directory('c', options.cards);
    if (options.speech) start_use_host_directory('s', options.speech);
    const char* no_banner = std::getenv("OMBREL_NO_BANNER");
    g_start.new_files_notice = true;
    g_start.greeting = !options.no_banner && !(no_banner && *no_banner && std::strcmp(no_banner, "0") != 0);
    g_start.wav_path = wav;
    main_loop();
  } catch (const ProgramExit& exit) {
    status = exit.status;
  }
  // A program still suspended (or running, after a termination) ends
  // with this one.
  program_switch_end();
  speaker_close();
  terminal_stop();
  console_signals_remove();
  if (status == kExitSystemError || status == kExitStartFailed) {
    // Row 0 holds the error or the start-up message; show it where the user
    // is now, too.
    char line[81];
    int n = 0;
    for (int c = 0; c < 80; ++c) line[n++] = static_cast<char>(video_char_at(0, c));
    while (n > 0 && line[n - 1] == ' ') --n;
    line[n] = '\0';
    std::fprintf(stderr, "%s\n", line);
  }
  return status;
}
