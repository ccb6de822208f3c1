// Placeholder until the speaker backends land (to be replaced wholesale).
#include "core/beep.h"

#include "pc/terminal.h"

void beep_warble(int) {}
void beep_error() {}
void beep_console(int n) { terminal_bell(n); }
