// The terminal front end: owns the tty for the run.
//
// Data model. `g_terminal` is the one record of the front end:
//  - the saved termios of standard input and whether the terminal still has
//    to be given back (`must_restore`, also read by signal handlers);
//  - the renderer's record of the screen (pc/term_screen.h), the size of
//    the terminal and whether the small-terminal notice is up;
//  - a self-pipe that SIGWINCH, SIGCONT, SIGTSTP and the core's termination
//    handlers write to, so a poll(2) wakes and a blocked frame is given up;
//  - the kitty keyboard protocol state and the hang-up flag;
//  - whether the graphics mode's image may be on the terminal (the way out
//    deletes it) and whether the next present must render (the graphics
//    query's answer came).
//
// Modes while running: raw input (no ISIG, so Ctrl-C arrives as byte 3; no
// IXON, no ICRNL; VMIN 0 and VTIME 0 instead of O_NONBLOCK, because standard
// input usually shares its open file with standard output and the shell),
// output through a second, non-blocking open of the terminal, no output
// processing (a line feed only moves down), the alternate screen, keypad
// application mode, bracketed paste, modifyOtherKeys level 1, xterm's
// metaSendsEscape (saved and restored with XTSAVE/XTRESTORE). DECCKM is left
// as the terminal has it: the decoder reads both cursor key forms. The kitty
// keyboard protocol is asked for without waiting (CSI ? u, then DA1); when
// the decoder sees the answer, flags 11 (disambiguate, event types, all keys
// as escape codes) are pushed, and popped again on the way out. The kitty
// graphics query goes between the two (pc/term_graphics.h), except to tmux,
// GNU screen and the Linux console: when the answer is OK, the graphics mode
// is shown as an image from the next frame on.
//
// Every way out restores the terminal: terminal_stop (normal end, also from
// atexit), a handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (restore,
// end another program that runs on our pseudo-terminal, then the previous
// action runs), std::terminate, and terminal_restore_async
// for the core's own signal handlers. The restore is a prebuilt string and a
// tcsetattr, both async-signal-safe, guarded by one flag so it runs once.
#include "pc/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/term_graphics.h"
#include "pc/term_keys.h"
#include "pc/term_screen.h"
#include "pc/video.h"
#include "pc/window.h"

namespace {

constexpr int kInFd = STDIN_FILENO;
constexpr int kOutFd = STDOUT_FILENO;
// How long a mode string may wait for a terminal that does not read before
// it is given up (the way out must not hang on a stalled terminal).
constexpr int kModeWriteWaitMs = 500;

constexpr char kEnterModes[] =
    "\x1b[?1049h"           // alternate screen
    "\x1b[?25l"             // no cursor until the first frame places it
    "\x1b="                 // keypad application mode
    "\x1b[?2004h"           // bracketed paste
    "\x1b[>4;1m"            // modifyOtherKeys
    "\x1b[?1036s\x1b[?1036h";  // metaSendsEscape, old value saved
// Sent once, at start: the answers do not change when the program continues.
// Between the two, the kitty graphics query (pc/term_graphics.h).
constexpr char kKeyboardQuery[] = "\x1b[?u";  // kitty keyboard protocol: flags?
constexpr char kDa1Query[] = "\x1b[c";  // DA1: every terminal answers, so the above can be told apart
constexpr char kKittyPush[] = "\x1b[>11u";
constexpr char kKittyPop[] = "\x1b[<u";
constexpr char kLeaveModes[] =
    "\x1b[?1036r"  // metaSendsEscape as it was
    "\x1b[>4m"     // modifyOtherKeys back to the default
    "\x1b[?2004l"
    "\x1b>"
    "\x1b[0m";
constexpr char kLeaveCursor[] = "\x1b[0 q\x1b[?25h";
constexpr char kLeaveCursorConsole[] = "\x1b[?0c\x1b[?25h";
constexpr char kLeaveScreen[] = "\x1b[?1049l";

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kCrashSignalCount = static_cast<int>(sizeof kCrashSignals / sizeof kCrashSignals[0]);

struct TerminalState {
  bool active = false;
  bool handlers_installed = false;
  termios saved{};
  volatile sig_atomic_t must_restore = 0;   // the terminal is in our modes
  volatile sig_atomic_t kitty_pushed = 0;
  volatile sig_atomic_t image_shown = 0;    // the graphics mode's image may be on the terminal
  volatile sig_atomic_t signal_winch = 0;
  volatile sig_atomic_t signal_cont = 0;
  volatile sig_atomic_t signal_tstp = 0;
  int wake_pipe[2] = {-1, -1};
  // The wall-clock watch of the long sleeps (wait_for_input): a
  // CLOCK_REALTIME timer, -1 when the host has none.
  int clock_fd = -1;
  bool clock_armed = false;
  // Our own open of the terminal for output, non-blocking, so a terminal
  // that stops reading never blocks the program (standard output's open
  // file is shared with standard input and the shell, and stays blocking).
  // Standard output itself when the terminal cannot be opened by name.
  int out_fd = kOutFd;
  struct sigaction old_winch {};
  struct sigaction old_cont {};
  struct sigaction old_tstp {};
  struct sigaction old_crash[kCrashSignalCount]{};
  std::terminate_handler old_terminate = nullptr;
  void (*crash_cleanup)() = nullptr;  // terminal_set_crash_cleanup
  // Restore strings, built at start so a signal handler only writes them.
  char leave[160] = {};
  std::size_t leave_length = 0;
  std::size_t leave_kitty_offset = 0;  // leave + offset skips the kitty pop
  bool linux_console = false;
  int columns = kScreenColumns;
  int rows = kScreenRows;
  bool too_small = false;
  int notice_columns = -1;  // size the notice on screen was made for
  int notice_rows = -1;
  std::uint32_t presented_generation = 0;
  bool render_due = false;  // the next present renders even an unchanged screen
  bool hangup = false;
  int da1_scan = 0;         // scanner state for the DA1 answer (ESC [ ? ... c)
  bool da1_seen = false;
  TermScreenState screen{};
  std::string out;
  // The window front end (pc/window.h) was asked for; `window` while it is
  // up, and every function below hands over to it.
  bool window_wanted = false;
  bool window = false;
};

TerminalState g_terminal;

void write_raw(const char* data, std::size_t length) {
  // Async-signal-safe: only write(2) and poll(2).
  while (length > 0) {
    ssize_t n = write(g_terminal.out_fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd out{g_terminal.out_fd, POLLOUT, 0};
        if (poll(&out, 1, kModeWriteWaitMs) > 0) continue;
      }
      return;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Write a frame; on a failure the screen is no longer known. While the
// terminal does not take the bytes, the frame waits for it, until a signal
// wakes the program (a termination request must be served at once): then
// the frame is given up and the next one is sent in full.
void send(const std::string& bytes) {
  if (g_terminal.hangup || bytes.empty()) return;
  const char* data = bytes.data();
  std::size_t length = bytes.size();
  while (length > 0) {
    ssize_t n = write(g_terminal.out_fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd fds[2] = {{g_terminal.out_fd, POLLOUT, 0}, {g_terminal.wake_pipe[0], POLLIN, 0}};
        nfds_t count = g_terminal.wake_pipe[0] >= 0 ? 2 : 1;
        int ready = poll(fds, count, -1);
        bool woken = count == 2 && (fds[1].revents & POLLIN);
        if ((ready >= 0 || errno == EINTR) && !woken) continue;  // writable, or try again
        term_screen_invalidate(g_terminal.screen);
        return;
      }
      if (errno == EIO || errno == EPIPE || errno == ENXIO) g_terminal.hangup = true;
      term_screen_invalidate(g_terminal.screen);
      return;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

void wake_write() {
  int saved_errno = errno;
  if (g_terminal.wake_pipe[1] >= 0) {
    char byte = 1;
    ssize_t ignored = write(g_terminal.wake_pipe[1], &byte, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

void on_winch(int) {
  g_terminal.signal_winch = 1;
  wake_write();
}

void on_cont(int) {
  g_terminal.signal_cont = 1;
  wake_write();
}

void on_tstp(int) {
  g_terminal.signal_tstp = 1;
  wake_write();
}

void on_crash(int sig, siginfo_t* info, void*) {
  terminal_restore_async();
  if (g_terminal.crash_cleanup != nullptr) g_terminal.crash_cleanup();
  for (int i = 0; i < kCrashSignalCount; ++i) {
    if (kCrashSignals[i] == sig) sigaction(sig, &g_terminal.old_crash[i], nullptr);
  }
  // A fault raised by the processor happens again on return, now reaching
  // the previous handler with its real details; a signal that was sent
  // (kill, raise, abort) is sent again.
  if (info == nullptr || info->si_code <= 0 || sig == SIGABRT) raise(sig);
}

void on_terminate() {
  terminal_restore_async();
  if (g_terminal.old_terminate != nullptr) g_terminal.old_terminate();
  std::abort();
}

void at_exit() { terminal_stop(); }

void install_crash_handlers() {
  if (g_terminal.handlers_installed) return;
  g_terminal.handlers_installed = true;
  struct sigaction action {};
  action.sa_sigaction = on_crash;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kCrashSignalCount; ++i) sigaction(kCrashSignals[i], &action, &g_terminal.old_crash[i]);
  g_terminal.old_terminate = std::set_terminate(on_terminate);
  std::atexit(at_exit);
}

void build_leave_string() {
  std::string leave = kKittyPop;
  g_terminal.leave_kitty_offset = leave.size();
  leave += kLeaveModes;
  leave += g_terminal.linux_console ? kLeaveCursorConsole : kLeaveCursor;
  leave += kLeaveScreen;
  std::memcpy(g_terminal.leave, leave.data(), leave.size());
  g_terminal.leave_length = leave.size();
}

// A second, non-blocking open of the terminal that standard output names
// (see TerminalState::out_fd).
int open_output() {
  const char* name = ttyname(kOutFd);
  if (name == nullptr) return kOutFd;
  int fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kOutFd;
  struct stat ours {}, theirs {};
  if (fstat(fd, &ours) != 0 || fstat(kOutFd, &theirs) != 0 || ours.st_rdev != theirs.st_rdev || !isatty(fd)) {
    close(fd);
    return kOutFd;
  }
  return fd;
}

void query_size() {
  winsize ws{};
  if (ioctl(kOutFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    g_terminal.columns = ws.ws_col;
    g_terminal.rows = ws.ws_row;
  } else {
    g_terminal.columns = kScreenColumns;
    g_terminal.rows = kScreenRows;
  }
  g_terminal.too_small = g_terminal.columns < kScreenColumns || g_terminal.rows < kScreenRows;
}

// The terminal's modes set to `modes`, again when a signal interrupts the
// call (async-signal-safe); false when the terminal refuses them. EINVAL
// means some were taken and some not (a pseudo-terminal ignores the
// character size): it works as it is.
bool set_modes(const termios& modes) {
  int result;
  do result = tcsetattr(kInFd, TCSANOW, &modes);
  while (result != 0 && errno == EINTR);
  return result == 0 || errno == EINVAL;
}

bool raw_mode() {
  termios raw = g_terminal.saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return set_modes(raw);
}

// Our modes on: the termios of raw mode and the mode string, with the
// kitty flags pushed again when the terminal has the protocol.
// False, with nothing changed, when the terminal refuses raw mode.
bool enter_modes() {
  g_terminal.must_restore = 1;
  if (!raw_mode()) {
    g_terminal.must_restore = 0;
    return false;
  }
  write_raw(kEnterModes, sizeof kEnterModes - 1);
  if (g_terminal.kitty_pushed) write_raw(kKittyPush, sizeof kKittyPush - 1);
  return true;
}

// Our modes off again: the graphics mode's image deleted, every mode
// enter_modes set undone once (the kitty flags popped, metaSendsEscape
// restored from its save, the alternate screen left) and the saved termios
// comes back. Async-signal-safe; does nothing when the modes are not on.
void leave_modes() {
  if (!g_terminal.must_restore) return;
  g_terminal.must_restore = 0;
  if (g_terminal.image_shown) write_raw(kTermGraphicsDelete, sizeof kTermGraphicsDelete - 1);
  g_terminal.image_shown = 0;
  std::size_t skip = g_terminal.kitty_pushed ? 0 : g_terminal.leave_kitty_offset;
  write_raw(g_terminal.leave + skip, g_terminal.leave_length - skip);
  set_modes(g_terminal.saved);
}

// Signals seen since the last look. A stop request (SIGTSTP) gives the
// terminal back and stops the program; on continue our modes are set again
// and the screen is redrawn in full. A continue that finds our modes still
// on (stopped by SIGSTOP, or a stray SIGCONT) undoes them first, so every
// mode set is undone exactly once at the end. A resize re-reads the size and
// redraws everything.
void take_signals() {
  if (g_terminal.wake_pipe[0] >= 0) {
    char drain[64];
    while (read(g_terminal.wake_pipe[0], drain, sizeof drain) > 0) {
    }
  }
  if (g_terminal.signal_tstp) {
    g_terminal.signal_tstp = 0;
    leave_modes();
    // SIGSTOP rather than SIGTSTP's default action: the kernel drops a
    // SIGTSTP sent to an orphaned process group, and we must stop.
    kill(getpid(), SIGSTOP);
    g_terminal.signal_cont = 1;
  }
  if (g_terminal.signal_cont) {
    g_terminal.signal_cont = 0;
    leave_modes();
    // A terminal that refuses raw mode now is shown to as it is: nothing
    // better can be done while the program runs.
    (void)enter_modes();
    g_terminal.signal_winch = 1;
  }
  if (g_terminal.signal_winch) {
    g_terminal.signal_winch = 0;
    query_size();
    term_screen_invalidate(g_terminal.screen);
    g_terminal.notice_columns = -1;
  }
}

// Watch the raw input for the DA1 answer (ESC [ ? digits and ; then c), so
// terminal_stop knows whether the terminal still owes us a reply.
void scan_for_da1(const std::uint8_t* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    std::uint8_t b = data[i];
    switch (g_terminal.da1_scan) {
      case 0: g_terminal.da1_scan = b == 0x1B ? 1 : 0; break;
      case 1: g_terminal.da1_scan = b == '[' ? 2 : (b == 0x1B ? 1 : 0); break;
      case 2: g_terminal.da1_scan = b == '?' ? 3 : (b == 0x1B ? 1 : 0); break;
      default:
        if (b == 'c') {
          g_terminal.da1_seen = true;
          g_terminal.da1_scan = 0;
        } else if (!((b >= '0' && b <= '9') || b == ';')) {
          g_terminal.da1_scan = b == 0x1B ? 1 : 0;
        }
    }
  }
}

struct InputMark {
  std::uint32_t presses;
  std::uint8_t scans_tail;
  std::uint8_t shift;
  std::uint16_t pending_count;
  std::uint16_t refused;
  bool operator==(const InputMark&) const = default;
};

InputMark input_mark() {
  return {g_keyboard.presses, g_keyboard.scans_tail, g_keyboard.shift, g_keyboard.pending_count, g_keyboard.refused};
}

// Read what waits on standard input and decode it. `ready` holds poll's
// revents for standard input.
void read_input(short ready) {
  TermKeysState& keys = term_keys_state();
  InputMark before = input_mark();
  // While the small-terminal notice shows, the user cannot see what a key
  // would do: key words are decoded (so answers and releases are still
  // understood) and then dropped.
  bool discard = g_terminal.too_small;
  std::uint8_t tail = g_keyboard.buffer_tail;
  std::uint16_t pending = g_keyboard.pending_count;
  std::uint16_t refused = g_keyboard.refused;
  std::uint8_t refused_meta = g_keyboard.refused_meta;
  if (ready & POLLIN) {
    std::uint8_t buffer[4096];
    ssize_t n = read(kInFd, buffer, sizeof buffer);
    if (n > 0) {
      scan_for_da1(buffer, static_cast<std::size_t>(n));
      term_keys_feed(keys, buffer, static_cast<std::size_t>(n), clock_monotonic_us());
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      g_terminal.hangup = true;  // readable but nothing: end of file; or EIO
    }
  } else if (ready & (POLLHUP | POLLERR | POLLNVAL)) {
    g_terminal.hangup = true;
  }
  term_keys_timeout(keys, clock_monotonic_us());
  if (discard) {
    g_keyboard.buffer_tail = tail;
    g_keyboard.pending_count = pending;
    g_keyboard.refused = refused;
    g_keyboard.refused_meta = refused_meta;
  }
  if (!g_terminal.kitty_pushed && term_keys_kitty_answered(keys)) {
    write_raw(kKittyPush, sizeof kKittyPush - 1);
    g_terminal.kitty_pushed = 1;
    term_keys_set_kitty(keys, true);
  }
  // The graphics query's answer, late or not: the next frame shows the
  // graphics mode as an image.
  if (!g_terminal.screen.graphics.enabled && term_keys_graphics_answered(keys)) {
    g_terminal.screen.graphics.enabled = true;
    g_terminal.render_due = true;
  }
  if (!(input_mark() == before)) keyboard_note_input();
}

// A sleep longer than this also watches the wall clock; a shorter one sees
// a clock change soon enough when it ends.
constexpr std::int64_t kClockWatchUs = 1000000;

// Arms the wall-clock watch for the end of a sleep of `timeout_us`: an
// absolute CLOCK_REALTIME time, cancelled when the clock is set (`date -s`,
// a time-sync step, a resume from suspend). The sleep's own time-out runs
// on the monotonic clock, which stands still while the machine is
// suspended; the watch ends the sleep at once on the jump or the resume,
// so the clock, the alarms and every other wall-clock time are looked at
// again within a second.
void arm_clock_watch(std::int64_t timeout_us) {
  if (g_terminal.clock_fd < 0 || g_clock.virtual_clock) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::int64_t end_ns = (static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000 + timeout_us) * 1000;
  itimerspec spec{};
  spec.it_value.tv_sec = static_cast<time_t>(end_ns / 1000000000);
  spec.it_value.tv_nsec = static_cast<long>(end_ns % 1000000000);
  g_terminal.clock_armed =
      timerfd_settime(g_terminal.clock_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
}

void wait_for_input(std::int64_t timeout_us) {
  if (timeout_us > kClockWatchUs) arm_clock_watch(timeout_us);
  pollfd fds[3];
  nfds_t count = 0;
  int in_index = -1;
  if (!g_terminal.hangup) {
    in_index = static_cast<int>(count);
    fds[count++] = {kInFd, POLLIN, 0};
  }
  if (g_terminal.wake_pipe[0] >= 0) fds[count++] = {g_terminal.wake_pipe[0], POLLIN, 0};
  int clock_index = -1;
  if (g_terminal.clock_armed && timeout_us > 0) {
    clock_index = static_cast<int>(count);
    fds[count++] = {g_terminal.clock_fd, POLLIN, 0};
  }
  int timeout_ms = 0;
  if (timeout_us > 0) {
    std::int64_t ms = (timeout_us + 999) / 1000;
    timeout_ms = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
  }
  int ready = poll(fds, count, timeout_ms);
  if (ready > 0 && clock_index >= 0 && fds[clock_index].revents != 0) {
    // Expired, or cancelled by a clock change (the read fails with
    // ECANCELED): either way the watch is spent.
    std::uint64_t expirations = 0;
    ssize_t ignored = read(g_terminal.clock_fd, &expirations, sizeof expirations);
    (void)ignored;
    g_terminal.clock_armed = false;
  }
  short in_events = ready > 0 && in_index >= 0 ? fds[in_index].revents : 0;
  read_input(in_events);
}

}  // namespace

bool terminal_wants_monochrome() {
  // The window is a colour screen; only NO_COLOR makes it monochrome.
  if (g_terminal.window_wanted) return term_screen_env_monochrome(std::getenv("NO_COLOR"), "xterm");
  return term_screen_env_monochrome(std::getenv("NO_COLOR"), std::getenv("TERM"));
}

void terminal_use_window(bool on) { g_terminal.window_wanted = on; }

bool terminal_window() { return g_terminal.window; }

void terminal_set_crash_cleanup(void (*cleanup)()) { g_terminal.crash_cleanup = cleanup; }

int terminal_start() {
  if (g_terminal.active) return 0;
  if (g_terminal.window_wanted) {
    std::string why;
    if (window_start(why) == 0) {
      g_terminal.window = true;
      g_terminal.active = true;
      g_terminal.hangup = false;
      install_crash_handlers();
      return 0;
    }
    std::fprintf(stderr, "ombrel: no window: %s; the terminal is used\n", why.c_str());
  }
  // A dumb terminal cannot place the cursor: no screen can be drawn on it.
  const char* term_name = std::getenv("TERM");
  bool dumb = term_name != nullptr && std::strcmp(term_name, "dumb") == 0;
  if (!isatty(kInFd) || !isatty(kOutFd) || dumb) {
    std::fputs("ombrel: standard input and output must be a terminal\n", stderr);
    return -1;
  }
  if (tcgetattr(kInFd, &g_terminal.saved) != 0) {
    std::fputs("ombrel: standard input and output must be a terminal\n", stderr);
    return -1;
  }
  const char* term = std::getenv("TERM");
  g_terminal.linux_console = term_screen_env_linux_console(term);
  g_terminal.screen = TermScreenState{};
  term_screen_invalidate(g_terminal.screen);
  g_terminal.screen.truecolor = term_screen_env_truecolor(std::getenv("COLORTERM"));
  g_terminal.screen.linux_console = g_terminal.linux_console;
  g_terminal.kitty_pushed = 0;
  g_terminal.image_shown = 0;
  g_terminal.render_due = false;
  g_terminal.hangup = false;
  g_terminal.da1_scan = 0;
  g_terminal.da1_seen = false;
  g_terminal.notice_columns = -1;
  g_terminal.notice_rows = -1;
  build_leave_string();
  term_keys_reset(term_keys_state(), term);

  if (pipe(g_terminal.wake_pipe) == 0) {
    for (int fd : g_terminal.wake_pipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  } else {
    g_terminal.wake_pipe[0] = g_terminal.wake_pipe[1] = -1;
  }
  g_terminal.clock_fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  g_terminal.clock_armed = false;
  g_terminal.out_fd = open_output();
  install_crash_handlers();
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = on_winch;
  sigaction(SIGWINCH, &action, &g_terminal.old_winch);
  action.sa_handler = on_cont;
  sigaction(SIGCONT, &action, &g_terminal.old_cont);
  action.sa_handler = on_tstp;
  sigaction(SIGTSTP, &action, &g_terminal.old_tstp);
  g_terminal.signal_tstp = 0;
  g_terminal.signal_cont = 0;

  if (!enter_modes()) {
    const int error = errno;
    g_terminal.active = true;
    terminal_stop();
    std::fprintf(stderr, "ombrel: the terminal refuses raw mode: %s\n", std::strerror(error));
    return -1;
  }
  std::string queries = kKeyboardQuery;
  if (term_graphics_env_may_query(term, std::getenv("TMUX"), std::getenv("STY"))) queries += kTermGraphicsQuery;
  queries += kDa1Query;
  write_raw(queries.data(), queries.size());
  query_size();
  // Too small: ask the terminal once to grow (xterm and most others honour
  // the request; tmux, GNU screen and the Linux console cannot, and the
  // notice then says how).
  if (g_terminal.too_small && term_graphics_env_may_query(term, std::getenv("TMUX"), std::getenv("STY"))) {
    std::string request = term_screen_resize_request(g_terminal.columns, g_terminal.rows);
    write_raw(request.data(), request.size());
  }
  g_terminal.active = true;
  return 0;
}

void terminal_restore_async() { leave_modes(); }

void terminal_wake_async() {
  wake_write();
  window_wake_async();
}

void terminal_stop() {
  if (g_terminal.window) {
    g_terminal.window = false;
    g_terminal.active = false;
    window_stop();
    return;
  }
  if (!g_terminal.active) {
    terminal_restore_async();
    return;
  }
  g_terminal.active = false;
  // The terminal may still owe the DA1 answer (a very short run): give it a
  // moment, so the reply is not left for the shell to print.
  if (!g_terminal.hangup && !g_terminal.da1_seen && g_terminal.must_restore) {
    std::int64_t until = clock_monotonic_us() + 200000;
    for (std::int64_t now = clock_monotonic_us(); !g_terminal.da1_seen && now < until; now = clock_monotonic_us()) {
      pollfd in{kInFd, POLLIN, 0};
      if (poll(&in, 1, static_cast<int>((until - now + 999) / 1000)) <= 0) break;
      std::uint8_t buffer[256];
      ssize_t n = read(kInFd, buffer, sizeof buffer);
      if (n <= 0) break;
      scan_for_da1(buffer, static_cast<std::size_t>(n));
    }
  }
  if (g_terminal.must_restore) {
    leave_modes();
    // Unread replies and keys are dropped. (TCSAFLUSH would also wait for
    // the output to drain, which a stalled terminal never does.)
    tcflush(kInFd, TCIFLUSH);
  }
  sigaction(SIGWINCH, &g_terminal.old_winch, nullptr);
  sigaction(SIGCONT, &g_terminal.old_cont, nullptr);
  sigaction(SIGTSTP, &g_terminal.old_tstp, nullptr);
  for (int& fd : g_terminal.wake_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (g_terminal.clock_fd >= 0) close(g_terminal.clock_fd);
  g_terminal.clock_fd = -1;
  g_terminal.clock_armed = false;
  if (g_terminal.out_fd != kOutFd) close(g_terminal.out_fd);
  g_terminal.out_fd = kOutFd;
}

bool terminal_active() { return g_terminal.active; }

bool terminal_hangup() { return g_terminal.hangup; }

void terminal_redraw() {
  if (g_terminal.window) {
    // Our screen again, after another program's.
    window_show_program(nullptr);
    return;
  }
  term_screen_invalidate(g_terminal.screen);
  g_terminal.notice_columns = -1;
}

void terminal_present() {
  if (!g_terminal.active) return;
  if (g_terminal.window) {
    window_present();
    return;
  }
  take_signals();
  if (g_terminal.hangup) return;
  g_terminal.out.clear();
  if (g_terminal.too_small) {
    if (g_terminal.notice_columns == g_terminal.columns && g_terminal.notice_rows == g_terminal.rows) return;
    term_screen_notice(g_terminal.screen, g_terminal.columns, g_terminal.rows, g_terminal.out);
    g_terminal.notice_columns = g_terminal.columns;
    g_terminal.notice_rows = g_terminal.rows;
  } else {
    if (!g_terminal.screen.full_redraw && !g_terminal.render_due &&
        g_video.generation == g_terminal.presented_generation) {
      return;
    }
    term_screen_render(g_terminal.screen, g_video, g_terminal.out);
    g_terminal.presented_generation = g_video.generation;
    g_terminal.render_due = false;
  }
  // Set before the bytes go, so a signal's way out deletes the image even
  // when the frame is cut off.
  if (g_terminal.screen.graphics.shown) g_terminal.image_shown = 1;
  send(g_terminal.out);
  if (!g_terminal.screen.graphics.shown) g_terminal.image_shown = 0;
}

void terminal_wait(std::int64_t timeout_us) {
  if (!g_terminal.active) return;
  if (g_terminal.window) {
    window_wait_with(-1, 0, timeout_us);
    return;
  }
  terminal_present();
  wait_for_input(timeout_us);
}

void terminal_pump() {
  if (!g_terminal.active) return;
  if (g_terminal.window) {
    window_wait_with(-1, 0, 0);
    return;
  }
  terminal_present();
  wait_for_input(0);
}

std::int64_t terminal_deadline_us() {
  if (!g_terminal.active) return INT64_MAX;
  if (g_terminal.window) return window_deadline_us();
  return term_keys_deadline(term_keys_state());
}

void terminal_bell(int n) {
  if (!g_terminal.active || g_terminal.hangup || g_terminal.window) return;
  char bells[16];
  std::memset(bells, '\a', sizeof bells);
  while (n > 0) {
    int chunk = n < 16 ? n : 16;
    write_raw(bells, static_cast<std::size_t>(chunk));
    n -= chunk;
  }
}

short terminal_wait_with(int fd, short events, std::int64_t timeout_us) {
  int timeout_ms = -1;
  if (timeout_us >= 0) {
    std::int64_t ms = (timeout_us + 999) / 1000;
    timeout_ms = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
  }
  if (!g_terminal.active) {
    // Headless: only `fd` is watched, and without the signal pipe at most
    // a tenth of a second at a time, so the end of a process is seen.
    pollfd one{fd, events, 0};
    if (fd < 0) return 0;
    if (timeout_ms < 0 || timeout_ms > 100) timeout_ms = 100;
    return poll(&one, 1, timeout_ms) > 0 ? one.revents : 0;
  }
  if (g_terminal.window) return window_wait_with(fd, events, timeout_us);
  take_signals();
  pollfd fds[3];
  nfds_t count = 0;
  int in_index = -1;
  if (!g_terminal.hangup) {
    in_index = static_cast<int>(count);
    fds[count++] = {kInFd, POLLIN, 0};
  }
  if (g_terminal.wake_pipe[0] >= 0) fds[count++] = {g_terminal.wake_pipe[0], POLLIN, 0};
  int fd_index = -1;
  if (fd >= 0) {
    fd_index = static_cast<int>(count);
    fds[count++] = {fd, events, 0};
  }
  int ready = poll(fds, count, timeout_ms);
  short in_events = ready > 0 && in_index >= 0 ? fds[in_index].revents : 0;
  read_input(in_events);
  take_signals();
  return ready > 0 && fd_index >= 0 ? fds[fd_index].revents : 0;
}

void terminal_write(const char* data, std::size_t length) {
  if (!g_terminal.active || g_terminal.window) return;
  // Another program draws here now: our image goes first.
  g_terminal.out.clear();
  term_graphics_forget(g_terminal.screen.graphics, g_terminal.out);
  g_terminal.out.append(data, length);
  send(g_terminal.out);
  g_terminal.image_shown = 0;
}

void terminal_size(int& columns, int& rows) {
  if (g_terminal.window) {
    columns = kScreenColumns;
    rows = kScreenRows;
    return;
  }
  columns = g_terminal.columns;
  rows = g_terminal.rows;
}

bool terminal_truecolor() { return g_terminal.window || g_terminal.screen.truecolor; }
