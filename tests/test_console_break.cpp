// Ctrl-Break and Ctrl-C. On the real program: SIGINT from outside is
// Ctrl-Break, which asks Exit's question instead of ending the program; a
// typed Ctrl-C ends nothing either. In a child process (a termination request
// cannot be taken back once raised): break_poll serves a pending
// termination request with the save, and does not return.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/program_pty.h"
#include "tests/test_startup_fixture.h"

namespace {
constexpr char kExitQuestion[] = "Exit to DOS:  Are you sure?";

TEST(ConsoleBreakProgram, SigintAsksTheExitQuestionATypedCtrlCIsIgnored) {
  if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
  for (bool signal : {true, false}) {
    SCOPED_TRACE(signal ? "SIGINT" : "typed Ctrl-C");
    ProgramPty p;
    p.start();
    ASSERT_TRUE(p.reach_card_screen()) << p.output;
    std::size_t mark = p.output.size();
    if (signal) {
      ASSERT_EQ(kill(p.pid, SIGINT), 0);
    } else {
      // Ignored (the terminal is raw: no SIGINT); Esc then asks.
      p.type("\x03\x1b");
    }
    ASSERT_TRUE(p.read_until(kExitQuestion, mark)) << p.output.substr(mark);
    p.type("y");
    EXPECT_TRUE(exited_with(p.wait_exit(), kExitOk)) << p.output.substr(mark);
    EXPECT_EQ(p.state_word("phbook.cds"), kClosedCleanly);
  }
}

class BreakPoll : public RunTest {};

TEST_F(BreakPoll, ReturnsTheFlagOnceAndServesATerminationWithTheSave) {
  int status = run_in_child([&] {
    if (start_run() != kStartPassed) return 1;
    console_break_raise();
    if (break_poll() != 1 || break_poll() != 0) return 2;
    std::raise(SIGTERM);
    try {
      break_poll();
    } catch (const ProgramExit& e) {
      return 10 + e.status;
    }
    return 3;  // it returned
  });
  EXPECT_EQ(child_exit_code(status), 10 + kExitOk);
  for (CardFileCode code : {kPhoneBook, kCalendar, kDictation, kOutMessages, kInMessages}) {
    EXPECT_EQ(state_word(code), kClosedCleanly) << code;
  }
  EXPECT_EQ(read_file(c / "o.cnf").size(), static_cast<std::size_t>(kConfigSize));
}
}  // namespace
