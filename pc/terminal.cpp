// Placeholder until the terminal front end lands: no terminal.
#include "pc/terminal.h"

#include <cstdio>

int terminal_start() {
  std::fputs("ombrel: the terminal front end is not built yet\n", stderr);
  return -1;
}
void terminal_stop() {}
bool terminal_active() { return false; }
void terminal_present() {}
void terminal_wait(std::int64_t) {}
void terminal_pump() {}
std::int64_t terminal_deadline_us() { return INT64_MAX; }
void terminal_bell(int) {}
