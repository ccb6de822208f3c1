#include "system/console_hooks.h"

#include <signal.h>

#include <cerrno>
#include <csignal>

#include "pc/idle.h"
#include "pc/keyboard.h"
#include "pc/pty_program.h"
#include "pc/terminal.h"
#include "pc/video.h"

CriticalErrorState g_critical_error;
BreakHooks g_break_hooks;

namespace {
// Every signal of Linux with its default action (signal(7)). The real-time
// signals SIGRTMIN..SIGRTMAX (those glibc leaves to programs) all end the
// process too.
enum class Default { kEnd, kIgnore, kStop, kContinue };
struct SignalDefault {
  int sig;
  Default action;
};
constexpr SignalDefault kSignalDefaults[] = {
    {SIGHUP, Default::kEnd},     {SIGINT, Default::kEnd},     {SIGQUIT, Default::kEnd},
    {SIGILL, Default::kEnd},     {SIGTRAP, Default::kEnd},    {SIGABRT, Default::kEnd},
    {SIGBUS, Default::kEnd},     {SIGFPE, Default::kEnd},     {SIGKILL, Default::kEnd},
    {SIGUSR1, Default::kEnd},    {SIGSEGV, Default::kEnd},    {SIGUSR2, Default::kEnd},
    {SIGPIPE, Default::kEnd},    {SIGALRM, Default::kEnd},    {SIGTERM, Default::kEnd},
    {SIGSTKFLT, Default::kEnd},  {SIGCHLD, Default::kIgnore}, {SIGCONT, Default::kContinue},
    {SIGSTOP, Default::kStop},   {SIGTSTP, Default::kStop},   {SIGTTIN, Default::kStop},
    {SIGTTOU, Default::kStop},   {SIGURG, Default::kIgnore},  {SIGXCPU, Default::kEnd},
    {SIGXFSZ, Default::kEnd},    {SIGVTALRM, Default::kEnd},  {SIGPROF, Default::kEnd},
    {SIGWINCH, Default::kIgnore}, {SIGIO, Default::kEnd},     {SIGPWR, Default::kEnd},
    {SIGSYS, Default::kEnd},
};
constexpr int kStandardSignals = 31;

constexpr bool covers_every_standard_signal() {
  for (int sig = 1; sig <= kStandardSignals; ++sig) {
    int seen = 0;
    for (const SignalDefault& d : kSignalDefaults) seen += d.sig == sig ? 1 : 0;
    if (seen != 1) return false;
  }
  return sizeof kSignalDefaults / sizeof kSignalDefaults[0] == kStandardSignals;
}
static_assert(covers_every_standard_signal(), "one entry for each of the signals 1-31");

// Signals that end the process by default but are served otherwise: SIGKILL
// cannot be caught, SIGINT is Ctrl-Break, the faults are the terminal's
// crash handler (pc/terminal.h: restore, then their own action), and the
// run ignores SIGXFSZ so that a file size limit is a full disk.
constexpr int kServedOtherwise[] = {SIGKILL, SIGINT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXFSZ};

constexpr bool served_otherwise(int sig) {
  for (int other : kServedOtherwise) {
    if (other == sig) return true;
  }
  return false;
}

constexpr int kMaxSignals = 64;

// The termination requests: every catchable signal whose default action
// ends the process and that is not served otherwise. Built once, before
// the first install (SIGRTMIN and SIGRTMAX are only known at run time).
struct TerminationSignals {
  int sig[kMaxSignals] = {};
  int count = 0;
};

TerminationSignals termination_signals() {
  TerminationSignals t;
  for (const SignalDefault& d : kSignalDefaults) {
    if (d.action == Default::kEnd && !served_otherwise(d.sig)) t.sig[t.count++] = d.sig;
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX && t.count < kMaxSignals; ++sig) t.sig[t.count++] = sig;
  return t;
}

const TerminationSignals g_termination = termination_signals();

// Who installed the handlers: the run or the start-up checks. console_hooks_remove takes them away
// only in the second case.
enum class Owner { kNone, kRun, kHooks };

volatile std::sig_atomic_t g_ctrl_break = 0;
volatile std::sig_atomic_t g_terminate = 0;
volatile std::sig_atomic_t g_break_armed = 0;  // the Ctrl-Break hook is installed
Owner g_owner = Owner::kNone;
struct sigaction g_previous_int {};
struct sigaction g_previous[kMaxSignals]{};
bool g_held = false;
sigset_t g_mask_before_hold{};

void on_terminate(int sig) {
  // Another program in the foreground gets a hang-up or a termination
  // first; then this program saves and ends.
  if (sig == SIGTERM || sig == SIGHUP) pty_program_signal_async(sig);
  g_terminate = 1;
  terminal_wake_async();
}

void on_sigint(int sig) {
  // Ctrl-Break while another program runs in the foreground is its own.
  if (g_break_armed && pty_program_signal_async(SIGINT)) return;
  if (g_break_armed) {
    g_ctrl_break = 1;
  } else {
    on_terminate(sig);
  }
}

sigset_t held_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  for (int i = 0; i < g_termination.count; ++i) sigaddset(&set, g_termination.sig[i]);
  return set;
}

void install(Owner owner) {
  if (g_owner != Owner::kNone) return;
  struct sigaction sa {};
  sa.sa_mask = held_signals();
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = on_sigint;
  sigaction(SIGINT, &sa, &g_previous_int);
  sa.sa_handler = on_terminate;
  for (int i = 0; i < g_termination.count; ++i) sigaction(g_termination.sig[i], &sa, &g_previous[i]);
  g_owner = owner;
}

void remove_handlers() {
  if (g_owner == Owner::kNone) return;
  if (g_held) {
    // Signals that waited reach the flag handler now.
    sigprocmask(SIG_SETMASK, &g_mask_before_hold, nullptr);
    g_held = false;
  }
  sigaction(SIGINT, &g_previous_int, nullptr);
  for (int i = 0; i < g_termination.count; ++i) sigaction(g_termination.sig[i], &g_previous[i], nullptr);
  g_owner = Owner::kNone;
}
}  // namespace

void console_signals_install() { install(Owner::kRun); }

void console_signals_remove() { remove_handlers(); }

void console_hooks_install() {
  // Clears a break left from before, so the first poll after the installation does not report it.
  g_ctrl_break = 0;
  install(Owner::kHooks);
  g_break_armed = 1;
  g_critical_error.installed = true;
}

void console_hooks_remove() {
  // Disarmed first: if the run keeps the handlers, a later SIGINT counts as a termination request.
  g_break_armed = 0;
  g_critical_error.installed = false;
  if (g_owner == Owner::kHooks) remove_handlers();
}

int break_poll() {
  // The termination flag is not cleared here, unlike the break flag, so the request stays visible
  // to later checks.
  if (g_terminate && g_break_hooks.termination_save) g_break_hooks.termination_save();
  int flag = g_ctrl_break;
  g_ctrl_break = 0;
  return flag;
}

void console_break_raise() { g_ctrl_break = 1; }

bool console_termination_requested() { return g_terminate != 0; }

void console_termination_hold() {
  // A second hold would save the already blocked mask as the one to restore, and the signals would
  // stay blocked after removal.
  if (g_held || g_owner == Owner::kNone) return;
  sigset_t set = held_signals();
  sigprocmask(SIG_BLOCK, &set, &g_mask_before_hold);
  g_held = true;
}

namespace {
constexpr int kBarRow = kScreenRows - 1;
constexpr std::uint8_t kBarAttribute = 0xF0;
constexpr std::uint8_t kBlankAttribute = 0x07;
constexpr char kDiskErrorMessage[] = "Disk Error!  Press any key to Retry.";
constexpr std::uint8_t kEsc = 0x1B;

bool ending() { return console_termination_requested() || terminal_hangup(); }

// The next key word, waiting for it as DOS's console input does; 0 when the
// program is asked to end instead.
std::uint16_t wait_key() {
  for (;;) {
    // The key is looked for before the request to end, so a key already waiting is still
    // delivered.
    if (std::uint16_t word = bios_key_take(); word != 0) return word;
    if (ending()) return 0;
    idle_sleep();
  }
}
}  // namespace

void critical_error_reset() { g_critical_error = CriticalErrorState{}; }

bool critical_error_is(int host_errno) { return host_errno == EIO || host_errno == ENOMEDIUM; }

bool critical_error_retry(int host_errno, int drive) {
  if (!critical_error_is(host_errno) || !g_critical_error.installed) return false;
  // Drive 2 gives bit 4. An unknown drive (-1) gives 0, so giving up on it is not remembered and
  // the next error asks again.
  const std::uint32_t bit = drive >= 0 && drive < 32 ? 1u << drive : 0;
  if ((g_critical_error.given_up & bit) != 0 || ending()) {
    g_critical_error.given_up |= bit;
    return false;
  }
  ++g_critical_error.shown;
  int row = 0;
  int column = 0;
  bios_get_cursor(row, column);
  bios_set_cursor(kBarRow, 0);
  bios_write_char_attr(' ', kBarAttribute, kScreenColumns);
  terminal_bell(1);
  for (const char* c = kDiskErrorMessage; *c != '\0'; ++c) bios_teletype(static_cast<std::uint8_t>(*c));
  std::uint16_t word = wait_key();
  bios_set_cursor(kBarRow, 0);
  bios_write_char_attr(' ', kBlankAttribute, kScreenColumns);
  bios_set_cursor(row, column);
  // Esc gives up; so does a program that is asked to end while it waits.
  if (word == 0 || (word & 0xFF) == kEsc) {
    g_critical_error.given_up |= bit;
    return false;
  }
  return true;
}
