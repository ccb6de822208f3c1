// The save of a termination request is not cut short by a second signal:
// further termination signals wait until the save is over.
#include <csignal>

#include "tests/test_startup_fixture.h"

namespace {
using TerminationSave = RunTest;

// The disk of the save: the first write raises SIGTERM and SIGQUIT, as a
// user's second kill would arrive in the middle of the save.
int signal_on_first_write(int, int count) {
  static bool sent = false;
  if (!sent) {
    sent = true;
    std::raise(SIGTERM);
    std::raise(SIGQUIT);
  }
  return count;
}

TEST_F(TerminationSave, SecondSignalDuringTheSaveWaits) {
  int status = run_in_child([&] {
    if (start_run() != kStartPassed) return 1;
    std::raise(SIGTERM);
    g_dos.disk_takes = signal_on_first_write;
    try {
      shutdown_on_termination_request();
    } catch (const ProgramExit& e) {
      return 10 + e.status;
    }
    return 2;
  });
  EXPECT_EQ(child_exit_code(status), 10 + kExitOk);
  for (CardFileCode code : {kPhoneBook, kCalendar, kDictation, kOutMessages, kInMessages}) {
    EXPECT_EQ(state_word(code), kClosedCleanly) << code;
  }
  EXPECT_EQ(read_file(c / "o.cnf").size(), static_cast<std::size_t>(kConfigSize));
}
}  // namespace
