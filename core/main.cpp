// Program entry: the Linux options, the DOS-style arguments, the terminal,
// and the run until it ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/run.h"

int main(int argc, char** argv) { return run_program_main(argc, argv); }
