// The end of a run in its three modes, the fatal-error clean-up and the
// save on a termination request.
#include <csignal>

#include "core/loop_state.h"
#include "pc/speaker.h"
#include "pc/timer.h"
#include "tests/test_startup_fixture.h"

namespace {

using ShutdownTest = RunTest;

constexpr CardFileCode kAllCodes[] = {kPhoneBook, kCalendar, kDictation, kOutMessages, kInMessages};

TEST_F(ShutdownTest, EachModeRunsItsOwnSteps) {
  struct Case {
    int mode;
    bool saves;          // card files closed cleanly, o.cnf written
    bool hands_back;     // screen cleared, hooks removed, verify restored
  };
  for (Case k : {Case{kExitNormal, true, true}, Case{kExitSaveOnly, true, false},
                 Case{kExitStartFailed, false, true}}) {
    SCOPED_TRACE(k.mode);
    SetUp();
    video_reset(false);
    std::filesystem::remove(c / "o.cnf");
    for (CardFileCode code : kAllCodes) std::filesystem::remove(cds_path(code));
    g_dos.verify = true;
    ASSERT_EQ(start_run(), kStartPassed);
    screen_write(3, 10, "marker");
    port_out(0x61, 0x03);

    shutdown(k.mode);
    for (CardFileCode code : kAllCodes) {
      EXPECT_EQ(state_word(code), k.saves ? kClosedCleanly : kStateOpen) << code;
      EXPECT_EQ(g_card_files.open[static_cast<std::size_t>(code / 2)], !k.saves) << code;
    }
    EXPECT_EQ(std::filesystem::exists(c / "o.cnf"), k.saves);
    EXPECT_EQ(screen_text(3, 10, 6) == "marker", !k.hands_back);
    EXPECT_EQ(g_video.mode == 2, k.hands_back);
    EXPECT_EQ((port_in(0x61) & 0x03) == 0, k.hands_back);
    EXPECT_EQ(g_timer.hook == nullptr, k.hands_back);
    EXPECT_EQ(signal_handler_of(SIGTERM) == SIG_DFL, k.hands_back);
    EXPECT_EQ(g_dos.verify, k.hands_back);
    EXPECT_FALSE(g_shutdown.active);
    TearDown();
  }
}

// A fatal error after the start runs the whole shutdown before it is shown.
TEST_F(ShutdownTest, SystemErrorSavesCardFilesAndConfiguration) {
  ASSERT_EQ(start_run(), kStartPassed);
  g_loop.lock_mask = 0x0008;
  EXPECT_EQ(exit_status_of([] { system_error(193, -3); }), kExitSystemError);
  EXPECT_EQ(screen_text(0, 0, 20), "System Error 193, -3");
  for (CardFileCode code : kAllCodes) EXPECT_EQ(state_word(code), kClosedCleanly) << code;
  EXPECT_EQ(get16(read_file(c / "o.cnf"), 71), 0x0008);
  EXPECT_EQ(g_timer.hook, nullptr);
}

// A card file that cannot be closed does not keep the others open: they
// are closed cleanly, then its System Error is shown. Its index seek fails;
// or the disk does not confirm the forced write of every file's cards and
// index, and then none of them is marked clean, since what they hold may
// not be on the disk: the next start re-checks them all.
TEST_F(ShutdownTest, FailedCloseKeepsThatFileOpenAndClosesTheOthers) {
  struct Case {
    CardFault point;
    int failing;  // a card file code, or -1 for all of them
    const char* shown;
  };
  static Case g_case;
  for (Case k : {Case{CardFault::kFlushIndexSeek, kCalendar, "System Error 186, 2 "},
                 Case{CardFault::kCloseCommit, -1, "System Error 187, 3 "}}) {
    SCOPED_TRACE(k.shown);
    SetUp();
    ASSERT_EQ(start_run(), kStartPassed);
    g_case = k;
    g_card_files.faults.fail = [](CardFault point, CardFileCode code) {
      return point == g_case.point && (g_case.failing < 0 || code == g_case.failing);
    };
    EXPECT_EQ(exit_status_of([] { shutdown(kExitNormal); }), kExitSystemError);
    EXPECT_EQ(screen_text(0, 0, 20), k.shown);
    for (CardFileCode code : kAllCodes) {
      bool failed = k.failing < 0 || code == k.failing;
      EXPECT_EQ(state_word(code), failed ? kStateOpen : kClosedCleanly) << code;
      EXPECT_FALSE(g_card_files.open[static_cast<std::size_t>(code / 2)]) << code;
    }
    EXPECT_EQ(g_timer.hook, nullptr);
    TearDown();
  }
}

// The start directory is gone at the end: System Error 198. The error's
// clean-up must not start the shutdown over; it hands back the screen and
// the hooks and the error is shown.
TEST_F(ShutdownTest, StartDirectoryThatCannotBeEnteredIsSystemError198) {
  std::filesystem::create_directories(c / "START");
  ASSERT_EQ(change_directory("\\START"), 0);
  ASSERT_EQ(start_run(), kStartPassed);
  ASSERT_EQ(change_directory("\\"), 0);
  std::filesystem::rename(c / "START", c / "GONE");
  EXPECT_EQ(exit_status_of([] { shutdown(kExitNormal); }), kExitSystemError);
  EXPECT_EQ(screen_row(0).substr(0, 19), "System Error 198, 0");
  EXPECT_EQ(g_timer.hook, nullptr);
  EXPECT_EQ(signal_handler_of(SIGTERM), SIG_DFL);
  EXPECT_FALSE(g_shutdown.active);
  EXPECT_EQ(get16(read_file(c / "GONE" / "phbook.cds"), 6), kClosedCleanly);
  EXPECT_FALSE(std::filesystem::exists(c / "GONE" / "o.cnf"));
}

// SIGHUP and SIGTERM, in a child process (the request cannot be taken
// back once raised): the save path, then status 0. SIGTERM arrives while
// the files are suspended around another program.
TEST_F(ShutdownTest, TerminationRequestSavesAndEndsWithStatusZero) {
  for (int sig : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(sig);
    SetUp();
    for (CardFileCode code : kAllCodes) std::filesystem::remove(cds_path(code));
    std::filesystem::remove(c / "o.cnf");
    int status = run_in_child([&] {
      if (start_run() != kStartPassed) return 1;
      shutdown_on_termination_request();  // nothing requested: returns
      g_loop.lock_mask = 0x0010;
      if (sig == SIGTERM) files_suspend();
      std::raise(sig);
      if (!console_termination_requested()) return 2;
      try {
        shutdown_on_termination_request();
      } catch (const ProgramExit& e) {
        if (g_timer.hook != nullptr || signal_handler_of(SIGHUP) != SIG_DFL) return 3;
        return 10 + e.status;
      }
      return 4;
    });
    EXPECT_EQ(child_exit_code(status), 10 + kExitOk);
    for (CardFileCode code : kAllCodes) EXPECT_EQ(state_word(code), kClosedCleanly) << code;
    Bytes cnf = read_file(c / "o.cnf");
    ASSERT_EQ(cnf.size(), static_cast<std::size_t>(kConfigSize));
    EXPECT_EQ(get16(cnf, 71), 0x0010);
    TearDown();
  }
}

// A crash saves nothing: the files keep the state word of an open file, so
// the next start restores them.
TEST_F(ShutdownTest, CrashLeavesCardFilesAsTheyAre) {
  int status = run_in_child([&] {
    if (start_run() != kStartPassed) return 1;
    std::abort();
  });
  EXPECT_EQ(child_exit_code(status), -SIGABRT);
  for (CardFileCode code : kAllCodes) EXPECT_EQ(state_word(code), kStateOpen) << code;
  EXPECT_FALSE(std::filesystem::exists(c / "o.cnf"));
}

}  // namespace
