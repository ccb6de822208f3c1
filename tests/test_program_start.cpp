// The real program's refusals before it takes the terminal: command-line
// errors (one line and the hint to --help, status 2) and a terminal that
// cannot show a screen (status 1); and the small-terminal notice, which
// keeps keys from acting unseen.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/program_pty.h"

namespace {
class ProgramStart : public ::testing::Test {
 protected:
  void SetUp() override {
    if (program_binary().empty()) GTEST_SKIP() << "OMBREL_BINARY not set";
  }
};

// Standard error and the exit status of the program run with `args`.
std::pair<std::string, int> run_program(const std::string& args) {
  std::string out;
  FILE* p = popen((program_binary() + " " + args + " 2>&1 </dev/null >/dev/null").c_str(), "r");
  if (p == nullptr) return {"", -1};
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  int status = pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST_F(ProgramStart, OptionErrorsSayWhatIsWrongInOneLine) {
  struct Case {
    const char* args;
    const char* line;
  };
  for (const Case& k : {
           Case{"--bogus", "ombrel: unknown option '--bogus' (see --help)\n"},
           Case{"--drive", "ombrel: --drive needs a value: LETTER=DIRECTORY (see --help)\n"},
           Case{"--wav", "ombrel: --wav needs a value: the sound file (see --help)\n"},
           Case{"--drive Q=/no/such/dir",
                "ombrel: --drive needs LETTER=DIRECTORY with an existing directory, not 'Q=/no/such/dir' (see --help)\n"},
           Case{"--bogus --other", "ombrel: unknown option '--bogus' (see --help)\n"},
           Case{"--com1", "ombrel: --com1 needs a value: the serial device (see --help)\n"},
           Case{"--com2=", "ombrel: --com2 needs a value: the serial device (see --help)\n"},
           Case{"--com3 /dev/ttyS2", "ombrel: unknown option '--com3' (see --help)\n"},
       }) {
    auto [text, status] = run_program(k.args);
    EXPECT_EQ(text, k.line) << k.args;
    EXPECT_EQ(status, 2) << k.args;
  }
}

TEST_F(ProgramStart, DumbTerminalIsNotATerminal) {
  ProgramPty p;
  p.start({}, {"TERM=dumb"});
  int status = p.wait_exit(10000);
  EXPECT_TRUE(exited_with(status, 1)) << status;
  EXPECT_NE(p.output.find("ombrel: standard input and output must be a terminal"), std::string::npos) << p.output;
  EXPECT_EQ(p.output.find("\x1b["), std::string::npos);
}

// Esc and y typed while the terminal is too small would answer an exit
// question the user never saw: they are dropped, and after the resize the
// program still runs.
TEST_F(ProgramStart, KeysAreDroppedWhileTheTerminalIsTooSmall) {
  ProgramPty p;
  p.start({}, {}, 60, 20);
  ASSERT_TRUE(p.read_until("\x1b[c"));
  p.type(kAnswerDa1);
  ASSERT_TRUE(p.read_until("Please enlarge it."));
  // Esc in its unambiguous form, so no time-out is involved, then y; then
  // the kitty protocol's answer, which the program answers by pushing its
  // flags: once that arrives, the keys before it have been read, while the
  // notice showed.
  std::size_t before = p.output.size();
  p.type("\x1b[27u" "y" "\x1b[?0u");
  ASSERT_TRUE(p.read_until("\x1b[>11u", before));
  std::size_t mark = p.output.size();
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  ASSERT_EQ(ioctl(p.master, TIOCSWINSZ, &ws), 0);
  ASSERT_TRUE(p.read_until(kEmptyPhoneBook, mark)) << "the program ended on keys typed blind";
  EXPECT_EQ(p.output.find("Are you sure?"), std::string::npos);
  p.type("\x1b[27u");
  ASSERT_TRUE(p.read_until("Are you sure?", mark));
  p.type("\x1b[121u");
  EXPECT_TRUE(exited_with(p.wait_exit(), 0));
}
}  // namespace
