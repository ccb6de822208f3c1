// Every way out of the real program on a pseudo-terminal: termination
// signals, job control and a terminal that stops reading. After each, the
// terminal has its modes back and the five card files say closed cleanly.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/program_pty.h"

namespace {
// Bytes that leave our modes: the alternate screen, keypad mode and
// metaSendsEscape's saved value.
const char* const kLeaveBytes[] = {"\x1b[?1049l", "\x1b>", "\x1b[?1036r"};

class ProgramSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
  }
};

void expect_saved_and_restored(const ProgramPty& p, std::size_t from) {
  EXPECT_TRUE(p.cooked());
  for (const char* bytes : kLeaveBytes) EXPECT_NE(p.output.find(bytes, from), std::string::npos) << bytes;
  for (const char* name : kCardFileNames) EXPECT_EQ(p.state_word(name), kClosedCleanly) << name;
}
}  // namespace

// Every signal whose default action would end the program unsaved, the
// real-time ones at both ends of their range included.
TEST_F(ProgramSignals, TerminationSignalsSaveRestoreAndEndWithZero) {
  for (int sig : {SIGTERM, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR, SIGSYS,
                  SIGTRAP, SIGSTKFLT, SIGIO, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX}) {
    SCOPED_TRACE(strsignal(sig));
    ProgramPty p;
    p.start();
    ASSERT_TRUE(p.reach_card_screen()) << p.output;
    ASSERT_EQ(p.state_word("phbook.cds"), 0);  // open
    std::size_t from = p.output.size();
    ASSERT_EQ(kill(p.pid, sig), 0);
    int status = p.wait_exit();
    EXPECT_TRUE(exited_with(status, 0)) << status;
    expect_saved_and_restored(p, from);
  }
}

// Stop and continue twice (SIGTSTP as Ctrl-Z sends it, then SIGSTOP from
// outside), then a termination request while stopped, served on continue.
// Every mode set at the start or on a continue is undone exactly once.
TEST_F(ProgramSignals, JobControlGivesTheTerminalBackAndTakesItAgain) {
  ProgramPty p;
  p.start();
  ASSERT_TRUE(p.reach_card_screen(kAnswerKitty)) << p.output;
  ASSERT_TRUE(p.read_until("\x1b[>11u"));

  std::size_t mark = p.output.size();
  ASSERT_EQ(kill(p.pid, SIGTSTP), 0);
  ASSERT_TRUE(p.wait_stopped());
  ASSERT_TRUE(p.read_until("\x1b[?1049l", mark, 5000));
  EXPECT_NE(p.output.find("\x1b[<u", mark), std::string::npos);
  EXPECT_TRUE(p.cooked());

  mark = p.output.size();
  ASSERT_EQ(kill(p.pid, SIGCONT), 0);
  ASSERT_TRUE(p.read_until(kEmptyPhoneBook, mark));  // redrawn in full
  EXPECT_NE(p.output.find("\x1b[?1049h", mark), std::string::npos);
  EXPECT_NE(p.output.find("\x1b[>11u", mark), std::string::npos);
  EXPECT_FALSE(p.cooked());

  // Stopped by SIGSTOP, which cannot be caught: on continue the modes still
  // set are undone first, then set again.
  ASSERT_EQ(kill(p.pid, SIGSTOP), 0);
  ASSERT_TRUE(p.wait_stopped());
  mark = p.output.size();
  ASSERT_EQ(kill(p.pid, SIGCONT), 0);
  ASSERT_TRUE(p.read_until(kEmptyPhoneBook, mark));

  ASSERT_EQ(kill(p.pid, SIGTSTP), 0);
  ASSERT_TRUE(p.wait_stopped());
  mark = p.output.size();
  ASSERT_EQ(kill(p.pid, SIGTERM), 0);
  ASSERT_EQ(kill(p.pid, SIGCONT), 0);
  int status = p.wait_exit();
  EXPECT_TRUE(exited_with(status, 0)) << status;
  expect_saved_and_restored(p, mark);

  for (auto [set, undo] : {std::pair{"\x1b[>11u", "\x1b[<u"}, std::pair{"\x1b[?1036s", "\x1b[?1036r"},
                           std::pair{"\x1b[?1049h", "\x1b[?1049l"}, std::pair{"\x1b=", "\x1b>"},
                           std::pair{"\x1b[?2004h", "\x1b[?2004l"}}) {
    EXPECT_EQ(count_of(p.output, set), 4u) << set;  // start and three continues
    EXPECT_EQ(count_of(p.output, undo), 4u) << undo;
  }
}

// A terminal that stops reading (a stalled ssh session): the output is
// full and a redraw waits for it; SIGTERM still saves the card files at
// once, and the program ends without waiting for the terminal.
TEST_F(ProgramSignals, StalledTerminalDoesNotDelayTheSave) {
  ProgramPty p;
  p.start();
  ASSERT_TRUE(p.reach_card_screen()) << p.output;
  int slave = open(ptsname(p.master), O_WRONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(slave, 0);
  // Filled until it takes nothing more, also after the pseudo-terminal
  // moved what it buffers internally.
  std::string filler(4096, 'x');
  for (int empty_rounds = 0, bytes = 0; empty_rounds < 3 && bytes < (64 << 20);) {
    ssize_t n = write(slave, filler.data(), filler.size());
    if (n > 0) {
      bytes += static_cast<int>(n);
      empty_rounds = 0;
      continue;
    }
    ASSERT_EQ(errno, EAGAIN);
    ++empty_rounds;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  close(slave);
  winsize ws{};
  ws.ws_col = 100;
  ws.ws_row = 30;
  ASSERT_EQ(ioctl(p.master, TIOCSWINSZ, &ws), 0);  // a full redraw, which cannot be sent
  // Give the redraw time to start waiting for the terminal (with the
  // output blocked the frame can only wait, so this only makes sure the
  // signal finds the program inside the write).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(kill(p.pid, SIGTERM), 0);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < until) {
    ended = waitpid(p.pid, &status, WNOHANG) == p.pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(ended) << "still running with the terminal stalled";
  p.status = status;
  EXPECT_TRUE(exited_with(status, 0)) << status;
  for (const char* name : kCardFileNames) EXPECT_EQ(p.state_word(name), kClosedCleanly) << name;
  EXPECT_TRUE(p.cooked());
}

// The exit waits up to 200 ms for the terminal's answer to its query; a
// termination signal in that time finds the handlers still in place (and,
// at the start, before the start-up checks, already in place).
TEST_F(ProgramSignals, SignalWhileTheExitWaitsForTheTerminal) {
  ProgramPty p;
  p.start();
  ASSERT_TRUE(p.read_until("\x1b[c"));  // never answered
  ASSERT_TRUE(p.read_until(kEmptyPhoneBook));
  p.type("\x1b");
  ASSERT_TRUE(p.read_until("Are you sure?"));
  p.type("y");
  // Inside the 200 ms wait when the program is not slower than this; any
  // earlier moment takes the save path, which ends the same way.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  ASSERT_EQ(kill(p.pid, SIGTERM), 0);
  int status = p.wait_exit();
  EXPECT_TRUE(exited_with(status, 0)) << status;
  EXPECT_TRUE(p.cooked());
  for (const char* name : kCardFileNames) EXPECT_EQ(p.state_word(name), kClosedCleanly) << name;
}

// A crash (SIGSEGV) while another program runs from the DOS prompt gives
// the terminal back and ends that program with us, as the normal way out
// does: one that ignores the hang-up of its terminal is killed.
TEST_F(ProgramSignals, CrashEndsTheProgramRunningFromTheDosPrompt) {
  ProgramPty p;
  rlimit core{};
  getrlimit(RLIMIT_CORE, &core);
  rlimit none = core;
  none.rlim_cur = 0;
  setrlimit(RLIMIT_CORE, &none);  // no core file for the crash
  p.start({}, {"SHELL=/bin/sh", "COMSPEC"});
  setrlimit(RLIMIT_CORE, &core);
  ASSERT_TRUE(p.reach_card_screen()) << p.output;
  p.type("\x1bOS");  // F4
  ASSERT_TRUE(p.read_until("C>")) << p.output;
  p.type("trap '' HUP; echo $$ > pid.txt; sleep 300\r");
  pid_t child = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (child <= 0 && std::chrono::steady_clock::now() < until) {
    p.read_some(20);
    std::ifstream in(p.dir / "pid.txt");
    in >> child;
  }
  ASSERT_GT(child, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the exec of sleep
  std::size_t from = p.output.size();
  ASSERT_EQ(kill(p.pid, SIGSEGV), 0);
  int status = p.wait_exit();
  ASSERT_NE(status, -1);
  EXPECT_FALSE(exited_with(status, 0)) << status;
  EXPECT_TRUE(p.cooked());
  EXPECT_NE(p.output.find("\x1b[?1049l", from), std::string::npos);
  // Ended: gone, or a zombie not reaped yet.
  auto ended = [child] {
    if (kill(child, 0) != 0 && errno == ESRCH) return true;
    std::ifstream in("/proc/" + std::to_string(child) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
  };
  until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ended() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(ended()) << "still running";
  if (!ended()) kill(-child, SIGKILL);
}
