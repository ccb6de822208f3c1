// The whole run of the program from its command line, returning the exit
// status: what `main` does, callable from tests with a headless screen.
#pragma once

int run_program_main(int argc, char** argv);
// Print the usage text (--help).
void run_print_usage(const char* program);
