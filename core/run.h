// The whole run of the program from its command line, returning the exit
// status: what `main` does, callable from tests with a headless screen.
#pragma once

int run_program_main(int argc, char** argv);
// Every program-wide record back to its start-up state (the clock and the
// drive table excepted): what a new run starts from, and what each test does.
void program_reset(bool monochrome);
// Print the usage text (--help).
void run_print_usage(const char* program);
