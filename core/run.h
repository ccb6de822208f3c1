// The whole run of the program from its command line, returning the exit
// status: what `main` does, callable from tests with a headless screen.
#pragma once

int run_program_main(int argc, char** argv);
// Every program-wide record back to its start-up state, and the poll's
// hooks registered: what a new run starts from, and what each test does.
// Not reset here: the clock and the drive table (chosen for the process),
// the terminal and its key decoder (terminal_start sets them up for the
// run) and the speaker's registers (silent from the process start on).
void program_reset(bool monochrome);
// Print the usage text (--help).
void run_print_usage(const char* program);
