// Running another program to its end, for the customization file's program
// menu: the program gets the terminal (on our pseudo-terminal, as the DOS
// command's programs do) and this program waits until it has ended.
//
// The caller closes what must be closed first (the card files); nothing is
// closed or reopened here, and nothing is drawn before the program starts.
// The hot key has no effect on such a program and leaves nothing pending:
// it reaches the program as the Enter it also is.
#pragma once

// Runs `name` with `arguments` (the program's own arguments, without the
// name; nullptr or a list ended by nullptr) in the DOS directory
// `directory` ("X:\path"; nullptr or "" for the current directory).
// `name` is a host path (relative ones are taken from that directory) or a
// bare name looked up on PATH. Returns 0 when the program ran and ended
// (whatever its exit status), or a DOS error code when it could not be
// started: 8 not enough memory, else the DOS code of the failing call's
// errno as drives_dos_error gives it (2 file not found, 3 a directory that
// does not exist or a name too long, 5 access denied, ... 31 other).
int run_program(const char* name, const char* const* arguments, const char* directory);
