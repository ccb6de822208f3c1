#include "system/console_hooks.h"

#include <csignal>

namespace {
volatile std::sig_atomic_t g_ctrl_break = 0;
volatile std::sig_atomic_t g_terminate = 0;
struct sigaction g_previous_int {};
struct sigaction g_previous_term {};
struct sigaction g_previous_hup {};
bool g_installed = false;

void on_sigint(int) { g_ctrl_break = 1; }
void on_terminate(int) { g_terminate = 1; }
}  // namespace

void console_hooks_install() {
  g_ctrl_break = 0;
  if (g_installed) return;
  struct sigaction sa {};
  sa.sa_handler = on_sigint;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, &g_previous_int);
  sa.sa_handler = on_terminate;
  sigaction(SIGTERM, &sa, &g_previous_term);
  sigaction(SIGHUP, &sa, &g_previous_hup);
  g_installed = true;
}

void console_hooks_remove() {
  if (!g_installed) return;
  sigaction(SIGINT, &g_previous_int, nullptr);
  sigaction(SIGTERM, &g_previous_term, nullptr);
  sigaction(SIGHUP, &g_previous_hup, nullptr);
  g_installed = false;
}

int break_poll() {
  int flag = g_ctrl_break;
  g_ctrl_break = 0;
  return flag;
}

void console_break_raise() { g_ctrl_break = 1; }

bool console_termination_requested() { return g_terminate != 0; }
