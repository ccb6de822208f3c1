// The single fatal path of the program, and the way a run ends.
//
// `system_error` runs the exit clean-up once, shows the error on row 0 and
// ends the program. Ending the program unwinds to `main` by throwing
// `ProgramExit`, so the terminal is given back in one place and tests can
// run a whole scenario in-process and look at the status and the screen.
#pragma once
#include <cstdint>

struct ProgramExit {
  int status;
};

// Exit statuses (see docs/platform.md).
inline constexpr int kExitOk = 0;
inline constexpr int kExitSystemError = 3;
inline constexpr int kExitStartFailed = 2;
inline constexpr int kExitNotTerminal = 1;

inline constexpr int kSystemErrorMessage = 0x8001;

struct SystemErrorState {
  bool in_cleanup = false;
  int code = 0;
  int detail = 0;
  int length = 0;
  char text[81] = {};
  // The exit clean-up (files, configuration, hooks, text mode). Set by the
  // start-up code once there is something to clean up.
  void (*cleanup)() = nullptr;
};

extern SystemErrorState g_system_error;

[[noreturn]] void system_error(int code, int detail);
[[noreturn]] void system_error(int code, int length, const char* text);
// Ends the run with `status` (unwinds to main).
[[noreturn]] void program_exit(int status);
