// How far the start-up checks (system/startup_checks.h) have come, in a
// header of its own: the shutdown reads it to know whether this run's
// settings are loaded, and the checks call the shutdown. `g_startup_checks`
// is defined and reset with the checks (system/startup_checks.cpp).
#pragma once

enum class StartupStage {
  kNotRun,        // startup_checks has not begun
  kChecking,      // steps 1-5: hooks in place, o.cnf not read yet
  kConfigLoaded,  // the record holds this run's settings (steps 6-10)
  kPassed,        // every check passed
};

struct StartupChecksState {
  StartupStage stage = StartupStage::kNotRun;
  // The extension of the periodic appointments (step 11) stopped for want
  // of room in the shared index: the command loop shows it on the first
  // card screen.
  bool periodic_no_space = false;
};

extern StartupChecksState g_startup_checks;
