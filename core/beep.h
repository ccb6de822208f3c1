// The program's sounds on the PC speaker and the console bell.
#pragma once

void beep_warble(int n);
void beep_error();
void beep_console(int n);
