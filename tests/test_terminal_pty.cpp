// The terminal front end on a real pseudo-terminal: a child process runs
// terminal_start / present / wait / stop on the slave side, this side plays
// the terminal on the master (answers the queries, types keys, resizes) and
// checks what was sent and that the terminal's modes come back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/keyboard.h"
#include "pc/terminal.h"
#include "pc/video.h"

namespace {

enum class ChildEnd { Quit, Crash, Hangup };

// The program side: a screen with a marker text, keys read until 'q'; the
// characters seen are printed after the terminal is given back.
[[noreturn]] void child_main(ChildEnd end) {
  setenv("TERM", "xterm-256color", 1);
  unsetenv("TMUX");  // the run plays a terminal of its own, whatever runs the tests
  unsetenv("STY");
  unsetenv("NO_COLOR");
  unsetenv("COLORTERM");
  video_reset(terminal_wants_monochrome());
  keyboard_reset();
  const char* marker = "Ombrel \xdb card";
  for (int i = 0; marker[i]; ++i) video_poke((2 * 80 + 10 + i) * 2, static_cast<std::uint8_t>(marker[i]));
  if (end == ChildEnd::Hangup) signal(SIGHUP, SIG_IGN);  // as the core's own handler would
  if (terminal_start() != 0) _exit(20);
  std::string seen;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    terminal_wait(50000);
    if (terminal_hangup()) _exit(end == ChildEnd::Hangup ? 0 : 22);
    if (std::chrono::steady_clock::now() > give_up) _exit(21);
    std::uint16_t word = bios_key_take();
    if (word == 0) continue;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x,", word & 0xFF);
    seen += hex;
    if ((word & 0xFF) == 'q') break;
    if ((word & 0xFF) == 'x' && end == ChildEnd::Crash) {
      // A fault raised by the processor (an address the sanitizers' null
      // check does not catch first).
      // The address is read at run time, so the compiler cannot see it.
      volatile std::uintptr_t address = 16;
      volatile int* nowhere = reinterpret_cast<volatile int*>(address);
      *nowhere = 1;
    }
    if ((word & 0xFF) == 'a' && end == ChildEnd::Crash) std::abort();
  }
  terminal_stop();
  std::printf("\r\nseen:%s\r\n", seen.c_str());
  std::fflush(stdout);
  _exit(0);
}

struct Pty {
  int master = -1;
  pid_t child = -1;
  std::string output;  // everything the child sent

  // Read until `what` has appeared after offset `from` (or the child
  // ended); true when found.
  bool read_until(const std::string& what, std::size_t from = 0, int timeout_ms = 5000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (output.find(what, from) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd in{master, POLLIN, 0};
      if (poll(&in, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[4096];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return output.find(what, from) != std::string::npos;
      output.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  void type(const std::string& bytes) { ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

  int finish() {
    read_until("\x01never\x01", 0, 3000);  // drain until end of output
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  }
};

Pty start_child(ChildEnd end, int columns, int rows) {
  Pty pty;
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = static_cast<unsigned short>(rows);
  pty.child = forkpty(&pty.master, nullptr, nullptr, &ws);
  if (pty.child == 0) child_main(end);
  return pty;
}

bool cooked(int master) {
  termios t{};
  if (tcgetattr(master, &t) != 0) return false;
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG) && (t.c_iflag & ICRNL) &&
         (t.c_oflag & OPOST);
}

bool raw(int master) {
  termios t{};
  if (tcgetattr(master, &t) != 0) return false;
  return !(t.c_lflag & (ICANON | ECHO | ISIG)) && !(t.c_iflag & (ICRNL | IXON)) && !(t.c_oflag & OPOST);
}

// "Ombrel █ card" in UTF-8, as the marker shows.
const std::string kMarker = "Ombrel \xe2\x96\x88 card";

}  // namespace

TEST(Terminal, StartsDrawsReadsKeysAndRestores) {
  Pty pty = start_child(ChildEnd::Quit, 80, 25);
  ASSERT_GT(pty.child, 0);
  // The queries come without waiting for an answer; a terminal without the
  // kitty protocols answers only DA1.
  ASSERT_TRUE(pty.read_until("\x1b[?u\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c"));
  EXPECT_NE(pty.output.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(pty.output.find("\x1b[?2004h"), std::string::npos);
  EXPECT_NE(pty.output.find("\x1b[>4;1m"), std::string::npos);
  EXPECT_NE(pty.output.find("\x1b="), std::string::npos);
  pty.type("\x1b[?62;22c");
  ASSERT_TRUE(pty.read_until(kMarker));
  EXPECT_TRUE(raw(pty.master));
  // Ctrl-C is a character, not a signal.
  pty.type("\x03");
  pty.type("aq");
  ASSERT_TRUE(pty.read_until("seen:"));
  ASSERT_TRUE(pty.read_until("\r\n", pty.output.find("seen:")));
  std::size_t leave = pty.output.find("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos);
  EXPECT_EQ(pty.output.find("\x1b[<u"), std::string::npos);  // nothing was pushed
  EXPECT_NE(pty.output.find("\x1b[?2004l"), std::string::npos);
  EXPECT_NE(pty.output.find("\x1b[0 q\x1b[?25h"), std::string::npos);
  EXPECT_NE(pty.output.find("seen:03,61,71,"), std::string::npos) << pty.output.substr(leave);
  int status = pty.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(cooked(pty.master));
  close(pty.master);
}

TEST(Terminal, KittyAnswerPushesAndPopsFlags) {
  Pty pty = start_child(ChildEnd::Quit, 80, 25);
  ASSERT_GT(pty.child, 0);
  ASSERT_TRUE(pty.read_until("\x1b[c"));
  pty.type("\x1b[?0u\x1b[?62;22c");
  ASSERT_TRUE(pty.read_until("\x1b[>11u"));
  // With the protocol on, q comes as a kitty key event.
  pty.type("\x1b[113u");
  ASSERT_TRUE(pty.read_until("seen:"));
  std::size_t pop = pty.output.find("\x1b[<u");
  std::size_t leave = pty.output.find("\x1b[?1049l");
  ASSERT_NE(pop, std::string::npos);
  EXPECT_LT(pop, leave);  // popped before leaving the alternate screen
  EXPECT_LT(pty.output.find("\x1b[>11u"), pop);
  pty.finish();
  EXPECT_TRUE(cooked(pty.master));
  close(pty.master);
}

TEST(Terminal, SmallTerminalShowsNoticeUntilResized) {
  Pty pty = start_child(ChildEnd::Quit, 60, 20);
  ASSERT_GT(pty.child, 0);
  ASSERT_TRUE(pty.read_until("\x1b[c"));
  pty.type("\x1b[?62;22c");
  ASSERT_TRUE(pty.read_until("Please enlarge it."));
  EXPECT_NE(pty.output.find("60 x 20."), std::string::npos);
  EXPECT_EQ(pty.output.find(kMarker), std::string::npos);
  // The terminal was asked once to grow to 80 x 25.
  std::size_t request = pty.output.find("\x1b[8;25;80t");
  EXPECT_NE(request, std::string::npos);
  EXPECT_EQ(pty.output.find("\x1b[8;25;80t", request + 1), std::string::npos);
  std::size_t before = pty.output.size();
  winsize ws{};
  ws.ws_col = 100;
  ws.ws_row = 30;
  ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &ws), 0);  // the child gets SIGWINCH
  ASSERT_TRUE(pty.read_until(kMarker, before));
  // The whole terminal is cleared once, then the 80 x 25 drawn top left.
  EXPECT_NE(pty.output.find("\x1b[2J", before), std::string::npos);
  pty.type("q");
  ASSERT_TRUE(pty.read_until("seen:"));
  pty.finish();
  close(pty.master);
}

TEST(Terminal, CrashRestoresTheTerminal) {
  for (const char* key : {"x", "a"}) {  // segmentation fault, abort
    Pty pty = start_child(ChildEnd::Crash, 80, 25);
    ASSERT_GT(pty.child, 0);
    ASSERT_TRUE(pty.read_until("\x1b[c"));
    pty.type("\x1b[?62;22c");
    ASSERT_TRUE(pty.read_until(kMarker));
    std::size_t before = pty.output.size();
    pty.type(key);
    EXPECT_TRUE(pty.read_until("\x1b[?1049l", before)) << key;
    int status = pty.finish();
    // Ended by the signal, or by a sanitizer's report.
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) << key << " " << status;
    EXPECT_TRUE(cooked(pty.master)) << key;
    close(pty.master);
  }
}

TEST(Terminal, RefusesWhenNotATerminal) {
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t child = fork();
  if (child == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(err[1], 2);
    _exit(terminal_start() == -1 && !terminal_active() ? 0 : 1);
  }
  close(err[1]);
  std::string message;
  char buffer[256];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(message, "ombrel: standard input and output must be a terminal\n");
}

TEST(Terminal, ClosedTerminalSetsHangup) {
  Pty pty = start_child(ChildEnd::Hangup, 80, 25);
  ASSERT_GT(pty.child, 0);
  ASSERT_TRUE(pty.read_until("\x1b[c"));
  pty.type("\x1b[?62;22c");
  ASSERT_TRUE(pty.read_until(kMarker));
  close(pty.master);
  int status = 0;
  waitpid(pty.child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
